// SamPbTe: the phonebook terminal of the E700-family phones.
// Stands on AtTe, BnfLex and the charsets.
#include "msoth/sam/fs/sampbte.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "base/at/atrsp.h"
#include "base/at/atte.h"
#include "base/bnflex.h"
#include "base/irautil.h"
#include "base/qelerr.h"
#include "base/strutil.h"
#include "gsmat/msstor.h"
#include "base/csutil.h"
#include "base/qelvos.h"
#include "base/stdout.h"

namespace {

// The error prefix handed to every AtTe call, so that a +CME ERROR line ends a reply as an error.
const char *const kErr = "+CME";

// The comma after the field read last was there.
bool comma(SamPbTe *te) { return AtRsp_more(te->rsp) == 1; }

// A quoted string or word into out (bounded); false when neither comes.
bool text(SamPbTe *te, char *out, int size, bool wordToo = true) {
    // Numbers and e-mails pass wordToo false and so must come quoted; names and the SIM number
    // also accept a bare word.
    int k = AtRsp_peek(te->rsp);
    if (k != BNFLEX_QUOTED && !(wordToo && k == BNFLEX_WORD)) return false;
    return AtRsp_str(te->rsp, out, size) >= 0;
}

// Takes a bare or quoted token whose text is all digits; a sign or any other character fails the
// field, so a negative type does not parse.
bool number(SamPbTe *te, int *out) {
    int k = AtRsp_peek(te->rsp);
    if ((k != BNFLEX_WORD && k != BNFLEX_QUOTED) || AtRsp_str(te->rsp, nullptr, 0) < 0 ||
        !StrUtil_isDigits(AtRsp_text(te->rsp)))
        return false;
    *out = atoi(AtRsp_text(te->rsp));
    return true;
}

// The raw field is read into 512 bytes, then turned into UTF-8 by the chosen set.
bool converted(SamPbTe *te, char *out, int size, bool wordToo = true) {
    char raw[512];
    if (!text(te, raw, sizeof raw, wordToo)) return false;
    return SamPbTe_toUtf8(te, raw, out, size) >= 0;
}

// One +CPBR entry line (after "+CPBR:"); 1, or 0 when it does not parse.
int parseEntry(SamPbTe *te, const char *line, int *index, SamPbEntry *e) {
    // Cleared first with every type set to 255, the type of an empty number, so a SIM entry leaves
    // its unused slots empty.
    memset(e, 0, sizeof *e);
    for (int i = 0; i < SAMPB_SLOTS; i++) e->type[i] = 255;
    AtRsp_reset(te->rsp, line, -1);
    if (!number(te, index) || !comma(te)) return 0;
    // SIM form is index, number, type, name, e.g. 3,"+4912345",145,"Anna"; the number goes to the
    // other slot.
    if (te->simMode) {
        char num[80];
        int type = 0;
        if (!text(te, num, sizeof num) || !comma(te) || !number(te, &type) || !comma(te) ||
            !converted(te, e->name, sizeof e->name))
            return 0;
        snprintf(e->number[SAMPB_OTHER], sizeof e->number[0], "%s", num);
        e->type[SAMPB_OTHER] = type;
        return 1;
    }
    // Phone form is index, mobile number, type, name, then a number and type each for home, work,
    // fax and other, the e-mail, one more field skipped whatever it holds, and with withNote the
    // note.
    if (!text(te, e->number[SAMPB_MOBILE], sizeof e->number[0], false) || !comma(te) ||
        !number(te, &e->type[SAMPB_MOBILE]) || !comma(te) || !converted(te, e->name, sizeof e->name))
        return 0;
    for (int i = SAMPB_HOME; i <= SAMPB_OTHER; i++)
        if (!comma(te) || !text(te, e->number[i], sizeof e->number[0], false) || !comma(te) || !number(te, &e->type[i]))
            return 0;
    // The field after the e-mail must be present, but its content is dropped.
    if (!comma(te) || !text(te, e->email, sizeof e->email, false) || !comma(te) || AtRsp_peek(te->rsp) < 0 ||
        AtRsp_skip(te->rsp) < 0)
        return 0;
    if (te->withNote && (!comma(te) || !converted(te, e->note, sizeof e->note))) return 0;
    return 1;
}

// "+86139" gives 145, "010" gives 129 and an empty number 255.
int numberType(const char *num) { return !num[0] ? 255 : num[0] == '+' ? 145 : 129; }

} // namespace

