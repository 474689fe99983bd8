// MediaStore: the Samsung AT ring-tone and picture stores over +MELR/+MELW,
// +IMGR/+IMGW and +UPLL/+UPLU. Stands on the AT terminal, BnfLex, MemBuf
// streams, CRC-32 and the photo transfer.
#include "msoth/sam/media/mediastore.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <new>
#include <string>
#include <vector>

#include "base/at/atrsp.h"
#include "base/at/atte.h"
#include "base/bnflex.h"
#include "base/membuf.h"
#include "base/qelerr.h"
#include "base/strbuf.h"
#include "base/strutil.h"
#include "msoth/kit/storekit.h"
#include "msoth/sam/media/photoxfer.h"
#include "platform/crc32.h"
#include "msoth/mediafile.h"
#include "base/qelvos.h"
#include "base/stdout.h"

namespace {

// ---- Builds ----

const MediaVar kVars[] = {
    // name           full tone  toneOp picKinds picOp pause refuse256 extra
    {"SamsungP408", 1, 1, 0, 0, 0, 1000, 1, 0},   {"SamsungV200", 1, 1, 0, 0, 0, 1000, 1, 0},
    {"SamsungE600", 0, 0, 131, 17, 143, 0, 0, 0}, {"SamsungS300", 0, 0, 131, 1, 143, 0, 1, 0},
    {"SamsungC100", 0, 0, 0, 1, 143, 0, 1, 1},
};

// One row of the model table. A row marked full counts only when the build's fullModelCodes is
// set.
struct ModelCode {
    const char *part;
    int code;
    bool full; // only in the builds that know every code
};

// Tested in this order; the first part found in the model gives the code.
const ModelCode kModelCodes[] = {
    {"C100", 1, false}, {"K358", 1, false}, {"V200", 2, false},       {"V208", 2, false},
    {"E700", 2, false}, {"E708", 2, false}, {"X450", 4, true},        {"X458", 4, true},
    {"D410", 5, true},  {"D418", 5, true},  {"52DREAMSP18", 6, true}, {"52DREAMSP10", 6, true},
};

// Case-insensitive substring search in table order. For example, "SGH-E700" matches "E700" and
// gives 2, while "SGH-X450" gives 4 only on a build with fullModelCodes and 0 otherwise. An
// unmatched model gives 0.
int modelCodeOf(const MediaVar *var, const char *model) {
    for (const ModelCode &m : kModelCodes)
        if ((var->fullModelCodes || !m.full) && StrUtil_stristr(model, m.part)) return m.code;
    return 0;
}

// Row counts as the record interface reports them. A value of -1 in capacity or first means
// unknown.
struct RowInfo {
    int capacity = 0, used = 0, first = 0, last = 0;
};

// A line read right after an echo-tolerant exchange may still start with the
// LF of that exchange's last CR LF.
const char *lineStart(const char *s) {
    while (s && (*s == '\r' || *s == '\n')) s++;
    return s;
}

// A reply line as fields. Phones put the command's "+XXX:" before the values,
// with or without a blank; the values start after it.
struct LineLex : AtRspScope {
    // A null line is read as empty. dropPrefix = false keeps a reply whose "+XXX:" the caller has
    // already stripped.
    explicit LineLex(const char *line, bool dropPrefix = true) : AtRspScope(line ? lineStart(line) : "") {
        if (it && dropPrefix) AtRsp_header(it);
    }
    bool next(int kind) { return take(kind); }
    bool skip() { return it && AtRsp_skip(it) == 0; }
};

// Assumes a 128-byte destination and cuts longer names to 127 characters.
void copyName(char *dst, const std::string &src) { snprintf(dst, 128, "%s", src.c_str()); }

// ---- Media objects ----

class MediaObj {
public:
    // One phone-side store behind the record interface. The build (var_) and the model's code
    // (code_) choose commands and capability bits; code_ is worked out again whenever either of
    // them changes.
    MediaObj(AtTe *te, const MediaVar *v) : te_(te), var_(v) {}
    virtual ~MediaObj() = default;
    virtual int getExtInfo(void *out) = 0;
    virtual int getRowInfo(void *sel, RowInfo &ri) = 0;
    virtual int getOpSupp(int *bits) = 0;
    virtual int listBeg(void *sel, int first, int *index, AbsFile *sink) = 0;
    virtual int readBeg(void *sel, int index, AbsFile *sink) = 0;
    virtual int writeAt(void *sel, int *slot, AbsFile *src) = 0;
    virtual int writeNew(void *sel, int *slot, AbsFile *src) = 0;
    virtual int del(void *sel, int index) = 0;

