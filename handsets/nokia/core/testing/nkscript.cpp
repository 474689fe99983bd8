// The scripted NokiaCore for plug-in tests: the same seventeen entry points as
// the real library, with phone operations that answer what the test scripted,
// a log of the calls, and the callbacks fired on cue. Stands on the shared core code.
#include "handsets/nokia/core/testing/nkscript.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "handsets/nokia/core/nkblock.h"
#include "base/qelsys.h"
#include "base/stdout.h"

namespace {

// Chooses a slot's answer when nothing is scripted for it: READS give NK_ERR_EMPTY and WRITES give
// NK_OK (see answer).
enum Dir { READS, WRITES };

// What each scripted slot carries, and what its call's log line tells of
// the record it was given (none: the name alone).
using Describe = void (*)(const void *rec, char *out, size_t n);
// One row per scripted slot. size is how many bytes of the record are kept for NkScript_lastRecord
// and pushed as a record; 0 (getFirmware, getImei) keeps nothing and refuses pushed records.
struct SlotRow {
    int slot;
    const char *name;
    int size; // of its record
    Dir dir;
    Describe describe = nullptr;
};

// Reads the untyped record as the type a describe function expects; each describe sits only in
// rows whose record has that type.
template <class Rec> const Rec &as(const void *rec) { return *static_cast<const Rec *>(rec); }
void dateTime(const void *rec, char *out, size_t n) {
    const NkDateTime &d = as<NkDateTime>(rec);
    snprintf(out, n, "%d-%d-%d %d:%d:%d %d", d.year, d.month, d.day, d.hour, d.minute, d.second, d.zone);
}
void memType(const void *rec, char *out, size_t n) { snprintf(out, n, "%d", as<NkMemStatus>(rec).memoryType); }
void memPlace(const void *rec, char *out, size_t n) {
    snprintf(out, n, "%d %d", as<NkMemEntry>(rec).memoryType, as<NkMemEntry>(rec).location);
}
// Like memPlace, but the log line also carries the entry's count.
void memWrite(const void *rec, char *out, size_t n) {
    const NkMemEntry &e = as<NkMemEntry>(rec);
    snprintf(out, n, "%d %d %d", e.memoryType, e.location, e.count);
}
void smsc(const void *rec, char *out, size_t n) { snprintf(out, n, "%d", as<NkSmsc>(rec).location); }
void smsPlace(const void *rec, char *out, size_t n) {
    snprintf(out, n, "%d %d", as<NkSmsMsg>(rec).folder, as<NkSmsMsg>(rec).location);
}
void bitmap(const void *rec, char *out, size_t n) {
    snprintf(out, n, "%d %d", as<NkBitmap>(rec).type, as<NkBitmap>(rec).location);
}

// Only slots listed here can be scripted: rowOf gives nullptr for any other, and
// NkScript_setResult and NkScript_pushRecord then ignore it. playTone and stopTone both answer
// through slot 78 with three ints; deleteFile's record is its NK_FILE_ID-byte ID text.
const SlotRow kSlots[] = {
    {8, "getFirmware", 0, READS},
    {9, "getImei", 0, READS},
    {13, "getHardware", 32, READS},
    {16, "getDateTime", sizeof(NkDateTime), READS},
    {17, "setDateTime", sizeof(NkDateTime), WRITES, dateTime},
    {29, "getBatteryCharge", sizeof(NkBatteryCharge), READS},
    {30, "getSignalQuality", sizeof(NkSignalQuality), READS},
    {31, "getNetworkInfo", sizeof(NkNetworkInfo), READS},
    {35, "getMemoryStatus", sizeof(NkMemStatus), READS, memType},
    {36, "getMemory", sizeof(NkMemEntry), READS, memPlace},
    {37, "getNextMemory", sizeof(NkMemEntry), READS},
    {38, "setMemory", sizeof(NkMemEntry), WRITES, memWrite},
    {40, "deleteMemory", sizeof(NkMemEntry), WRITES, memPlace},
    {44, "getSmsc", sizeof(NkSmsc), READS, smsc},
    {46, "getSmsStatus", sizeof(NkSmsStatus), READS},
    {48, "getNextSms", sizeof(NkMultiSms), READS},
    {50, "addSms", sizeof(NkSmsMsg), WRITES},
    {51, "deleteSms", sizeof(NkSmsMsg), WRITES, smsPlace},
    {52, "sendSms", sizeof(NkSmsMsg), WRITES},
    {54, "setIncomingSms", sizeof(int), WRITES},
    {74, "getRingtone", sizeof(NkRingtone), READS},
    {75, "setRingtone", sizeof(NkRingtone), WRITES},
    {78, "playTone", 3 * sizeof(int), WRITES},
    {86, "getBitmap", sizeof(NkBitmap), READS, bitmap},
    {87, "setBitmap", sizeof(NkBitmap), WRITES, bitmap},
    {110, "getNextFileFolder", sizeof(NkFileRec), READS},
    {111, "getFilePart", sizeof(NkFileRec), READS},
    {112, "addFilePart", sizeof(NkFileRec), WRITES},
    {113, "getFileSystemStatus", sizeof(NkFsStatus), READS},
    {114, "deleteFile", NK_FILE_ID, WRITES},
    {115, "addFolder", sizeof(NkFileRec), WRITES},
};

// A callback waiting to fire: an incoming message (sms true, its NkSmsMsg bytes in msg) or a send
// status (failed, reference).
struct Cue {
    int waits; // NkUtil_wait calls still to come; 0: at the next chance
    bool sms;
    std::vector<uint8_t> msg;
    int failed = 0, reference = 0;
};

// All state of the scripted phone. results are consulted before records; last, calls and lines
// feed the query functions; block, open and itfId describe the live connection and survive
// NkScript_reset.
struct Script {
    std::map<int, std::deque<std::pair<int, int>>> results; // slot -> (result, times left; <0 for ever)
    // For file slots 110 and 111, each record's bytes are followed by its data bytes.
    std::map<int, std::deque<std::vector<uint8_t>>> records;
    std::map<int, std::vector<uint8_t>> last;
    std::string calls;
    int lines = 0;
    char model[32] = "7210", code[32] = "NHL-4";
    // One extra entry so even a full list keeps its zero terminator.
    int features[NK_MAX_FEATURES + 1] = {0};
    int connectErr = 0, reopenErr = 0;
    std::vector<Cue> cues;
    bool reportArmed = false;
    Cue report;
    // newFileId hands out 1000, 1001, ... unless NkScript_setNextFileId moves it.
    int nextFileId = 1000;
    // Files handed out in parts of partSize bytes (0: each in one part): the
    // one being sent and how much of it went.
    int partSize = 0;
    std::vector<uint8_t> partFile;
    size_t partAt = 0;
    // Cleared by NokiaCore_disc; set again by take, onEnter or NokiaCore_conn unless reopenErr is
    // set.
    bool open = false;
    // The id ItfMng_reg returned at connect; -1 with no connection.
    int itfId = -1;
    NkConnBlock *block = nullptr;
};

// A function-local static, so the one Script exists from first use and every entry point shares
// it.
Script &S() {
    static Script s;
    return s;
}

const SlotRow *rowOf(int slot) {
    for (const SlotRow &r : kSlots)
        if (r.slot == slot) return &r;
    return nullptr;
}

// Appends "name args\n", with the space only when args is non-empty: logCall("disc") adds
// "disc\n".
void logCall(const char *name, const char *args = "") {
    S().calls += std::string(name) + (args[0] ? " " : "") + args + "\n";
    S().lines++;
}
void logCallf(const char *name, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
// Arguments longer than 127 characters are cut off by vsnprintf.
void logCallf(const char *name, const char *fmt, ...) {
    char args[128] = "";
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(args, sizeof args, fmt, ap);
    va_end(ap);
    logCall(name, args);
}

// Cues whose count has run out fire here, inside whatever call is running.
void fireCues() {
    Script &s = S();
    NkConnBlock *b = s.block;
    // i advances only past cues still waiting; after an erase the next cue has moved into slot i.
    for (size_t i = 0; i < s.cues.size();) {
        if (s.cues[i].waits > 0) {
            i++;
            continue;
        }
        // Copied and erased before the callback runs: the erase would invalidate a reference, and
        // a callback that makes another phone call re-enters fireCues, which then no longer sees
        // this cue.
        Cue c = s.cues[i];
        s.cues.erase(s.cues.begin() + i);
        // With no connection the cue is dropped unfired.
        if (!b) continue;
        if (c.sms && b->incomingSms) {
            NkSmsMsg m;
            memcpy(&m, c.msg.data(), sizeof m);
            b->incomingSms(b, &m);
        } else if (!c.sms && b->sendStatus) {
            b->sendStatus(b, c.failed, c.reference);
        }
    }
}

// The link is the core's again (an OBEX user leaves) and open.
int take(NkLink *link) {
    // The link must be the current block's link, and ItfMng_exec on the registered interface must
    // not fail. A closed link is reopened (logged "reopen") unless a reopen error is scripted.
    Script &s = S();
    if (!link || link->block != s.block || !s.block) return NK_ERR_NOTCONNECTED;
    if (ItfMng_exec(s.block->itfMng, s.itfId) < 0) return NK_ERR_NOTCONNECTED;
    if (!s.open) {
        if (s.reopenErr) return NK_ERR_NOTCONNECTED;
        s.open = true;
        logCall("reopen");
    }
    return NK_OK;
}

// One scripted call: a scripted result, else the next record, else the default.
int answer(int slot, void *rec, bool copyOut = true) {
    Script &s = S();
    const SlotRow *row = rowOf(slot);
    // Kept before anything else, so NkScript_lastRecord shows what the plug-in passed even when a
    // scripted result answers.
    if (rec && row->size) s.last[slot].assign((uint8_t *)rec, (uint8_t *)rec + row->size);
    auto &q = s.results[slot];
    if (!q.empty()) {
        int r = q.front().first;
        // A positive count falls by one and the result is dropped at zero; a negative count never
        // drops, so it hides any later results. With setResult(36, 1001, 2), two calls answer 1001
        // and the third falls through to the records.
        if (q.front().second > 0 && --q.front().second == 0) q.pop_front();
        fireCues();
        return r;
    }
    auto &recs = s.records[slot];
    int r = row->dir == WRITES ? NK_OK : NK_ERR_EMPTY;
    if (!recs.empty()) {
        // With copyOut false the record is still used up and answers NK_OK, but the caller's
        // record is left as given.
        if (rec && copyOut) memcpy(rec, recs.front().data(), row->size);
        recs.pop_front();
        r = NK_OK;
    }
    // Cues fire after the answer is decided but before the call returns.
    fireCues();
    return r;
}

// Returns take's error from the enclosing operation before it logs anything.
#define TAKE(link)                                                                                                     \
    if (int t_ = take(link); t_ != NK_OK) return t_

int getFirmware(NkLink *l) {
    TAKE(l);
    logCall("getFirmware");
    int r = answer(8, nullptr);
    // The firmware text is written whatever the answer; only a scripted result other than
    // NK_ERR_EMPTY changes the return.
    snprintf(l->firmware, sizeof l->firmware, "V 5.22");
    return r == NK_ERR_EMPTY ? NK_OK : r;
}
int getImei(NkLink *l) {
    TAKE(l);
    logCall("getImei");
    int r = answer(9, nullptr);
    snprintf(l->imei, sizeof l->imei, "350000000000017");
    return r == NK_ERR_EMPTY ? NK_OK : r;
}
// Slots that take the link, log their call with what the row's describe
// gives, and answer what was scripted.
template <int Slot, class Rec> int scripted(NkLink *l, Rec *rec) {
    TAKE(l);
    const SlotRow *row = rowOf(Slot);
    char args[96] = "";
    // Rows without describe log just the name, with no trailing space.
    if (row->describe) row->describe(rec, args, sizeof args);
    logCallf(row->name, "%s", args);
    return answer(Slot, rec);
}
// Each entry is a function pointer to one instance of scripted; getHardware's record is 32 chars,
// per its row.
constexpr auto getHardware = scripted<13, char>;
constexpr auto getDateTime = scripted<16, NkDateTime>;
constexpr auto setDateTime = scripted<17, NkDateTime>;
constexpr auto getBatteryCharge = scripted<29, NkBatteryCharge>;
constexpr auto getSignalQuality = scripted<30, NkSignalQuality>;
constexpr auto getNetworkInfo = scripted<31, NkNetworkInfo>;
constexpr auto getMemoryStatus = scripted<35, NkMemStatus>;
constexpr auto getMemory = scripted<36, NkMemEntry>;
constexpr auto setMemory = scripted<38, NkMemEntry>;
constexpr auto deleteMemory = scripted<40, NkMemEntry>;
constexpr auto getSmsc = scripted<44, NkSmsc>;
constexpr auto getSmsStatus = scripted<46, NkSmsStatus>;
constexpr auto deleteSms = scripted<51, NkSmsMsg>;
constexpr auto getBitmap = scripted<86, NkBitmap>;
constexpr auto setBitmap = scripted<87, NkBitmap>;
constexpr auto getFileSystemStatus = scripted<113, NkFsStatus>;
// The log shows the key searched from; a pushed record overwrites the entry with the one found.
int getNextMemory(NkLink *l, NkMemEntry *e, int start) {
    TAKE(l);
    logCallf("getNextMemory", "%d %d %d", e->memoryType, e->location, start);
    return answer(37, e);
}
int getNextSms(NkLink *l, NkMultiSms *m, int start) {
    TAKE(l);
    logCallf("getNextSms", "%d %d %d", m->sms[0].folder, m->sms[0].location, start);
    return answer(48, m);
}
int addSms(NkLink *l, NkSmsMsg *m) {
    TAKE(l);
    logCallf("addSms", "%d %d", m->folder, m->location);
    // The pushed record supplies only the place; the rest of the plug-in's message is kept. A
    // record with folder 2, location 7 leaves the text alone and sets folder 2, location 7.
    NkSmsMsg given = *m;
    int r = answer(50, m);
    if (r == NK_OK) { // the place the phone chose, from the scripted record
        NkSmsMsg placed = *m;
        *m = given;
        m->folder = placed.folder;
        m->location = placed.location;
    }
    return r;
}
int sendSms(NkLink *l, NkSmsMsg *m) {
    TAKE(l);
    logCall("sendSms");
    Script &s = S();
    // A pushed record only makes the send succeed; the message is not overwritten.
    int r = answer(52, m, false);
    // An armed report is used only by a successful send; its waits count from here.
    if (r == NK_OK && s.reportArmed) {
        s.reportArmed = false;
        s.cues.push_back(s.report);
        fireCues(); // a report due at once comes inside the send
    }
    return r;
}
int setIncomingSms(NkLink *l, int enable) {
    TAKE(l);
    logCallf("setIncomingSms", "%d", enable);
    return answer(54, &enable);
}
int getRingtone(NkLink *l, NkRingtone *t, int phoneTone) {
    TAKE(l);
    logCallf("getRingtone", "%d %d", t->location, phoneTone);
    return answer(74, t);
}
int setRingtone(NkLink *l, NkRingtone *t, int *maxLength) {
    TAKE(l);
    logCallf("setRingtone", "%d %d", t->location, t->format);
    if (maxLength) *maxLength = NK_RING_DATA;
    return answer(75, t);
}
int playTone(NkLink *l, int herz, int volume, int start) {
    TAKE(l);
    logCallf("playTone", "%d %d %d", herz, volume, start);
    int args[3] = {herz, volume, start};
    return answer(78, args);
}
// Shares slot 78 with playTone, so their results and records come from one queue; only the log
// name differs.
int stopTone(NkLink *l, int herz, int volume, int start) {
    TAKE(l);
    logCallf("stopTone", "%d %d %d", herz, volume, start);
    int args[3] = {herz, volume, start};
    return answer(78, args);
}

// A scripted file record with its data: the data travels after the record.
int fileOut(int slot, NkFileRec *f, bool keepData) {
    Script &s = S();
    auto &q = s.records[slot];
    if (!s.results[slot].empty() || q.empty()) return answer(slot, f);
    std::vector<uint8_t> rec = q.front();
    q.pop_front();
    s.last[slot].assign((uint8_t *)f, (uint8_t *)f + sizeof *f);
    NkFileRec in;
    memcpy(&in, rec.data(), sizeof in);
    uint8_t *data = f->data;
    *f = in;
    f->data = data;
    // getNextFileFolder passes false, so listing entries carry no data.
    if (keepData && in.used > 0) {
        if (NkFile_allocBuf(f, in.used) != NK_OK) return NK_ERR_MOREMEMORY;
        memcpy(f->data, rec.data() + sizeof in, in.used);
    }
    fireCues();
    return NK_OK;
}

int getNextFileFolder(NkLink *l, NkFileRec *f, int start) {
    TAKE(l);
    logCallf("getNextFileFolder", "%d", start);
    return fileOut(110, f, false);
}
// The next part of a scripted file; a record without data starts the next file.
int filePart(NkFileRec *f, int32_t *size) {
    Script &s = S();
    if (!f->data) {
        auto &q = s.records[111];
        if (q.empty()) return NK_ERR_EMPTY;
        s.partFile = q.front();
        q.pop_front();
        s.partAt = 0;
    }
    NkFileRec in;
    memcpy(&in, s.partFile.data(), sizeof in);
    size_t total = in.used > 0 ? (size_t)in.used : 0;
    // Clamping partAt to total keeps the subtraction from wrapping.
    size_t n = std::min((size_t)s.partSize, total - std::min(total, s.partAt));
    uint8_t *data = static_cast<uint8_t *>(realloc(f->data, s.partAt + n + 1));
    if (!data) return NK_ERR_MOREMEMORY;
    memcpy(data + s.partAt, s.partFile.data() + sizeof in + s.partAt, n);
    f->data = data;
    s.partAt += n;
    f->used = (int32_t)s.partAt;
    if (size) *size = (int32_t)total;
    fireCues();
    return s.partAt < total ? NK_OK : NK_ERR_EMPTY;
}

int getFilePart(NkLink *l, NkFileRec *f, int32_t *handle, int32_t *size) {
    TAKE(l);
    logCallf("getFilePart", "%s", f->idText);
    // Parts are served only while no result is scripted for slot 111; a scripted result takes
    // fileOut's path.
    if (S().partSize > 0 && S().results[111].empty()) return filePart(f, size);
    int r = fileOut(111, f, true);
    // A scripted file comes in one part: the transfer ends with it.
    return r == NK_OK && S().results[111].empty() ? NK_ERR_EMPTY : r;
}
// The id and its decimal text, e.g. 1000 and "1000".
void newFileId(NkFileRec *f) {
    f->id = S().nextFileId++;
    snprintf(f->idText, sizeof f->idText, "%d", f->id);
}
int addFilePart(NkLink *l, NkFileRec *f, int32_t *pos, int32_t *handle) {
    TAKE(l);
    logCallf("addFilePart", "%d %d", f->parentId, f->used);
    int r = answer(112, f, false);
    if (r != NK_OK) return r;
    *pos = f->used;
    newFileId(f);
    return NK_ERR_EMPTY; // all of it in one part
}
int deleteFile(NkLink *l, const char *id) {
    TAKE(l);
    logCallf("deleteFile", "%s", id);
    // Copied into a fixed NK_FILE_ID buffer so the slot's record size holds; longer IDs are cut
    // and a null ID becomes empty.
    char text[NK_FILE_ID] = "";
    snprintf(text, sizeof text, "%s", id ? id : "");
    return answer(114, text);
}
int addFolder(NkLink *l, NkFileRec *f) {
    TAKE(l);
    logCallf("addFolder", "%d", f->parentId);
    int r = answer(115, f, false);
    if (r == NK_OK) newFileId(f);
    return r;
}

// Both tables go to NkBlock_new at connect.
const NkPhoneOps kOps = NK_PHONE_OPS_MAKE(false, stopTone);
const NkPhoneOps kOps2 = NK_PHONE_OPS_MAKE(true, stopTone);

// Registered at connect with ItfMng_reg; reopens like take and NokiaCore_conn.
int onEnter(void *) {
    Script &s = S();
    if (s.open) return 0;
    if (s.reopenErr) return s.reopenErr;
    s.open = true;
    logCall("reopen");
    return 0;
}

} // namespace

QEL_BEGIN_DECLS

void NkScript_reset(void) {
    NkConnBlock *b = S().block;
    bool open = S().open;
    int itf = S().itfId;
    S() = Script();
    S().block = b; // a connection that is still up stays up
    S().open = open;
    S().itfId = itf;
}

void NkScript_setIdentity(const char *model, const char *productCode) {
    snprintf(S().model, sizeof S().model, "%s", model ? model : "");
    snprintf(S().code, sizeof S().code, "%s", productCode ? productCode : "");
}

// Copies entries up to the first 0, at most NK_MAX_FEATURES; {3, 5, 0} leaves 3, 5, 0 and NULL an
// empty list.
void NkScript_setFeatures(const int *features) {
    int n = 0;
    for (; features && features[n] && n < NK_MAX_FEATURES; n++) S().features[n] = features[n];
    S().features[n] = 0;
}

void NkScript_setConnectResult(int err) { S().connectErr = err; }
void NkScript_setReopenResult(int err) { S().reopenErr = err; }

void NkScript_setResult(int slot, int result, int times) {
    // Unknown slots and a count of 0 are ignored.
    if (!rowOf(slot) || times == 0) return;
    S().results[slot].push_back({result, times});
}

void NkScript_pushRecord(int slot, const void *record) {
    const SlotRow *row = rowOf(slot);
    if (!row || !record || !row->size) return;
    std::vector<uint8_t> rec((const uint8_t *)record, (const uint8_t *)record + row->size);
    // The file slots store the used data bytes after the record; fileOut and filePart read them
    // from sizeof(NkFileRec) on.
    if (slot == 110 || slot == 111) {
        const NkFileRec *f = static_cast<const NkFileRec *>(record);
        const uint8_t *data = f->data;
        if (data && f->used > 0) rec.insert(rec.end(), data, data + f->used);
    }
    S().records[slot].push_back(rec);
}

int NkScript_lastRecord(int slot, void *record, int size) {
    auto it = S().last.find(slot);
    if (it == S().last.end()) return 0;
    // Copies at most size bytes but returns the stored size: 40 stored and size 16 copy 16 and
    // return 40.
    int n = (int)it->second.size() < size ? (int)it->second.size() : size;
    if (record && n > 0) memcpy(record, it->second.data(), n);
    return (int)it->second.size();
}

int NkScript_calls(char *buf, int size) {
    // The log is cut to fit; the return is the line count, not a length.
    if (buf && size > 0) snprintf(buf, size, "%s", S().calls.c_str());
    return S().lines;
}

void NkScript_clearCalls(void) {
    S().calls.clear();
    S().lines = 0;
}

void NkScript_incomingSms(const NkSmsMsg *msg, int afterWaits) {
    if (!msg) return;
    Cue c;
    c.waits = afterWaits;
    c.sms = true;
    c.msg.assign((const uint8_t *)msg, (const uint8_t *)msg + sizeof *msg);
    S().cues.push_back(c);
}

// Only the last call before a successful sendSms counts; each call replaces the armed report.
void NkScript_sendReport(int afterWaits, int failed, int reference) {
    Script &s = S();
    s.reportArmed = true;
    s.report = Cue();
    s.report.waits = afterWaits;
    s.report.sms = false;
    s.report.failed = failed;
    s.report.reference = reference;
}

void NkScript_setNextFileId(int id) { S().nextFileId = id; }
// Negative sizes become 0, one-part files.
void NkScript_setFilePart(int bytes) { S().partSize = bytes > 0 ? bytes : 0; }

int MsMng_connect(MsMng **out, const MsLinkCfg *cfg, MsId *id) {
    Bedrock_init();
    if (out) *out = nullptr;
    Script &s = S();
    int kind = cfg ? NkBlock_linkKind(cfg->type) : ERR_ARG;
    // A Widcomm link answers NkBlock_widcommMissing, a bad kind its own negative code, anything
    // else the scripted connect result.
    int r = kind == NK_LINK_WIDCOMM ? NkBlock_widcommMissing() : kind < 0 ? kind : s.connectErr;
    NkConnBlock *b = nullptr;
    if (r >= 0 && !(b = NkBlock_new(&kOps, &kOps2, NkBlock_linkText(kind)))) r = ERR_NOMEM;
    // On success r becomes the interface id that take and MsMng_isConnected execute.
    if (r >= 0) r = ItfMng_reg(b->itfMng, &s, onEnter, nullptr);
    // Any failure undoes the block and Bedrock_init before returning.
    if (r < 0) {
        NkBlock_delete(b);
        Bedrock_cleanup();
        Stdout_printf("MsMng_connect ERR_END (%d)\n", r);
        return r;
    }
    s.itfId = r;
    s.block = b;
    s.open = true;
    NkLink &l = b->link;
    // The link's identity comes from the script, so NkScript_setIdentity and setFeatures take
    // effect only on the next connect.
    snprintf(l.modelInfo.model, sizeof l.modelInfo.model, "%s", s.model);
    snprintf(l.productCode, sizeof l.productCode, "%s", s.code);
    snprintf(l.modelInfo.number, sizeof l.modelInfo.number, "%s", s.code);
    memcpy(l.modelInfo.features, s.features, sizeof l.modelInfo.features);
    snprintf(l.firmware, sizeof l.firmware, "V 5.22");
    snprintf(l.imei, sizeof l.imei, "350000000000017");
    logCallf("connect", "%s", b->linkType);
    if (id) NkBlock_identity(b, id);
    if (out) *out = reinterpret_cast<MsMng *>(b);
    return 0;
}

int MsMng_disconnect(MsMng *mng) {
    NkConnBlock *b = reinterpret_cast<NkConnBlock *>(mng);
    // Any block other than the current one is ignored, answering 0.
    if (!b || b != S().block) return 0;
    logCall("disconnect");
    S().block = nullptr;
    S().open = false;
    S().itfId = -1;
    NkBlock_delete(b);
    Bedrock_cleanup();
    return 0;
}

int MsMng_isConnected(MsMng *mng) {
    NkConnBlock *b = reinterpret_cast<NkConnBlock *>(mng);
    if (!b || b != S().block) return 0;
    logCall("isConnected");
    // Connected only while the registered interface executes and the link is open.
    return ItfMng_exec(b->itfMng, S().itfId) >= 0 && S().open ? 1 : 0;
}

int NokiaCore_disc(NkConnBlock *block) {
    if (!block || block != S().block) return ERR_ARG;
    // Logged only when it was open, so a repeated disc shows once.
    if (S().open) logCall("disc");
    S().open = false;
    return 0;
}

int NokiaCore_conn(NkConnBlock *block) {
    if (!block || block != S().block) return ERR_ARG;
    if (S().open) return 0;
    if (S().reopenErr) return S().reopenErr;
    S().open = true;
    logCall("reopen");
    return 0;
}

int NkUtil_wait(NkLink *link, int) {
    if (int t = take(link); t != NK_OK) return t;
    // Every waiting cue counts down one; cues that reach 0 fire at once.
    for (Cue &c : S().cues)
        if (c.waits > 0) c.waits--;
    fireCues();
    return NK_OK;
}

// Not a scripted slot: it is logged as "playNote" and answers NK_OK whenever the link can be taken
// and note is given.
int NkTone_play(NkLink *link, const NkRingCommand *note, int first) {
    if (int t = take(link); t != NK_OK) return t;
    if (!note) return NK_ERR_UNKNOWN;
    logCallf("playNote", "%d %d %d", note->note, note->duration, first);
    return NK_OK;
}

QEL_END_DECLS
