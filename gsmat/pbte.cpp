// PbTe: the phonebook terminal: +CPBS, +CPBR and +CPBW of 3GPP TS 27.007 over
// the AT terminal, with the character set of names chosen from what the phone
// offers. Stands on the AT terminal, GmcTe, the GSM field codecs and the build variants.
#include "gsmat/pbte.h"

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "base/absfile.h"
#include "base/at/atrsp.h"
#include "base/at/atte.h"
#include "base/bnflex.h"
#include "base/csutil.h"
#include "base/at/gmcrange.h"
#include "base/qelerr.h"
#include "base/strutil.h"
#include "gsmat/gmcte.h"
#include "gsmat/msstor.h"
#include "msoth/gsmutil.h"
#include "base/qelvos.h"
#include "base/stdout.h"

struct PbTe {
    AtTe *atTe;
    const GsmVar *var;
    int cs = PBCS_GSM;
    int first = 0, last = 0;
    int next = 0;
    int used = -1, total = -1;
    int count = 0;
    char forcedCs[16] = "";
    int utf8Hex = 0;
    int maxReadPerTime = 10;
    int asciiGsm = 0;
    int savedCs = PBCS_GSM;
    int nameLen = 0;
    uint8_t fieldTypes[PBTE_FIELD_TYPES] = {};
    AtRsp *rsp = nullptr;
    int stor = 0; // the memory the host chose; 0 the phone's own
};