    // Recomputed because the build decides whether the full-only rows of the model table count.
    void setVariant(const MediaVar *v) {
        var_ = v;
        code_ = modelCodeOf(var_, model_);
    }
    void setIdentity(const char *man, const char *model, const char *modelId) {
        snprintf(man_, sizeof man_, "%s", man ? man : "");
        snprintf(model_, sizeof model_, "%s", model ? model : "");
        snprintf(modelId_, sizeof modelId_, "%s", modelId ? modelId : "");
        code_ = modelCodeOf(var_, model_);
    }
    int modelCode() const { return code_; }

protected:
    // +MELR / +IMGR: which of the 25 slots hold an item, and their names.
    int slotQuery(const char *what, std::vector<std::string> &names, int &lastSlot, RowInfo &ri);
    // +MELW / +IMGW of the source's whole content; the slot the phone chose
    // goes to *slotOut.
    int upload(const char *what, const char *name, int slot, AbsFile *src, int *slotOut);
    // Steps a slot listing; 1 and the slot's name, 0 at the end.
    int slotListStep(const char *what, std::vector<std::string> &names, int &lastSlot, int &cursor, int first,
                     int *index, std::string &name);

    AtTe *te_;
    const MediaVar *var_;
    char man_[32] = "", model_[32] = "", modelId_[32] = "";
    int code_ = 0;
};

// Returns a fault of the "+XXX?" query, but carries on after a mere refusal. It then asks every
// slot one by one. On success names holds exactly one entry per slot, with names[i-1] for slot i
// and an empty string for an empty slot; used counts the slots answered with OK.
int MediaObj::slotQuery(const char *what, std::vector<std::string> &names, int &lastSlot, RowInfo &ri) {
    char cmd[32], prefix[16], buf[128];
    snprintf(cmd, sizeof cmd, "+%s?", what);
    snprintf(prefix, sizeof prefix, "+%s:", what);
    int r = AtTe_getAny(te_, cmd, prefix, "+CME", buf, sizeof buf, 0);
    if (NetUtil_isFaultErr(r)) return r;
    // A second query must not add a second set of names.
    names.clear();
    int used = 0;
    for (int i = 1; i <= MEDIA_SLOTS; i++) {
        snprintf(cmd, sizeof cmd, "+%s=%d", what, i);
        r = AtTe_sendCmd(te_, cmd);
        if (r < 0) return r;
        std::string name;
        char line[512];
        for (;;) {
            int len = 0, isOk = 0, errNo = 0;
            r = AtTe_recvFrmLine(te_, "+CME", line, sizeof line, &len, &isOk, &errNo);
            if (r < 0) return r;
            // A 2 here is an intermediate line. Its second field, quoted, is the slot's name; the
            // loop then reads on to the final result.
            if (r == 2) {
                LineLex lx(line);
                if (lx.skip() && lx.next(BNFLEX_QUOTED)) name = lx.str();
                continue;
            }
            if (isOk) {
                used++;
            } else {
                name.clear();
                // These builds send one more line after an empty slot's error. It is read here so
                // that it cannot be taken as the next slot's reply.
                if (var_->slotErrExtraLine) {
                    r = AtTe_recvFrmLine(te_, "+CME", line, sizeof line, &len, &isOk, &errNo);
                    if (r < 0) return r;
                }
            }
            break;
        }
        names.push_back(name);
    }
    ri.capacity = MEDIA_SLOTS;
    ri.used = used;
    ri.first = 1;
    ri.last = MEDIA_SLOTS;
    // Anything other than -1 marks the names as fetched for slotListStep.
    lastSlot = MEDIA_SLOTS;
    return 0;
}

// The cursor is 1-based. With names {"Bell.mmf", "Classic.mid", then 23 empty}, calls give index
// 1, then 2, and the third call skips the rest and returns 0. The end clears names and sets the
// cursor to -1, so the next first call queries again and a non-first call gets ERR_NOTOPEN.
int MediaObj::slotListStep(const char *what, std::vector<std::string> &names, int &lastSlot, int &cursor, int first,
                           int *index, std::string &name) {
    if (first) {
        // After a finished listing the names are gone: query them again.
        if (lastSlot == -1 || names.empty()) {
            RowInfo ri;
            int r = slotQuery(what, names, lastSlot, ri);
            if (r < 0) return r;
        }
        cursor = 1;
    } else if (cursor == -1 || lastSlot == -1) {
        return ERR_NOTOPEN;
    }
    while (cursor <= (int)names.size() && names[cursor - 1].empty()) cursor++;
    if (cursor > (int)names.size()) {
        names.clear();
        cursor = -1;
        return 0;
    }
    name = names[cursor - 1];
    *index = cursor;
    cursor++;
    return 1;
}

// 1 at the prompt, 0 or -9 when the phone ended the exchange with a final
// result instead, < 0 a fault.
int waitPrompt(AtTe *te) {
    // Each pass reads up to '>'. Text that is neither the prompt nor a final result is logged and
    // skipped, at most 8 times, and then ERR_PARSE is returned.
    for (int tries = 0; tries < 8; tries++) {
        char got[512];
        got[0] = 0;
        if (AtTe_recvUntil(te, ">", got, sizeof got) != 1) return ERR_TIMEOUT;
        size_t n = strlen(got);
        if (n && got[n - 1] == '>') return 1;
        const char *t = got;
        while (*t == ' ') t++;
        if (StrUtil_stricmp(t, "OK") == 0) return 0;
        if (StrUtil_strincmp(t, "ERROR", 5) == 0 || StrUtil_stristr(t, " ERROR")) return ERR_REFUSED;
        Stdout_printf("upload: \"%s\" while waiting for the prompt\n", got);
    }
    return ERR_PARSE;
}

// Order: rewind, strip the extension, take length and CRC over the whole source, format the
// command, reset with ATZ, send. The first reply line carries the slot number; after that each
// prompt gets one piece, and a final result closes the exchange.
int MediaObj::upload(const char *what, const char *name, int slot, AbsFile *src, int *slotOut) {
    bool picture = strcmp(what, "IMGW") == 0;
    AbsFile_seek(src, 0, ABSFILE_SEEK_SET);
    // A negative slot becomes 0, the value writeNew passes for a phone-chosen slot.
    if (slot < 0) slot = 0;
    char base[128];
    snprintf(base, sizeof base, "%s", name ? name : "");
    // Only the last extension goes, so "new.tone.mid" becomes "new.tone". A name without a dot
    // stays whole.
    if (char *dot = strrchr(base, '.')) *dot = 0;
    unsigned long len = (unsigned long)AbsFile_length(src);
    unsigned long crc = Crc32_fcsFile(src);
    // The name goes between quotes into the command: one that could end the
    // argument or the command line is refused before anything is sent.
    char cmd[256];
    int r;
    if (picture)
        r = AtTe_fmtCmd(cmd, sizeof cmd, "+IMGW=%d,\"%s\",2,0,0,0,0,100,%lu,%lu ", slot, base, len, crc);
    else
        r = AtTe_fmtCmd(cmd, sizeof cmd, "+MELW=%d,\"%s\",4,%lu, %lu ", slot, base, len, crc);
    if (r < 0) {
        Stdout_printf("upload: name \"%s\" cannot go into a command\n", base);
        return ERR_ARG;
    }
    int errNo = 0;
    // The plain setter: the echo-tolerant one leaves the LF of the phone's
    // last CR LF in front of the slot line.
    r = AtTe_setAny(te_, "Z", "+CME", &errNo);
    if (r < 0) return r;
    r = AtTe_sendCmd(te_, cmd);
    if (r < 0) return r;
    char line[512];
    int lineLen = 0, isOk = 0;
    r = AtTe_recvFrmLine(te_, "+CME", line, sizeof line, &lineLen, &isOk, &errNo);
    if (r < 0) return r;
    // A final result where the slot line should be means the phone refused the upload.
    if (r == 1) return ERR_REFUSED;
    int result = 0;
    {
        LineLex lx(line);
        // A melody's slot must be all digits; for a picture, atoi of any word is accepted.
        if (lx.next(BNFLEX_WORD) && (picture || StrUtil_isDigits(lx.str())))
            *slotOut = atoi(lx.str());
        else
            result = ERR_PARSE;
    }
    if (result == 0) {
        int n = 0;
        char piece[MEDIA_PIECE];
        do {
            int w = waitPrompt(te_);
            if (w != 1) {
                // The phone closed the exchange itself.
                if (w == 0 && AbsFile_read(src, piece, 1) > 0) w = ERR_REFUSED;
                return w;
            }
            n = AbsFile_read(src, piece, sizeof piece);
            if (n > 0) {
                int s = AtTe_sendData(te_, piece, n);
                if (s < 0) {
                    result = s;
                    break;
                }
            }
            // Pauses after every prompt, including the last one that is answered with no data.
            if (var_->uploadPause > 0) QelVos_delay(var_->uploadPause);
        } while (n > 0);
    }
    if (NetUtil_isFaultErr(result)) return result;
    // Read even after a failed send, so the exchange is finished. Faults win over the send's
    // error, and any final result other than OK becomes ERR_REFUSED.
    r = AtTe_recvRsp(te_, "+CME", nullptr, 0, nullptr, &errNo);
    if (NetUtil_isFaultErr(r) || result < 0) return NetUtil_isFaultErr(r) ? r : result;
    return r == 0 ? 0 : ERR_REFUSED;
}

class MelodyObj : public MediaObj {
public:
    using MediaObj::MediaObj;