SamPbTe *SamPbTe_new(AtTe *atTe, int simMode, int withNote) {
    SamPbTe *te = static_cast<SamPbTe *>(calloc(1, sizeof(SamPbTe)));
    if (!te) return nullptr;
    te->atTe = atTe;
    te->simMode = simMode ? 1 : 0;
    te->withNote = withNote ? 1 : 0;
    te->rsp = AtRsp_new("", 0);
    // first and last stay -1 until a range query fills them.
    te->first = te->last = -1;
    if (!te->rsp) {
        SamPbTe_delete(te);
        return nullptr;
    }
    return te;
}

void SamPbTe_delete(SamPbTe *te) {
    if (!te) return;
    AtRsp_delete(te->rsp);
    free(te);
}

int SamPbTe_init(SamPbTe *te) {
    Stdout_printf("PbTe_init Begin\n");
    int errNo = 0;
    // SIM mode selects the memory of type 1, phone mode type 2.
    int r = AtTe_fmtCmd(te->cmd, sizeof te->cmd, "+CPBS=\"%s\"", MsStor_typeToName(te->simMode ? 1 : 2));
    if (r >= 0) r = AtTe_setAnyExt(te->atTe, te->cmd, kErr, &errNo);
    // A phone that refuses the memory would have every later command work on another one.
    if (r < 0) return r;
    // The best set the phone offers, in this order; a preset name wins.
    static const struct {
        const char *name;
        int cs, hex;
    } kSets[] = {{"UTF-8", 2, 0}, {"UTF8", 2, 1}, {"UCS2", 1, 0}, {"GSM", 0, 0}};
    char sets[256] = "";
    r = AtTe_getAnyExt(te->atTe, "+CSCS=?", 1, "+CSCS:", kErr, sets, sizeof sets, 0);
    // A refused query that is not a link fault leaves the offer empty. Then only a preset name can
    // match; otherwise no +CSCS= is sent and names stay in GSM.
    if (r < 0 && NetUtil_isFaultErr(r)) return r;
    const char *chosen = nullptr;
    te->cs = 0;
    te->hexUtf8 = 0;
    for (auto &s : kSets) {
        // The set is matched with its quotes so "UTF8" is not found inside "UTF-8", and both tests
        // ignore case. For example, an offer of ("GSM","UTF8") skips UTF-8 and picks UTF8, with cs
        // 2 and hex text.
        std::string quoted = std::string("\"") + s.name + "\"";
        if (te->csName[0] ? StrUtil_stricmp(te->csName, s.name) == 0
                          : StrUtil_stristr(sets, quoted.c_str()) != nullptr) {
            chosen = s.name;
            te->cs = s.cs;
            te->hexUtf8 = s.hex;
            break;
        }
    }
    if (chosen) {
        r = AtTe_fmtCmd(te->cmd, sizeof te->cmd, "+CSCS=\"%s\"", chosen);
        if (r >= 0) r = AtTe_setAnyExt(te->atTe, te->cmd, kErr, &errNo);
        if (r < 0 && NetUtil_isFaultErr(r)) return r;
        // Any other refusal still ends set-up with success.
        if (r < 0) {
            // The phone stays in the set it had: names go out in the GSM set.
            Stdout_printf("PbTe: +CSCS=\"%s\" refused, names in GSM\n", chosen);
            te->cs = 0;
            te->hexUtf8 = 0;
        }
    }
    Stdout_printf("PbTe Init OK\n");
    return 0;
}

int SamPbTe_getRange(SamPbTe *te) {
    char buf[128];
    int r = AtTe_getAnyExt(te->atTe, "+CPBR=?", 1, "+CPBR:", kErr, buf, sizeof buf, 0);
    if (r < 0) return r;
    int first = 0, last = 0, num = 0, name = 0;
    // A reply of (1-500),40,20 gives first 1, last 500, a number length of 40 and a name length of
    // 20.
    AtRsp_reset(te->rsp, buf, -1);
    if (AtRsp_peek(te->rsp) != '(' || AtRsp_range(te->rsp, &first, &last) < 0 || AtRsp_num(te->rsp, &num) < 0 ||
        AtRsp_num(te->rsp, &name) < 0)
        return ERR_PARSE;
    te->first = first;
    te->last = last;
    te->maxNum = num;
    te->maxName = name;
    return 0;
}