namespace {

const char *const kCme = "+CME";
const int kLine = 512;

bool fault(int r) { return r < 0 && NetUtil_isFaultErr(r); }

// 0, -9 for a refusal, a link fault; phones that echo with CR LF have their echo passed over.
int setCmd(PbTe *te, const char *cmd) {
    int no = 0;
    return te->var->echoTolerant ? AtTe_setAnyEcho(te->atTe, cmd, kCme, &no) : AtTe_setAny(te->atTe, cmd, kCme, &no);
}

int getCmd(PbTe *te, const char *cmd, const char *rspPrefix, char *out, int size) {
    return te->var->echoTolerant ? AtTe_getAnyExt(te->atTe, cmd, 1, rspPrefix, kCme, out, size, 0)
                                 : AtTe_getAny(te->atTe, cmd, rspPrefix, kCme, out, size, 0);
}

int hexVal(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    c |= 0x20;
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// Hex text to bytes (at most size); -1 for a character that is not hex or an odd length.
int fromHex(const std::string &hex, std::vector<uint8_t> &out) {
    if (hex.size() % 2) return -1;
    out.clear();
    for (size_t i = 0; i < hex.size(); i += 2) {
        int hi = hexVal(hex[i]), lo = hexVal(hex[i + 1]);
        if (hi < 0 || lo < 0) return -1;
        out.push_back((uint8_t)(hi << 4 | lo));
    }
    return (int)out.size();
}

std::string toHex(const uint8_t *data, int n) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (int i = 0; i < n; i++) {
        s += digits[data[i] >> 4];
        s += digits[data[i] & 15];
    }
    return s;
}

// Copies UTF-8 into a field, never splitting a character.
void copyField(char *field, const char *text, int n) {
    n = CsUtil_utf8Fit(text, n, PBTE_FIELD - 1);
    memcpy(field, text, n);
    field[n] = 0;
}

void decodeName(PbTe *te, const std::string &raw, char *out) {
    std::vector<uint8_t> bytes;
    if (te->cs == PBCS_UCS2) {
        if (fromHex(raw, bytes) < 0) {
            copyField(out, raw.data(), (int)raw.size()); // a phone that answered plain text
            return;
        }
        GsmUtil_utf16BeToUtf8(bytes.data(), (int)bytes.size(), out, PBTE_FIELD);
    } else if (te->cs == PBCS_UTF8 && te->utf8Hex) {
        if (fromHex(raw, bytes) < 0)
            copyField(out, raw.data(), (int)raw.size());
        else
            copyField(out, (const char *)bytes.data(), (int)bytes.size());
    } else if (te->cs == PBCS_UTF8 || te->cs == PBCS_GSM) {
        copyField(out, raw.data(), (int)raw.size());
    } else {
        copyField(out, "unknown charset", 15);
    }
}

// Parses an entry line: 0 with the entry and its index, -92 for another shape.
int parseEntry(PbTe *te, const char *line, int *index, PbEntry *entry) {
    AtRsp *it = te->rsp;
    if (AtRsp_reset(it, line, -1) < 0 || AtRsp_line(it, "+CPBR:") < 0) return ERR_FORMAT;
    int idx = 0, type = 0;
    if (AtRsp_num(it, &idx) < 0 || AtRsp_str(it, nullptr, 0) < 0) return ERR_FORMAT;
    std::string number = AtRsp_text(it);
    if (AtRsp_num(it, &type) < 0 || !AtRsp_more(it)) return ERR_FORMAT;
    // A bare name runs to the line's end: it may hold commas.
    bool quoted = AtRsp_peek(it) == BNFLEX_QUOTED;
    if (quoted ? AtRsp_str(it, nullptr, 0) < 0 : AtRsp_rest(it, nullptr, 0) < 0) return ERR_FORMAT;
    std::string name = AtRsp_text(it);
    if (te->var->fieldTypes && quoted) {
        int ft = 0;
        if (AtRsp_num(it, &ft) == 0) {
            Stdout_printf("Field Type: %d\n", ft);
            // The index comes from the phone: only one inside the table keeps its type.
            if (idx >= 0 && idx < PBTE_FIELD_TYPES)
                te->fieldTypes[idx] = (uint8_t)ft;
            else
                Stdout_printf("PbTe: field type for index %d outside the table, dropped\n", idx);
        }
    }
    memset(entry, 0, sizeof *entry);
    copyField(entry->number, number.data(), (int)number.size());
    decodeName(te, name, entry->name);
    *index = idx;
    return 0;
}

// Reads reply lines until an entry or the final result: 1 with an entry, 0
// at the final result (no entry), or a link error.
int readEntryLine(PbTe *te, int *index, PbEntry *entry) {
    char line[kLine];
    for (;;) {
        int len = 0, isOk = 0, errNo = 0;
        int r = AtTe_recvFrmLineExt(te->atTe, kCme, 0, line, sizeof line, &len, &isOk, &errNo);
        if (r < 0) return r;
        if (r == 1) return 0;
        if (StrUtil_strincmp(line, "AT+", 3) == 0) continue; // the phone's echo
        if (parseEntry(te, line, index, entry) == 0) return 1;
    }
}

int sendBatch(PbTe *te, int from, int to) {
    char cmd[40];
    snprintf(cmd, sizeof cmd, "+CPBR=%d,%d", from, to);
    int r = AtTe_sendCmd(te->atTe, cmd);
    return r < 0 ? r : 0;
}

int readBatched(PbTe *te, int *index, PbEntry *entry) {
    const GsmVar *v = te->var;
    for (;;) {
        int r = readEntryLine(te, index, entry);
        if (r < 0) return r;
        if (r == 1) {
            te->count++;
            if (v->pbEntryWait) QelVos_delay(v->pbEntryWait);
            return 1;
        }
        if (v->pbBatchWait) QelVos_delay(v->pbBatchWait);
        if (te->used >= 0 && te->count >= te->used) return 0;
        if (te->next > te->last) return 0;
        int start = te->next;
        int n = te->last - start + 1;
        te->next = start + (te->maxReadPerTime < n ? te->maxReadPerTime : n);
        r = sendBatch(te, start, te->next - 1);
        if (r < 0) return r;
    }
}

bool isAscii(const char *s) {
    for (; *s; s++)
        if ((uint8_t)*s > 0x7F) return false;
    return true;
}

int setPhoneCs(PbTe *te, int cs) {
    const char *name = GsmUtil_csToStr(cs);
    if (cs == PBCS_UTF8 && te->utf8Hex) name = "UTF8";
    return name ? GmcTe_setCs(te->atTe, name) : ERR_ARG;
}

// The bytes of the longest start of a UTF-8 name that fits max of the phone's
// characters: one per letter, two for a letter beyond the basic plane when
// the phone counts UCS-2 units (it stores a surrogate pair).
size_t fitChars(const std::string &name, int max, bool ucs2) {
    size_t i = 0;
    for (int used = 0; i < name.size();) {
        const unsigned char lead = (unsigned char)name[i];
        const int width = ucs2 && lead >= 0xF0 ? 2 : 1;
        if (used + width > max) break;
        used += width;
        i++;
        while (i < name.size() && ((unsigned char)name[i] & 0xC0) == 0x80) i++;
    }
    return i;
}

// A name longer than the memory's entries hold is refused whole ("text
// string too long"), so it is cut to the length +CPBR=? reported, as the
// phone's own editor would stop; an unknown length (0) cuts nothing. A
// character already cut short (by whoever filled the entry) is no
// character: sent, it would be junk the phone refuses or shows as "?".
void fitName(const PbTe *te, std::string &name) {
    name.resize((size_t)CsUtil_utf8Fit(name.data(), (int)name.size(), (int)name.size()));
    if (te->nameLen <= 0) return;
    const bool ucs2 = te->cs == PBCS_UCS2;
    int max = te->nameLen;
    // The E600 family's phones want a GSM-set name that is cut in whole threes.
    if (te->cs == PBCS_GSM && te->var->pbGsmNameCut3 && fitChars(name, max, ucs2) < name.size()) max = max / 3 * 3;
    const size_t fit = fitChars(name, max, ucs2);
    if (fit == name.size()) return;
    name.resize(fit);
    // A name the suite wrote in its fields ("Novak;Jan", "\;" and "\\"
    // inside one) is cut between escapes and drops the separators it ends
    // on: a lone "\" would read back as part of a one-text name.
    auto slashesBefore = [&](size_t end) {
        size_t n = 0;
        while (n < end && name[end - 1 - n] == '\\') ++n;
        return n;
    };
    if (slashesBefore(name.size()) % 2) name.pop_back();
    while (!name.empty() && name.back() == ';' && slashesBefore(name.size() - 1) % 2 == 0) name.pop_back();
}

int writeCmd(PbTe *te, int index, const PbEntry *entry, std::string &cmd) {
    std::string number(entry->number, strnlen(entry->number, PBTE_FIELD));
    for (char &ch : number) ch = (char)tolower((unsigned char)ch);
    std::string name(entry->name, strnlen(entry->name, PBTE_FIELD));
    fitName(te, name);
    if (te->cs == PBCS_UCS2) {
        std::vector<uint8_t> u(name.size() * 2 + 4);
        int n = GsmUtil_utf8ToUtf16Be(name.data(), (int)name.size(), u.data(), (int)u.size());
        name = toHex(u.data(), n);
    } else if (te->cs == PBCS_UTF8 && te->utf8Hex) {
        name = toHex((const uint8_t *)name.data(), (int)name.size());
    }
    int type = number.size() && number[0] == '+' ? 145 : 129;
    std::vector<char> buf(number.size() + name.size() + 64);
    int r;
    if (index < 0)
        r = AtTe_fmtCmd(buf.data(), (int)buf.size(), "+CPBW=,\"%s\",%d,\"%s\"", number.c_str(), type, name.c_str());
    else
        r = AtTe_fmtCmd(buf.data(), (int)buf.size(), "+CPBW=%d,\"%s\",%d,\"%s\"", index, number.c_str(), type,
                        name.c_str());
    if (r < 0) return r;
    cmd = buf.data();
    if (te->var->fieldTypes) {
        int ft = index >= 0 && index < PBTE_FIELD_TYPES ? te->fieldTypes[index] : 0;
        cmd += "," + std::to_string(ft);
    }
    return 0;
}

int sendWrite(PbTe *te, const std::string &cmd) {
    int r = setCmd(te, cmd.c_str());
    if (te->var->pbWriteWait) QelVos_delay(te->var->pbWriteWait);
    return r;
}

} // namespace