    int getExtInfo(void *out) override {
        MsToneInfo *info = (MsToneInfo *)out;
        info->formats = var_->toneFormatsByCode && code_ == 4 ? MSTONE_MID | MSTONE_MMF : MSTONE_MMF;
        info->flag = 1;
        return 0;
    }
    int getOpSupp(int *bits) override {
        *bits = var_->toneOpSupp ? var_->toneOpSupp : (code_ == 2 ? 131 : 130);
        return 0;
    }
    int getRowInfo(void *, RowInfo &ri) override { return slotQuery("MELR", names_, lastSlot_, ri); }
    int listBeg(void *sel, int first, int *index, AbsFile *) override {
        MsToneItem *it = (MsToneItem *)sel;
        if (!it || !it->listInfoOnly) return ERR_REFUSED; // the phone gives no melody content back
        std::string name;
        int r = slotListStep("MELR", names_, lastSlot_, cursor_, first, index, name);
        if (r != 1) return r;
        copyName(it->name, name);
        int format = MSTONE_MMF;
        // MMF is the value handed in, and MsTone_isToneFile matches against the name's extension.
        MsTone_isToneFile(it->name, &format);
        it->format = format;
        return 1;
    }
    int readBeg(void *, int, AbsFile *) override { return ERR_REFUSED; }
    int writeAt(void *sel, int *slot, AbsFile *src) override {
        // *slot is both the requested slot and where the phone's answer is written.
        return upload("MELW", ((MsToneItem *)sel)->name, *slot, src, slot);
    }
    int writeNew(void *sel, int *slot, AbsFile *src) override {
        return upload("MELW", ((MsToneItem *)sel)->name, 0, src, slot);
    }
    int del(void *, int) override { return ERR_NOTSUPP; }

private:
    int lastSlot_ = -1, cursor_ = -1;
    std::vector<std::string> names_;
};

// Pictures in slots go through +IMGR/+IMGW. Camera photos go through +UPLL (count and names) and
// +UPLU (one download); photos are download only.
class PictureObj : public MediaObj {
public:
    PictureObj(AtTe *te, const MediaVar *v, const MsLogoLimit *limits, int count)
        : MediaObj(te, v), limits_(limits), limitCount_(count) {}