int SamPbTe_getUsage(SamPbTe *te) {
    char buf[128];
    int r = AtTe_getAnyExt(te->atTe, "+CPBS?", 1, "+CPBS:", kErr, buf, sizeof buf, 0);
    if (r < 0) return r;
    int used = 0, total = 0;
    AtRsp_reset(te->rsp, buf, -1);
    // The storage name is skipped; "ME",3,500 gives 3 used of 500.
    if (AtRsp_skip(te->rsp) < 0 || AtRsp_num(te->rsp, &used) < 0 || AtRsp_num(te->rsp, &total) < 0) return ERR_PARSE;
    te->used = used;
    te->total = total;
    return 0;
}

int SamPbTe_readEntry(SamPbTe *te, int index, SamPbEntry *entry) {
    char cmd[32];
    snprintf(cmd, sizeof cmd, "+CPBR=%d", index);
    int r = AtTe_sendCmd(te->atTe, cmd);
    if (r < 0) return r;
    int found = 0;
    for (;;) {
        int len = 0, isOk = 0, errNo = 0;
        // A result of 1 ends the reply; other non-negative results are lines to inspect.
        r = AtTe_recvFrmLineExt(te->atTe, kErr, 0, te->line, sizeof te->line, &len, &isOk, &errNo);
        if (r < 0) return r;
        if (r == 1) return found;
        // After the first entry, further lines are drained unread; echoed commands and lines too
        // short to hold "+CPBR:" are skipped.
        if (found || StrUtil_strincmp(te->line, "AT+", 3) == 0 || len < 6) continue;
        int at = 0;
        // line + 6 skips "+CPBR:"; the index inside the line is parsed but not compared with the
        // one asked for.
        if (parseEntry(te, te->line + 6, &at, entry) == 1) found = 1;
    }
}

int SamPbTe_listBeg(SamPbTe *te) {
    int r = SamPbTe_getRange(te);
    if (r >= 0) r = SamPbTe_getUsage(te);
    if (r < 0) return r;
    // The walk starts at the first index with nothing listed; an empty range (first one past last)
    // or no used entries means there is nothing to list.
    te->listed = 0;
    te->cursor = te->first;
    if (te->first == te->last + 1 || te->used == 0) return 0;
    return 1;
}

int SamPbTe_listNext(SamPbTe *te, int *index, SamPbEntry *entry) {
    // The walk ends once as many entries as the phone reported in use have been read. With 3 used
    // at 2, 7 and 9 it reads indexes 1 to 9 and stops; a negative used walks the whole range.
    if (te->used >= 0 && te->listed >= te->used) return 0;
    while (te->cursor >= te->first && te->cursor <= te->last) {
        // The cursor moves before the read, so after a read error the next call resumes at the
        // following index.
        int at = te->cursor++;
        int r = SamPbTe_readEntry(te, at, entry);
        if (r < 0) return r;
        if (r == 1) {
            te->listed++;
            if (index) *index = at;
            return 1;
        }
    }
    return 0;
}

int SamPbTe_writeEntry(SamPbTe *te, int index, const SamPbEntry *e) {
    char name[600], note[400];
    // Only the name, and with withNote the note, go through the character set; numbers and the
    // e-mail go out as given.
    int r = SamPbTe_fromUtf8(te, e->name, name, sizeof name);
    if (r < 0) return r;
    std::string body;
    char part[700];
    if (te->simMode) {
        r = AtTe_fmtCmd(part, sizeof part, "\"%s\",%d,\"%s\"", e->number[SAMPB_OTHER],
                        numberType(e->number[SAMPB_OTHER]), name);
        if (r < 0) return r;
        body = part;
    } else {
        r = AtTe_fmtCmd(part, sizeof part, "\"%s\",%d,\"%s\"", e->number[SAMPB_MOBILE],
                        numberType(e->number[SAMPB_MOBILE]), name);
        if (r < 0) return r;
        body = part;
        for (int i = SAMPB_HOME; i <= SAMPB_OTHER; i++) {
            r = AtTe_fmtCmd(part, sizeof part, ",\"%s\",%d", e->number[i], numberType(e->number[i]));
            if (r < 0) return r;
            body += part;
        }
        r = AtTe_fmtCmd(part, sizeof part, ",\"%s\",\"\"", e->email);
        if (r < 0) return r;
        body += part;
        if (te->withNote) {
            r = SamPbTe_fromUtf8(te, e->note, note, sizeof note);
            if (r >= 0) r = AtTe_fmtCmd(part, sizeof part, ",\"%s\",\"\"", note);
            if (r < 0) return r;
            body += part;
        }
    }
    // A negative index leaves the index field empty so the phone chooses, e.g.
    // +CPBW=,"555",129,"Bo",...
    if (index < 0)
        snprintf(te->cmd, sizeof te->cmd, "+CPBW=,%s", body.c_str());
    else
        snprintf(te->cmd, sizeof te->cmd, "+CPBW=%d,%s", index, body.c_str());
    int errNo = 0;
    if (te->simMode) {
        // The SIM write reads no index back and returns the one it was given, which is -1 for a
        // new entry.
        r = AtTe_setAny(te->atTe, te->cmd, kErr, &errNo);
        return r < 0 ? r : index;
    }
    Stdout_printf("\nSend Cmd %s at %ld\n", te->cmd, (long)QelVos_ticks());
    char out[64];
    // The phone store's reply, e.g. +CPBW: 4, gives 4, the index used.
    r = AtTe_getAny(te->atTe, te->cmd, "+CPBW:", kErr, out, sizeof out, 0);
    Stdout_printf("GetAny Return at %ld\n", (long)QelVos_ticks());
    if (r < 0) return r;
    int used = 0;
    AtRsp_reset(te->rsp, out, -1);
    if (AtRsp_num(te->rsp, &used) < 0) return ERR_PARSE;
    return used;
}