QEL_BEGIN_DECLS

PbTe *PbTe_new(AtTe *atTe) {
    PbTe *te = new (std::nothrow) PbTe();
    if (!te) return nullptr;
    te->atTe = atTe;
    te->var = GsmVar_std();
    te->rsp = AtRsp_new("", 0);
    if (!te->rsp) {
        delete te;
        return nullptr;
    }
    return te;
}

void PbTe_delete(PbTe *te) {
    if (!te) return;
    AtRsp_delete(te->rsp);
    delete te;
}

void PbTe_setVariant(PbTe *te, const GsmVar *var) { te->var = var ? var : GsmVar_std(); }

int PbTe_init(PbTe *te) {
    // Back after a reset or another user: the memory chosen before goes out again.
    if (te->stor) {
        int r = PbTe_setWorkStor(te, te->stor);
        if (r < 0) return r;
    }
    char list[128];
    int r = GmcTe_testCs(te->atTe, list, sizeof list);
    if (r < 0) return fault(r) ? r : 0;
    struct Choice {
        const char *listed, *name;
        int cs, utf8Hex;
    };
    // UTF-8 names need no conversion; "UTF8" phones want its bytes as hex.
    static const Choice kChoices[] = {
        {"UTF-8", "UTF-8", PBCS_UTF8, 0},
        {"UTF8", "UTF8", PBCS_UTF8, 1},
        {"UCS2", "UCS2", PBCS_UCS2, 0},
        {"", "GSM", PBCS_GSM, 0},
    };
    const Choice *pick = &kChoices[3];
    for (const Choice &c : kChoices)
        if (StrUtil_stristr(list, c.listed)) {
            pick = &c;
            break;
        }
    std::string name = pick->name;
    int cs = pick->cs, hex = pick->utf8Hex;
    if (te->forcedCs[0]) {
        name = te->forcedCs;
        hex = 0;
        if (StrUtil_stristr(name.c_str(), "UTF-8"))
            cs = PBCS_UTF8;
        else if (StrUtil_stristr(name.c_str(), "UTF8"))
            cs = PBCS_UTF8, hex = 1;
        else if (StrUtil_stristr(name.c_str(), "UCS2"))
            cs = PBCS_UCS2;
        else
            cs = PBCS_GSM;
    }
    r = GmcTe_setCs(te->atTe, name.c_str());
    if (r < 0) return fault(r) ? r : 0;
    te->cs = te->savedCs = cs;
    te->utf8Hex = hex;
    return 0;
}

