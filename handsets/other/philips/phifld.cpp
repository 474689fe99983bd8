// The Philips OBEX folder and the Philips855 phonebook quirks: slots and hooks
// over the shared OBEX folder terminal and IrMC phonebook.
// Stands on ObxFldTe, McVcf, McInfo and MemBuf.
#include "handsets/other/philips/phifld.h"

#include <string.h>
#include <strings.h>

#include "base/membuf.h"
#include "base/qelerr.h"

namespace {

// The phone's inbox has no folders: nothing to list, every folder is the one.
int emptyListBeg(MsFld *, MsFldItem *, const char *) { return 0; }
int emptyListNext(MsFld *, MsFldItem *) { return 0; }
int anyCd(MsFld *, const char *) { return 1; }

const char kRoza[5] = {'R', 'O', 'Z', 'A', 0};

// TEL rows by their first location or kind: the parameters the phone means.
struct TelRow {
    int32_t has, becomes;
};
const TelRow kTelRows[] = {
    {0x2, 0x802},   // WORK: work voice
    {0x1, 0x801},   // HOME: home voice
    {0x100, 0x140}, // CELL, no location
    {0x400, 0x440}, // FAX, no location
    {0x200, 0x240}, // PAGER, no location
};
enum { FIELD_TEL = 5, FIELD_EMAIL = 6, PARAM_NONE = 0x40 };

void philipsInfo(McInfo *info) {
    int kept = 0;
    for (int i = 0; i < info->fieldCount; i++) {
        VcfFieldInfo row = info->fields[i];
        if (row.type == FIELD_TEL) {
            const TelRow *hit = nullptr;
            for (const TelRow &t : kTelRows)
                if (row.params & t.has) {
                    hit = &t;
                    break;
                }
            if (!hit) continue; // a number of no kind the phone stores
            row.params = hit->becomes;
        } else if (row.type == FIELD_EMAIL) {
            row.params |= PARAM_NONE;
        }
        info->fields[kept++] = row;
    }
    info->fieldCount = kept;
    // The phone counts its own card among the used ones; an empty or unknown
    // count stays as it is.
    if (info->used > 0) info->used--;
}

int philipsListed(AbsFile *item, const char *luid) {
    if (luid && strcmp(luid, "0") == 0) return 1; // the phone's own card
    std::string card;
    char buf[512];
    for (int n; (n = AbsFile_read(item, buf, sizeof buf)) > 0;) card.append(buf, n);
    std::string before = card;
    PhiVcf_dropTelPref(card);
    if (card == before) return 0;
    MemBuf_clear(item);
    if (AbsFile_write(item, card.data(), (int)card.size()) != (int)card.size()) return ERR_NOMEM;
    return 0;
}

bool isTelLine(const std::string &line) {
    return line.size() > 3 && strncasecmp(line.c_str(), "TEL", 3) == 0 && (line[3] == ';' || line[3] == ':');
}

} // namespace

const McVcfQuirks PhiVcf_philips855 = {philipsInfo, philipsListed};

void PhiVcf_dropTelPref(std::string &card) {
    std::string out;
    size_t at = 0;
    while (at < card.size()) {
        size_t end = card.find('\n', at);
        end = end == std::string::npos ? card.size() : end + 1;
        std::string line = card.substr(at, end - at);
        at = end;
        size_t colon = line.find(':');
        if (!isTelLine(line) || colon == std::string::npos) {
            out += line;
            continue;
        }
        // Parameter words between "TEL" and the colon; only those change.
        std::string params = line.substr(3, colon - 3), kept;
        for (size_t p = 0; p < params.size();) {
            size_t q = params.find(';', p + 1);
            if (q == std::string::npos) q = params.size();
            std::string word = params.substr(p, q - p); // with its leading ';'
            const char *w = word.c_str() + 1;
            if (strcasecmp(w, "PREF") != 0 && strcasecmp(w, "TYPE=PREF") != 0) kept += word;
            p = q;
        }
        out += line.substr(0, 3) + kept + line.substr(colon);
    }
    card = out;
}

ObxFldTe *PhiFld_new(ItfMng *itfMng, Sock *sock) {
    ObxFldTe *t = ObxFldTe_new(nullptr, itfMng, sock, 0, 192, 208, kRoza, sizeof kRoza, 1);
    if (!t) return nullptr;
    t->fld.listBeg = emptyListBeg;
    t->fld.listNext = emptyListNext;
    t->fld.cd = anyCd;
    return t;
}