    int getExtInfo(void *out) override {
        MsLogoInfo *info = (MsLogoInfo *)out;
        memset(info, 0, sizeof *info);
        info->kinds = var_->picKinds ? var_->picKinds
                                     : (code_ == 4 ? MSLOGO_KIND_PICTURE : MSLOGO_KIND_PICTURE | MSLOGO_KIND_PHOTO);
        info->limits = limits_;
        info->limitCount = limitCount_;
        return 0;
    }
    int getOpSupp(int *bits) override {
        if (var_->picOpSupp)
            *bits = var_->picOpSupp;
        else
            *bits = code_ == 2 || code_ == 4 || code_ == 5 || code_ == 6 ? 159 : 130;
        return 0;
    }
    int getRowInfo(void *sel, RowInfo &ri) override {
        MsLogoItem *it = (MsLogoItem *)sel;
        if (it->kind == MSLOGO_KIND_PHOTO) return photoCount(ri);
        return slotQuery("IMGR", slotNames_, lastSlot_, ri);
    }
    int listBeg(void *sel, int first, int *index, AbsFile *sink) override;
    int readBeg(void *sel, int index, AbsFile *sink) override;
    int writeAt(void *sel, int *slot, AbsFile *src) override {
        MsLogoItem *it = (MsLogoItem *)sel;
        if (it->kind != MSLOGO_KIND_PICTURE) return ERR_REFUSED;
        // Writing at a given slot needs a real slot number; 0 would let the phone choose.
        if (*slot <= 0) return ERR_ARG;
        return uploadPicture(it, *slot, src, slot);
    }
    int writeNew(void *sel, int *slot, AbsFile *src) override {
        MsLogoItem *it = (MsLogoItem *)sel;
        if (it->kind != MSLOGO_KIND_PICTURE) return ERR_REFUSED;
        return uploadPicture(it, 0, src, slot);
    }
    int del(void *, int) override { return ERR_NOTSUPP; }

private:
    // The format comes from the name's extension, with BMP as the starting value.
    int uploadPicture(MsLogoItem *it, int slot, AbsFile *src, int *slotOut) {
        int format = MSLOGO_FMT_BMP;
        MsLogo_isLogoFile(it->name, &format);
        // Bitmaps have the upload command; the builds that do not refuse a
        // WBMP send it the same way and let the phone answer for it.
        bool sendable = format == MSLOGO_FMT_BMP || (format == MSLOGO_FMT_WBMP && !var_->refuseWbmp);
        if (!sendable) {
            Stdout_printf("upload: picture format %d has no upload command\n", format);
            return ERR_NOTSUPP;
        }
        return upload("IMGW", it->name, slot, src, slotOut);
    }
    int photoCount(RowInfo &ri);
    int photoList();