int PbTe_getCs(PbTe *te, int *utf8Hex) {
    if (utf8Hex) *utf8Hex = te->utf8Hex;
    return te->cs;
}

int PbTe_getWorkStor(PbTe *te, int *stor, int *used, int *total) {
    te->used = te->total = -1;
    if (used) *used = -1;
    if (total) *total = -1;
    char reply[128];
    int r = getCmd(te, "+CPBS?", "+CPBS:", reply, sizeof reply);
    if (r < 0) return r;
    AtRsp *it = te->rsp;
    if (AtRsp_reset(it, reply, -1) < 0) return ERR_NOMEM;
    if (AtRsp_peek(it) != BNFLEX_QUOTED) return ERR_PARSE;
    AtRsp_str(it, nullptr, 0);
    if (stor) *stor = MsStor_nameToType(AtRsp_text(it));
    int v = 0;
    if (AtRsp_num(it, &v) == 0) {
        te->used = v;
        if (AtRsp_num(it, &v) == 0) te->total = v;
    }
    if (used) *used = te->used;
    if (total) *total = te->total;
    return 0;
}

int PbTe_setWorkStor(PbTe *te, int stor) {
    const char *name = MsStor_typeToName(stor);
    if (!name) return ERR_ARG;
    char cmd[32];
    snprintf(cmd, sizeof cmd, "+CPBS=\"%s\"", name);
    int r = setCmd(te, cmd);
    if (r < 0) return r;
    // Another memory has a name length of its own: until +CPBR=? tells it,
    // no name is cut to the old one's.
    if (stor != te->stor) te->nameLen = 0;
    te->stor = stor;
    return r;
}

