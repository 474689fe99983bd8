// IrMC device information decoder and the shared line reader: one key, a
// colon and a value per line. Stands on AbsFile and the string helpers.
#include "base/obex/mcdevinfo.h"

#include <cstddef>
#include <cstring>

#include "base/qelerr.h"
#include "base/strutil.h"

namespace {
// Each entry ties a devinfo key to a text field of McDevInfo by byte offset and array size, so one
// loop in McDevInfo_dec fills every text field. The width counts the terminator.
struct TextKey {
    const char *key;
    size_t offset;
    size_t width;
};
#define MC_TEXT(key, field) {key, offsetof(McDevInfo, field), sizeof(McDevInfo::field)}
const TextKey kTexts[] = {
    MC_TEXT("MANU", manufacturer),       MC_TEXT("MOD", model),
    MC_TEXT("OEM", oem),                 MC_TEXT("SN", serial),
    MC_TEXT("FW-VERSION", fwVersion),    MC_TEXT("SW-VERSION", swVersion),
    MC_TEXT("HW-VERSION", hwVersion),    MC_TEXT("IRMC-VERSION", irmcVersion),
    MC_TEXT("PB-TYPE-TX", pbTypeTx),     MC_TEXT("PB-TYPE-RX", pbTypeRx),
    MC_TEXT("CAL-TYPE-TX", calTypeTx),   MC_TEXT("CAL-TYPE-RX", calTypeRx),
    MC_TEXT("MSG-TYPE-TX", msgTypeTx),   MC_TEXT("MSG-TYPE-RX", msgTypeRx),
    MC_TEXT("NOTE-TYPE-TX", noteTypeTx), MC_TEXT("NOTE-TYPE-RX", noteTypeRx),
};
#undef MC_TEXT

// A flag field becomes 1 when the key's value equals value (case-blind), and 0 for any other
// value.
struct FlagKey {
    const char *key;
    const char *value; // the value that sets the flag
    size_t offset;
};
const FlagKey kFlags[] = {
    {"INBOX", "MULTIPLE", offsetof(McDevInfo, inboxMultiple)},
    {"MSG-SENT-BOX", "YES", offsetof(McDevInfo, msgSentBox)},
};
} // namespace

// Characters past size - 1 are still read but dropped, so the next call starts at the next line.
// Example: with size 8, "four-is-long\r\n" keeps "four-is" and returns 7.
int McLine_read(AbsFile *src, char *line, int size) {
    int n = 0, c;
    bool any = false;
    while ((c = AbsFile_getc(src)) >= 0) {
        any = true;
        if (c == '\n') break;
        if (c == '\r') {
            // CR LF or a lone CR ends the line alike.
            int d = AbsFile_getc(src);
            // A byte other than LF after a CR is put back to begin the next line. An LF right
            // after it is consumed with the CR.
            if (d >= 0 && d != '\n') AbsFile_ungetc(src);
            else if (d < 0 && d != ERR_EOF) return d;
            break;
        }
        if (n < size - 1) line[n++] = static_cast<char>(c);
    }
    // The buffer is terminated also when the source ends or fails in mid-line.
    if (size > 0) line[n < size ? n : size - 1] = 0;
    if (c < 0 && c != ERR_EOF) return c;
    // The source's end with no byte read means no line. A last line without an ending is returned
    // as a line, and the next call gives ERR_EOF.
    if (c == ERR_EOF && !any) return ERR_EOF;
    return n;
}

int McDevInfo_dec(McDevInfo *devInfo, AbsFile *src) {
    if (!devInfo || !src) return ERR_ARG;
    // Cleared first, so fields whose keys never appear stay empty and flags stay 0.
    memset(devInfo, 0, sizeof *devInfo);
    char line[MCLINE_MAX];
    for (;;) {
        int r = McLine_read(src, line, sizeof line);
        // The source's end is the normal end of decoding, not an error.
        if (r == ERR_EOF) return 0;
        if (r < 0) return r;
        // Only the first colon splits, so a value may hold more colons. Lines without one are
        // skipped.
        char *colon = strchr(line, ':');
        if (!colon) continue;
        *colon = 0;
        char *key = StrUtil_strtrim(line);
        char *value = StrUtil_strtrim(colon + 1);
        char *base = reinterpret_cast<char *>(devInfo);
        // An unknown key matches no entry and changes nothing. A key given twice keeps its last
        // value.
        for (const TextKey &k : kTexts) {
            if (StrUtil_stricmp(key, k.key) != 0) continue;
            char *field = base + k.offset;
            if (strcmp(value, "*") == 0) value[0] = 0;
            size_t n = strlen(value);
            // A longer value is cut: 20 digits into a 16-byte field keep 15.
            if (n > k.width - 1) n = k.width - 1;
            memcpy(field, value, n);
            field[n] = 0;
        }
        for (const FlagKey &f : kFlags)
            if (StrUtil_stricmp(key, f.key) == 0) {
                int32_t on = StrUtil_stricmp(value, f.value) == 0;
                // The int32 is written through its byte offset in the record.
                memcpy(base + f.offset, &on, sizeof on);
            }
    }
}