int SamPbTe_deleteEntry(SamPbTe *te, int index) {
    char cmd[32];
    // +CPBW with only an index erases that entry.
    snprintf(cmd, sizeof cmd, "+CPBW=%d", index);
    int errNo = 0;
    return AtTe_setAny(te->atTe, cmd, kErr, &errNo);
}

int SamPbTe_deleteAll(SamPbTe *te) {
    int r = SamPbTe_getRange(te);
    if (r >= 0) r = SamPbTe_getUsage(te);
    if (r < 0) return r;
    SamPbEntry e;
    int met = 0;
    // Reads each index of the range and deletes what it finds, stopping after as many entries as
    // are in use; a negative used walks the whole range.
    for (int i = te->first; i <= te->last && (te->used < 0 || met < te->used); i++) {
        r = SamPbTe_readEntry(te, i, &e);
        if (r < 0) {
            // Only link faults stop the walk; a failed read or delete at one index is passed over.
            if (NetUtil_isFaultErr(r)) return r;
            continue;
        }
        if (r == 1) {
            met++;
            r = SamPbTe_deleteEntry(te, i);
            if (r < 0 && NetUtil_isFaultErr(r)) return r;
        }
    }
    return 0;
}

int SamPbTe_toUtf8(const SamPbTe *te, const char *text, char *out, int size) {
    if (size <= 0) return ERR_ARG;
    // UCS2: the hex text becomes bytes and those become UTF-8 by 16-bit units, e.g. 16 hex digits
    // give 8 bytes and 4 units.
    if (te->cs == 1) {
        std::vector<char> ucs2(strlen(text) / 2 + 2);
        int n = IraUtil_iraToBuf(text, ucs2.data(), (int)ucs2.size());
        return CsUtil_ucs2ToUtf8(ucs2.data(), n / 2, out, size);
    }
    // With UTF8 as hex text, the decoded bytes already are the UTF-8.
    if (te->cs == 2 && te->hexUtf8) return IraUtil_iraToBuf(text, out, size);
    // GSM and plain UTF-8 are copied as they are; a cut copy reports size - 1 bytes.
    if (te->cs == 0 || te->cs == 2) return snprintf(out, size, "%s", text) >= size ? size - 1 : (int)strlen(out);
    snprintf(out, size, "unknown charset");
    return (int)strlen(out);
}

int SamPbTe_fromUtf8(const SamPbTe *te, const char *utf8, char *out, int size) {
    if (size <= 0) return ERR_ARG;
    // UCS2: UTF-8 becomes 16-bit units, and those become hex text in upper case.
    if (te->cs == 1) {
        std::vector<char> ucs2(strlen(utf8) * 2 + 2);
        int units = CsUtil_utf8ToUcs2(utf8, ucs2.data(), (int)ucs2.size() / 2);
        int n = IraUtil_bufToIra(ucs2.data(), units * 2, out, size);
        StrUtil_strupr(out);
        return n;
    }
    // The UTF-8 bytes themselves become upper-case hex text.
    if (te->cs == 2 && te->hexUtf8) {
        int n = IraUtil_bufToIra(utf8, (int)strlen(utf8), out, size);
        StrUtil_strupr(out);
        return n;
    }
    if (te->cs == 0 || te->cs == 2) return snprintf(out, size, "%s", utf8) >= size ? size - 1 : (int)strlen(out);
    snprintf(out, size, "unknown charset");
    return (int)strlen(out);
}