    const MsLogoLimit *limits_;
    int limitCount_;
    // -1 means not yet counted, or no listing open.
    int photoCount_ = -1, photoCursor_ = -1, lastSlot_ = -1, slotCursor_ = -1;
    std::vector<std::string> photoNames_, slotNames_;
};

// Of the two numeric fields in the reply, the second is the photo count. Capacity and first are
// unknown (-1). Clearing photoCount_ makes the next listing count again.
int PictureObj::photoCount(RowInfo &ri) {
    char buf[128];
    int r = AtTe_getAny(te_, "+UPLL?", "+UPLL:", "+CME", buf, sizeof buf, 0);
    if (r < 0) return r;
    LineLex lx(buf, false);
    if (!lx.next(BNFLEX_WORD) || !StrUtil_isDigits(lx.str()) || !lx.next(BNFLEX_WORD) || !StrUtil_isDigits(lx.str()))
        return ERR_PARSE;
    int n = atoi(lx.str());
    ri.capacity = -1;
    ri.used = n;
    ri.first = -1;
    ri.last = n;
    photoCount_ = -1;
    return 0;
}

// Collects the quoted names of the +UPLL lines into photoNames_, in reply order, until the final
// result. Both OK and an error end with 0 and whatever names came before.
int PictureObj::photoList() {
    int r = AtTe_sendCmd(te_, "+UPLL");
    if (r < 0) return r;
    for (;;) {
        char line[512];
        int len = 0, isOk = 0, errNo = 0;
        r = AtTe_recvFrmLine(te_, "+CME", line, sizeof line, &len, &isOk, &errNo);
        if (r < 0) return r;
        if (r == 1) return 0;
        const char *start = lineStart(line);
        // Steps over at most five characters, the length of "+UPLL", so the colon may follow
        // blanks.
        const char *colon = start + strnlen(start, 5);
        while (*colon == ' ' || *colon == '\t') colon++;
        bool good = StrUtil_strincmp(start, "+UPLL", 5) == 0 && *colon == ':';
        LineLex lx(line);
        // Index, date (a blank may part day and time), name.
        good = good && lx.next(BNFLEX_WORD) && StrUtil_isDigits(lx.str()) && lx.next(BNFLEX_WORD) &&
               lx.next(BNFLEX_QUOTED);
        if (!good) {
            // The rest of the reply must not be left for the next command.
            Stdout_printf("photo list: line \"%s\" not understood\n", line);
            r = AtTe_recvRsp(te_, "+CME", nullptr, 0, nullptr, &errNo);
            return NetUtil_isFaultErr(r) ? r : 0;
        }
        photoNames_.push_back(lx.str());
    }
}

// The photo count is fetched once per listing, at the first step. With listInfoOnly the names are
// fetched once, on demand; a step beyond the names received keeps the item's old name. Without
// listInfoOnly each step downloads its photo into sink.
int PictureObj::listBeg(void *sel, int first, int *index, AbsFile *sink) {
    MsLogoItem *it = (MsLogoItem *)sel;
    if (!it) return ERR_ARG;
    if (it->kind != MSLOGO_KIND_PHOTO && !it->listInfoOnly) return ERR_REFUSED;
    if (it->kind == MSLOGO_KIND_PICTURE) {
        std::string name;
        int r = slotListStep("IMGR", slotNames_, lastSlot_, slotCursor_, first, index, name);
        if (r == 1) copyName(it->name, name);
        return r;
    }
    if (first) {
        if (photoCount_ == -1) {
            RowInfo ri;
            int r = photoCount(ri);
            if (r < 0) return r;
            photoCount_ = ri.used;
        }
        photoCursor_ = 1;
    } else if (photoCount_ == -1 || photoCursor_ == -1) {
        return ERR_NOTOPEN;
    }
    if (photoCursor_ > photoCount_) {
        photoCursor_ = -1;
        photoNames_.clear();
        return 0;
    }
    *index = photoCursor_;
    int r = 1;
    if (it->listInfoOnly) {
        if (photoNames_.empty()) {
            r = photoList();
            if (r < 0) return r;
            r = 1;
        }
        if (*index - 1 < (int)photoNames_.size()) copyName(it->name, photoNames_[*index - 1]);
    } else {
        r = readBeg(sel, *index, sink);
    }
    photoCursor_++;
    return r;
}

// Turns echo reception on only long enough to tell an echoed command line from the photo's info
// line, and restores the old setting on every path.
int PictureObj::readBeg(void *sel, int index, AbsFile *sink) {
    MsLogoItem *it = (MsLogoItem *)sel;
    if (!it || it->kind != MSLOGO_KIND_PHOTO) return ERR_REFUSED;
    char cmd[32];
    snprintf(cmd, sizeof cmd, "+UPLU=%d", index);
    int r = AtTe_sendCmd(te_, cmd);
    if (r < 0) return r;
    int oldEcho = AtTe_setEchoGet(te_, 1);
    char line[512];
    int len = 0, isOk = 0, errNo = 0;
    PhotoInfo info;
    // The echo comes first; a phone with echo off answers at once.
    for (int i = 0; i < 2; i++) {
        r = AtTe_recvFrmLineExt2(te_, "+CME", 0, 0, line, sizeof line, &len, &isOk, &errNo);
        // A final result in place of the info line means there is no such photo.
        if (r == 1 || NetUtil_isFaultErr(r)) {
            AtTe_setEchoGet(te_, oldEcho);
            return ERR_REFUSED;
        }
        if (r < 0) {
            AtTe_setEchoGet(te_, oldEcho);
            AtTe_recvRsp(te_, "+CME", nullptr, 0, nullptr, &errNo);
            return r;
        }
        if (i == 0 && StrUtil_strincmp(lineStart(line), "AT", 2) == 0) continue;
        break;
    }
    AtTe_setEchoGet(te_, oldEcho);
    if (PhotoXfer_parseInfo(line, &info) < 0) {
        // Nothing can be received without the size: read the reply to its end.
        Stdout_printf("photo: reply \"%s\" not understood\n", line);
        r = AtTe_recvRsp(te_, "+CME", nullptr, 0, nullptr, &errNo);
        return NetUtil_isFaultErr(r) ? r : ERR_PARSE;
    }
    // 123 characters plus ".jpg" fit the 127 that copyName keeps.
    std::string name = std::string(info.name).substr(0, 127 - 4) + ".jpg";
    copyName(it->name, name);
    it->format = MSLOGO_FMT_JPG;
    it->size = (int32_t)info.size;
    MemBuf_clear(sink);
    r = PhotoXfer_recvBlocks(te_, sink, info.size, info.crc);
    // ERR_CRC still reads the final result, so the next command starts clean. The bytes received
    // stay in sink.
    if (r == 1 || r == ERR_CRC) {
        // Every block came: the final result belongs to this exchange.
        int f = AtTe_recvRsp(te_, "+CME", nullptr, 0, nullptr, &errNo);
        if (NetUtil_isFaultErr(f)) r = f;
    }
    return r;
}

// ---- The record-store slots ----

MediaStore *self(MsRecItf *itf) { return StoreKit_self<MediaStore>(itf); }
// The cast relies on MediaStore_new storing a MediaObj in obj.
MediaObj *objOf(MediaStore *s) { return s ? (MediaObj *)s->obj : nullptr; }

void dropBuf(AbsFile *&b) {
    if (b) MemBuf_delete(b);
    b = nullptr;
}

// These stores exist only in the phone's memory (MS_STOR_ME).
int msGetWorkStor(MsRecItf *itf, int *stor) {
    if (!self(itf) || !stor) return ERR_ARG;
    *stor = MS_STOR_ME;
    return 0;
}

// 0 and MS_STOR_ME are both accepted as the phone's memory.
int msSetWorkStor(MsRecItf *itf, int stor) {
    if (!self(itf)) return ERR_ARG;
    return stor == 0 || stor == MS_STOR_ME ? 0 : ERR_ARG;
}

int msGetOpSupp(MsRecItf *itf, int *bits) {
    MediaObj *o = objOf(self(itf));
    if (!o || !bits) return ERR_ARG;
    return o->getOpSupp(bits);
}

int msGetExtInfo(MsRecItf *itf, void *out) {
    MediaObj *o = objOf(self(itf));
    if (!o || !out) return ERR_ARG;
    return o->getExtInfo(out);
}

int msGetRowInfo(MsRecItf *itf, void *sel, int *capacity, int *used, int *first, int *last) {
    MediaStore *s = self(itf);
    MediaObj *o = objOf(s);
    // Only the picture store needs sel, because its kind picks slots or photos.
    if (!o || (s->kind != MEDIASTORE_TONE && !sel)) return ERR_ARG;
    RowInfo ri;
    int r = o->getRowInfo(sel, ri);
    if (r < 0) return r;
    StoreKit_rowInfo(capacity, used, first, last, ri.capacity, ri.used, ri.first, ri.last);
    return r;
}

// Each listing step starts a fresh buffer and rewinds it for msListRead. The end of the listing
// (0) drops it, but an error keeps whatever came in.
int msListBeg(MsRecItf *itf, void *sel, int *index, int first) {
    MediaStore *s = self(itf);
    MediaObj *o = objOf(s);
    if (!o) return ERR_ARG;
    dropBuf(s->readBuf);
    s->readBuf = MemBuf_new(1024, 0);
    if (!s->readBuf) return ERR_NOMEM;
    int idx = -1;
    int r = o->listBeg(sel, first, index ? index : &idx, s->readBuf);
    AbsFile_seek(s->readBuf, 0, ABSFILE_SEEK_SET);
    if (r == 0) dropBuf(s->readBuf);
    return r;
}

int msListRead(MsRecItf *itf, void *buf, int len) {
    MediaStore *s = self(itf);
    if (!s) return ERR_ARG;
    if (!s->readBuf) return 0;
    int n = AbsFile_read(s->readBuf, buf, len);
    // Drained: the buffer is dropped, so later calls return 0 until a new step.
    if (n == 0) dropBuf(s->readBuf);
    return n;
}

int msReadBeg(MsRecItf *itf, void *sel, int index) {
    MediaStore *s = self(itf);
    MediaObj *o = objOf(s);
    if (!o || !sel) return ERR_ARG;
    dropBuf(s->readBuf);
    s->readBuf = MemBuf_new(1024, 0);
    if (!s->readBuf) return ERR_NOMEM;
    // The buffer is kept whatever readBeg returns, so data that failed its CRC can still be read.
    int r = o->readBeg(sel, index, s->readBuf);
    AbsFile_seek(s->readBuf, 0, ABSFILE_SEEK_SET);
    return r;
}

int msRead(MsRecItf *itf, void *buf, int len) {
    MediaStore *s = self(itf);
    if (!s) return ERR_ARG;
    return s->readBuf ? AbsFile_read(s->readBuf, buf, len) : 0;
}

// The item is copied into the store by assignment, so the caller's item need not outlive
// msWriteEnd. writeIndex -1 marks an insert.
int msWriteBeg(MsRecItf *itf, void *sel, int index, int insert) {
    MediaStore *s = self(itf);
    if (!s || !sel) return ERR_ARG;
    if (s->kind == MEDIASTORE_TONE)
        s->writeSel.tone = *(const MsToneItem *)sel;
    else
        s->writeSel.logo = *(const MsLogoItem *)sel;
    s->writeIndex = insert ? -1 : index;
    dropBuf(s->writeBuf);
    s->writeBuf = MemBuf_new(1024, 0);
    return s->writeBuf ? 0 : ERR_NOMEM;
}

int msWrite(MsRecItf *itf, const void *buf, int len) {
    MediaStore *s = self(itf);
    if (!s) return ERR_ARG;
    if (!s->writeBuf) return ERR_NOTOPEN;
    if (!buf && len > 0) return ERR_ARG;
    return len > 0 ? AbsFile_write(s->writeBuf, buf, len) : 0;
}

// The write buffer stays in place after the upload. *index is set only on success.
int msWriteEnd(MsRecItf *itf, int *index) {
    MediaStore *s = self(itf);
    MediaObj *o = objOf(s);
    if (!o) return ERR_ARG;
    if (!s->writeBuf) return ERR_NOTOPEN;
    AbsFile_seek(s->writeBuf, 0, ABSFILE_SEEK_SET);
    int slot = s->writeIndex;
    int r = s->writeIndex == -1 ? o->writeNew(&s->writeSel, &slot, s->writeBuf)
                                : o->writeAt(&s->writeSel, &slot, s->writeBuf);
    if (r >= 0 && index) *index = slot;
    return r;
}

int msDel(MsRecItf *itf, void *sel, int index) {
    MediaObj *o = objOf(self(itf));
    if (!o) return ERR_ARG;
    return o->del(sel, index);
}

// In the block's slot order; the empty slots refuse (StoreKit_bindRec).
const MsRecItf kItf = {nullptr,    msGetWorkStor, msSetWorkStor, msGetOpSupp, msGetExtInfo, msGetRowInfo, msListBeg,
                       msListRead, msReadBeg,     msRead,        msWriteBeg,  msWrite,      msWriteEnd,   msDel};

} // namespace