int PbTe_getInfo(PbTe *te, int *last, int *first, int *numberLen, int *nameLen) {
    int out[4] = {0, 0, 0, 0}; // first, last, number length, name length
    auto give = [&]() {
        if (first) *first = out[0];
        if (last) *last = out[1];
        if (numberLen) *numberLen = out[2];
        if (nameLen) *nameLen = out[3];
    };
    give();
    char reply[128];
    int r;
    if (te->var->pbInfoByLine) {
        // These phones answer the test command in a form the one-call reader misses.
        r = AtTe_sendCmd(te->atTe, "+CPBR=?");
        if (r < 0) return r;
        int len = 0, isOk = 0, errNo = 0;
        do r = AtTe_recvFrmLineExt(te->atTe, kCme, 0, reply, sizeof reply, &len, &isOk, &errNo);
        while (r == 2 && StrUtil_strincmp(reply, "AT+", 3) == 0);
        if (r < 0) return r;
        if (r == 1) return ERR_REFUSED;
        if (StrUtil_strincmp(reply, "+CPBR:", 6) == 0) memmove(reply, reply + 6, strlen(reply + 6) + 1);
    } else {
        r = getCmd(te, "+CPBR=?", "+CPBR:", reply, sizeof reply);
        if (r < 0) return r;
    }
    AtRsp *it = te->rsp;
    if (AtRsp_reset(it, reply, -1) < 0) return ERR_NOMEM;
    int pr = AtRsp_range(it, &out[0], &out[1]);
    if (te->var->pbInfoByLine) {
        r = AtTe_recvRsp(te->atTe, kCme, nullptr, 0, nullptr, nullptr);
        if (fault(r)) return r;
    }
    if (pr < 0) {
        out[0] = out[1] = 0;
        return ERR_FAIL;
    }
    if (AtRsp_num(it, &out[2]) == 0) AtRsp_num(it, &out[3]);
    te->nameLen = out[3];
    give();
    return 0;
}

int PbTe_readEntry(PbTe *te, int index, PbEntry *entry) {
    memset(entry, 0, sizeof *entry);
    char cmd[32];
    snprintf(cmd, sizeof cmd, "+CPBR=%d", index);
    int r = AtTe_sendCmd(te->atTe, cmd);
    if (r < 0) return r;
    int idx = 0;
    r = readEntryLine(te, &idx, entry);
    if (r < 0) return r;
    if (r == 1) {
        r = AtTe_recvRsp(te->atTe, kCme, nullptr, 0, nullptr, nullptr);
        return r < 0 ? r : 1;
    }
    if (te->var->pbEmptyReset) {
        // These phones stay confused after reading an empty place until reset.
        QelVos_delay(100);
        r = setCmd(te, "Z");
        if (!fault(r)) QelVos_delay(100);
    }
    return 0;
}