QEL_BEGIN_DECLS

const MediaVar *MediaVar_get(const char *name) {
    // Case-insensitive; a null or unknown name gives nullptr.
    for (const MediaVar &v : kVars)
        if (name && StrUtil_stricmp(name, v.name) == 0) return &v;
    return nullptr;
}

MediaStore *MediaStore_new(void *mem, int kind, AtTe *atTe, const MsLogoLimit *limits, int limitCount) {
    MediaStore *s = StoreKit_born<MediaStore>(mem, MEDIASTORE_MAGIC);
    if (!s) return nullptr;
    // Any kind other than MEDIASTORE_TONE makes a picture store.
    s->kind = (int16_t)(kind == MEDIASTORE_TONE ? MEDIASTORE_TONE : MEDIASTORE_PICTURE);
    // Every store starts on the first build until MediaStore_setVariant is called.
    const MediaVar *var = &kVars[0];
    MediaObj *o = s->kind == MEDIASTORE_TONE ? (MediaObj *)new (std::nothrow) MelodyObj(atTe, var)
                                             : (MediaObj *)new (std::nothrow) PictureObj(atTe, var, limits, limitCount);
    if (!o) return StoreKit_die(s);
    s->obj = o;
    s->writeIndex = -1;
    StoreKit_bindRec(&s->itf, kItf, s);
    return s;
}

void MediaStore_delete(MediaStore *s) {
    // A pointer without a live magic is ignored, so a second delete does nothing.
    if (!StoreKit_live(s, MEDIASTORE_MAGIC)) return;
    dropBuf(s->readBuf);
    dropBuf(s->writeBuf);
    delete objOf(s);
    s->obj = nullptr;
    StoreKit_die(s);
}

void MediaStore_setVariant(MediaStore *s, const MediaVar *var) {
    // A null build falls back to the first one.
    if (s && s->obj) objOf(s)->setVariant(var ? var : &kVars[0]);
}

void MediaStore_setIdentity(MediaStore *s, const char *man, const char *model, const char *modelId) {
    if (s && s->obj) objOf(s)->setIdentity(man, model, modelId);
}

int MediaStore_getModelCode(MediaStore *s) { return s && s->obj ? objOf(s)->modelCode() : 0; }

MsRecItf *MediaStore_toItf(MediaStore *s) { return s ? &s->itf : nullptr; }

QEL_END_DECLS