int PbTe_readBeg(PbTe *te, int *index, PbEntry *entry) {
    int first = 0, last = 0, used = -1;
    int r = PbTe_getInfo(te, &last, &first, nullptr, nullptr);
    if (r < 0) return r;
    r = PbTe_getWorkStor(te, nullptr, &used, nullptr);
    if (r < 0) return r;
    te->first = first;
    te->last = last;
    te->count = 0;
    memset(te->fieldTypes, 0, sizeof te->fieldTypes);
    int n = last - first + 1;
    if (n <= 0 || used == 0) return 0;
    te->next = first + (te->maxReadPerTime < n ? te->maxReadPerTime : n);
    r = sendBatch(te, first, te->next - 1);
    if (r < 0) return r;
    return readBatched(te, index, entry);
}

int PbTe_readNext(PbTe *te, int *index, PbEntry *entry) { return readBatched(te, index, entry); }

int PbTe_write(PbTe *te, int index, const PbEntry *entry) {
    if (!entry) return ERR_ARG;
    if (!entry->name[0] && !entry->number[0]) {
        char cmd[32];
        snprintf(cmd, sizeof cmd, "+CPBW=%d", index);
        return sendWrite(te, cmd);
    }
    if (!te->asciiGsm) {
        std::string cmd;
        int r = writeCmd(te, index, entry, cmd);
        return r < 0 ? r : sendWrite(te, cmd);
    }
    if (isAscii(entry->name)) {
        te->savedCs = te->cs;
        te->cs = PBCS_GSM;
    }
    if (te->cs != te->savedCs) {
        int r = setPhoneCs(te, te->cs);
        if (r < 0) {
            te->cs = te->savedCs;
            if (fault(r)) return r;
        }
    }
    std::string cmd;
    int result = writeCmd(te, index, entry, cmd);
    if (result >= 0) result = sendWrite(te, cmd);
    if (te->cs != te->savedCs) {
        int r = setPhoneCs(te, te->savedCs);
        if (r >= 0)
            te->cs = te->savedCs;
        else
            te->savedCs = te->cs;
    }
    return result;
}

int PbTe_append(PbTe *te, const PbEntry *entry) { return PbTe_write(te, -1, entry); }

int PbTe_deleteEntry(PbTe *te, int index) {
    PbEntry e;
    int r = PbTe_readEntry(te, index, &e);
    if (r <= 0) return r;
    PbEntry empty;
    memset(&empty, 0, sizeof empty);
    return PbTe_write(te, index, &empty);
}

int PbTe_deleteAll(PbTe *te) {
    int first = 0, last = 0, used = -1;
    int r = PbTe_getInfo(te, &last, &first, nullptr, nullptr);
    if (r < 0) return r;
    r = PbTe_getWorkStor(te, nullptr, &used, nullptr);
    if (r < 0) return r;
    int erased = 0, refused = 0;
    for (int i = first; i <= last && (used < 0 || erased < used); i++) {
        PbEntry e;
        r = PbTe_readEntry(te, i, &e);
        if (r < 0) return r;
        if (r == 0) continue;
        PbEntry empty;
        memset(&empty, 0, sizeof empty);
        r = PbTe_write(te, i, &empty);
        if (fault(r)) return r;
        if (r < 0) {
            // Carry on with the others, but do not call the memory cleared.
            Stdout_printf("PbTe: erase of %d refused (%d)\n", i, r);
            refused = r;
            continue;
        }
        erased++;
    }
    return refused;
}

int PbTe_setCs(PbTe *te, const char *name) {
    snprintf(te->forcedCs, sizeof te->forcedCs, "%s", name ? name : "");
    return 0;
}

int PbTe_setMaxReadPerTime(PbTe *te, int n) {
    te->maxReadPerTime = n > 0 ? n : 10;
    return te->maxReadPerTime;
}

int PbTe_ctrlAsciiGsm(PbTe *te, int flag) {
    te->asciiGsm = flag ? 1 : 0;
    return 0;
}

int PbTe_getFieldType(PbTe *te, int index) {
    return index >= 0 && index < PBTE_FIELD_TYPES ? te->fieldTypes[index] : 0;
}

QEL_END_DECLS
