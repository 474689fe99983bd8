// The Nokia plug-ins' message store (interface 11) in the block's SMS record:
// listing, storing, deleting and sending messages over NokiaCore, the service
// centre, and incoming messages handed to the host. Stands on nkutil.h.
#include "handsets/nokia/nksms.h"

#include <stdlib.h>
#include <string.h>

#include <new>
#include <string>

#include "base/intmap.h"
#include "base/qelvos.h"
#include "base/stdout.h"
#include "base/strutil.h"
#include "msoth/kit/storekit.h"

// Per-plug-in store state: map turns handed-out indexes into locations, list holds the last
// message the core returned and is passed back on the next listing call, item and itemPos serve
// listRead, write collects one submit record between writeBeg and writeEnd, and async holds the
// host's copy of its incoming-message callback.
struct NkSms {
    int storage = 0; // nothing selected before setWorkStor
    IntMap *map = nullptr; // index -> location + 1 (a location may be 0)
    NkMultiSms list;
    int start = 0;
    int lastLocation = 0;
    bool haveItem = false;
    MsSmsRec item;
    int itemPos = 0;
    bool haveWrite = false;
    std::string write;
    int insert = 0;
    int location = -1;
    bool haveAsync = false;
    MsSmsAsync async;
};

namespace {

// SEND_WAITING is the status while no report has come; send polls every SEND_POLL_MS for up to
// SEND_WAIT_MS, that is 10 ms steps for 30 s.
enum { SEND_WAITING = 14, SEND_SENT = 1, SEND_FAILED = 27, SEND_WAIT_MS = 30000, SEND_POLL_MS = 10 };
// MAP_SIZE is only the starting capacity, since addIndex doubles it; RETRIES is how many garbled
// frames one listBeg call asks again for.
enum { MAP_SIZE = 500, RETRIES = 3 };

// The send report comes through a callback without the store: process-wide.
int g_sendStatus = 0;
int g_sendRef = 0;

NkSms *smsOf(MsRecItf *itf, NkPlugState **st = nullptr) {
    NkPlugState *s = NkUtil_stateOf(itf);
    if (st) *st = s;
    return s ? s->sms : nullptr;
}

// A free index for a location; the map grows instead of failing.
int addIndex(NkSms *s, int location, int *index) {
    // Storing location + 1 keeps location 0 apart from an empty value: location 0 is stored as 1
    // and del subtracts 1 again.
    int32_t value = location + 1;
    int r = IntMap_uadd(s->map, &value, index);
    // On a negative answer the capacity is doubled and the add is tried once more; when the resize
    // fails, s->map is left as it was and ERR_NOMEM is returned.
    if (r < 0) {
        IntMap *bigger = IntMap_resize(s->map, s->map->capacity * 2);
        if (!bigger) return ERR_NOMEM;
        s->map = bigger;
        r = IntMap_uadd(s->map, &value, index);
    }
    return r < 0 ? r : 0;
}

struct ValidityRow {
    int code, minutes;
};
// Validity codes and their minutes, both ascending, which minutesToCode relies on when it takes
// the first row that fits.
const ValidityRow kValidity[] = {{11, 60}, {71, 360}, {167, 1440}, {169, 4320}, {173, 10080}, {255, 43200}};

// Exact matches only: any code not in the table, such as 12, reads as 1 minute.
int codeToMinutes(int code) {
    for (const ValidityRow &v : kValidity)
        if (v.code == code) return v.minutes;
    return 1;
}

// Picks the first row whose minutes reach v: 60 gives 11, 61 gives 71, 4000 gives 169, and
// anything above 43200 gives 255; v below 1 gives 169.
int minutesToCode(int v) {
    if (v < 1) return 169;
    for (const ValidityRow &row : kValidity)
        if (v <= row.minutes) return row.code;
    return 255;
}

// Deliver messages are kind 1 in the inbox and kind 2 elsewhere, submits are kind 2, status
// reports are kind 1 with content 2, and any other PDU is kind 1 with content 0, so no text is
// copied for it.
void toRec(const NkSmsMsg *m, MsSmsRec *r) {
    memset(r, 0, sizeof *r);
    switch (m->pduType) {
    case NK_PDU_DELIVER:
        r->content = 1;
        r->kind = m->inbox ? 1 : 2;
        break;
    case NK_PDU_STATUSREPORT:
        r->content = 2;
        r->kind = 1;
        r->ref = m->messageRef;
        r->status = m->deliveryStatus;
        break;
    case NK_PDU_SUBMIT:
        r->content = 1;
        r->kind = 2;
        break;
    default:
        r->kind = 1;
        break;
    }
    r->stat = m->state;
    // Both fields keep their terminator and end at a whole character.
    if (m->number[0]) NkUtil_toUtf8(m->number, r->number, sizeof r->number);
    if (r->content == 1 && m->text[0]) NkUtil_toUtf8(m->text, r->text, sizeof r->text);
    // Kind 1 records carry the message time; all other kinds carry the validity in minutes
    // instead, or 0 when the message has no validity.
    if (r->kind == 1) {
        const NkDateTime &t = m->dateTime;
        r->time = MsClock{t.year, t.month, t.day, t.hour, t.minute, t.second, t.zone};
    } else {
        r->validity = m->smsc.validityFormat == NK_VALIDITY_NONE ? 0 : codeToMinutes(m->smsc.validity);
    }
}

// Septets of an ASCII text in the default alphabet: the escaped characters take two.
int septets(const char *text) {
    int n = 0;
    // For example, 159 'a' and one '{' count 161 septets, one more than fits.
    for (const char *p = text; *p; p++) n += strchr("^{}\\[~]|", *p) ? 2 : 1;
    return n;
}

// A bounded copy of a fixed text field that may lack its terminator.
std::string field(const char *text, size_t size) { return std::string(text, strnlen(text, size)); }

// -81 when the text is more than one message carries: 160 septets, or 70
// characters when it needs UCS-2.
int fromSubmit(const MsSmsSubmit *in, NkSmsMsg *m) {
    // Reads the three fields with bounds because the host may fill them to the last byte with no
    // terminator.
    memset(m, 0, sizeof *m);
    std::string text = field(in->text, sizeof in->text);
    std::string number = field(in->number, sizeof in->number);
    std::string smsc = field(in->smsc, sizeof in->smsc);
    bool ascii = StrUtil_isAllAscii(text.c_str());
    if (ascii ? septets(text.c_str()) > 160 : NkUtil_chars(text.c_str()) > 70) return ERR_ARG;
    m->coding = ascii ? NK_CODING_DEFAULT : NK_CODING_UCS2;
    // m->length is whatever NkUtil_toUcs2 returns for at most 161 UCS-2 units.
    m->length = NkUtil_toUcs2(text.c_str(), m->text, 161);
    NkUtil_toUcs2(number.c_str(), m->number, 51);
    NkUtil_toUcs2(smsc.c_str(), m->smsc.number, 51);
    m->state = NK_SMS_UNSENT;
    // An empty centre sends through the phone's stored centre 1; a given number goes as text with
    // the validity turned into its code.
    if (smsc.empty()) {
        m->smsc.location = 1;
    } else {
        m->smsc.location = 0;
        m->smsc.format = NK_SMSC_TEXT;
        m->smsc.validityFormat = NK_VALIDITY_NONE;
        m->smsc.validity = minutesToCode(in->validity);
    }
    m->udhType = NK_UDH_NONE;
    m->msgClass = -1;
    m->replyPath = 0;
    // Asking for a report selects the status-report PDU type instead of a plain submit.
    m->pduType = in->reportRequest ? NK_PDU_STATUSREPORT : NK_PDU_SUBMIT;
    return 0;
}

int getWorkStor(MsRecItf *itf, int *stor) {
    Stdout_printf("in Ms_Sms_getWorkStor.\n");
    Stdout_printf("  __this(%p)  storage(%p)\n", (void *)itf, (void *)stor);
    NkSms *s = smsOf(itf);
    if (!s) return ERR_NOTOPEN;
    if (stor) *stor = s->storage;
    return 0;
}

// Phone memory on its own is refused, and the storage chosen before stays in place.
int setWorkStor(MsRecItf *itf, int stor) {
    NkSms *s = smsOf(itf);
    if (!s) return ERR_NOTOPEN;
    Stdout_printf("now the storage is:%d\n", stor);
    if (stor == MS_STOR_ME) return ERR_NOTSUPP;
    s->storage = stor;
    return 0;
}

int getOpSupp(MsRecItf *itf, int *bits) {
    if (!smsOf(itf)) return ERR_NOTOPEN;
    if (bits) *bits = MSOP_INSERT | MSOP_LIST | MSOP_DELETE | MSOP_DELALL;
    return 0;
}

// Writes the outputs once before the phone is asked. SIM storage counts SIM and phone together: 4
// of 30 plus 9 of 150 gives used 13, capacity 180 and a last index of 180; a storage never set
// gives ERR_SYSTEM.
int getRowInfo(MsRecItf *itf, void *, int *capacity, int *used, int *first, int *last) {
    NkPlugState *st;
    NkSms *s = smsOf(itf, &st);
    if (!s) return ERR_NOTOPEN;
    StoreKit_rowInfo(capacity, used, first, last, 1, 1, 1, 0);
    NkSmsStatus ss = {};
    int r = NkPhone_getSmsStatus(st->block, &ss);
    if (r != NK_OK) return NkUtil_map(st->block, r);
    int u, c;
    if (s->storage == MS_STOR_SM) {
        Stdout_printf("MS_STOR_SM\n");
        u = ss.simUsed + ss.phoneUsed;
        c = ss.simSize + ss.phoneSize;
    } else if (s->storage == MS_STOR_ME) {
        Stdout_printf("MS_STOR_ME\n");
        u = ss.phoneUsed;
        c = ss.phoneSize;
    } else {
        return ERR_SYSTEM;
    }
    Stdout_printf("used=%d,capacity=%d,indexHigh=%d\n", u, c, c);
    return StoreKit_rowInfo(capacity, used, first, last, c, u, 1, c);
}

// Folders 3 to 5 count only on phones with a file system; folders 1 and 2 count only for messages
// without a user data header, so concatenated parts are skipped.
bool accepted(NkConnBlock *b, const NkSmsMsg &m) {
    if (!NkUtil_hasFeature(b, NK_F_NOFILESYSTEM) && m.folder >= 3 && m.folder <= 5) return true;
    return (m.folder == 1 || m.folder == 2) && m.udhType == NK_UDH_NONE;
}

// Returns 1 with a fresh index for each accepted message, 0 at the end of the list, and the mapped
// error otherwise. first = 1 clears the map, so indexes from an earlier listing stop working.
int listBeg(MsRecItf *itf, void *, int *index, int first) {
    NkPlugState *st;
    NkSms *s = smsOf(itf, &st);
    if (!s) return ERR_NOTOPEN;
    if (s->storage == MS_STOR_ME) return 0;
    if (first) {
        IntMap_clear(s->map);
        memset(&s->list, 0, sizeof s->list);
        s->start = 1;
        s->lastLocation = 0;
    } else {
        s->start = 0;
    }
    int retries = 0;
    for (;;) {
        int r = NkPhone_getNextSms(st->block, &s->list, s->start);
        // Only the first ask of a listing sets start; later asks continue from the message left in
        // s->list.
        s->start = 0;
        if (r == NK_OK) {
            const NkSmsMsg &m = s->list.sms[0];
            Stdout_printf("SMS-IN: Location=%d; Folder=%d\n", m.location, m.folder);
            if (accepted(st->block, m)) break;
            continue;
        }
        int e = NkUtil_map(st->block, r);
        // Empty and out-of-range answers both end the listing quietly; any other error, such as a
        // lost link, is returned.
        if (e == ERR_EMPTY || e == ERR_RANGE) return 0;
        // retries is counted per listBeg call, so three garbled frames in a row are asked again
        // and the fourth is returned as ERR_FORMAT.
        if (e == ERR_FORMAT && retries < RETRIES) {
            // A garbled frame: ask again from the last message read.
            retries++;
            memset(&s->list, 0, sizeof s->list);
            s->list.sms[0].location = s->lastLocation;
            s->start = s->lastLocation == 0;
            continue;
        }
        return e;
    }
    const NkSmsMsg &m = s->list.sms[0];
    int idx = 0;
    int r = addIndex(s, m.location, &idx);
    if (r < 0) return r;
    s->lastLocation = m.location;
    if (index) *index = idx;
    Stdout_printf("List sms: index=%d, location=%d\n", idx, m.location);
    toRec(&m, &s->item);
    s->haveItem = true;
    s->itemPos = 0;
    return 1;
}

// Hands out the bytes of the current MsSmsRec in pieces of up to len; it answers 0 once all have
// been read or when buf is null.
int listRead(MsRecItf *itf, void *buf, int len) {
    NkSms *s = smsOf(itf);
    if (!s) return ERR_NOTOPEN;
    if (!s->haveItem) return ERR_NOTOPEN;
    int left = (int)sizeof s->item - s->itemPos;
    int n = len < left ? len : left;
    if (n <= 0 || !buf) return 0;
    memcpy(buf, reinterpret_cast<const uint8_t *>(&s->item) + s->itemPos, n);
    s->itemPos += n;
    return n;
}

// The write is opened before insert is checked, so a refused replace still leaves haveWrite set.
// Location 0 is what writeEnd passes to addSms.
int writeBeg(MsRecItf *itf, void *, int, int insert) {
    NkSms *s = smsOf(itf);
    if (!s) return ERR_NOTOPEN;
    s->write.clear();
    s->haveWrite = true;
    if (!insert) return ERR_NOTSUPP;
    s->insert = 1;
    s->location = 0;
    return 0;
}

int writeRec(MsRecItf *itf, const void *buf, int len) {
    NkSms *s = smsOf(itf);
    if (!s) return ERR_NOTOPEN;
    if (!buf) return ERR_ARG;
    if (!s->haveWrite) return ERR_NOTOPEN;
    if (len < 0) return ERR_ARG;
    // The record comes in one write: it replaces what was there.
    s->write.assign(static_cast<const char *>(buf), (size_t)len);
    return len;
}

// Needs at least one whole MsSmsSubmit and ignores any bytes past it; the write is closed whatever
// the outcome. On success it returns the record size, 308 in the tests.
int writeEnd(MsRecItf *itf, int *index) {
    NkPlugState *st;
    NkSms *s = smsOf(itf, &st);
    if (!s) return ERR_NOTOPEN;
    if (!s->haveWrite) return ERR_NOTOPEN;
    MsSmsSubmit sub;
    bool whole = s->write.size() >= sizeof sub;
    if (whole) memcpy(&sub, s->write.data(), sizeof sub);
    s->write.clear();
    s->haveWrite = false;
    if (!whole) return ERR_ARG;
    NkSmsMsg m;
    if (int r = fromSubmit(&sub, &m); r < 0) return r;
    m.folder = 2;
    m.location = s->location;
    Stdout_printf("insert site\n");
    int r = NkPhone_addSms(st->block, &m);
    Stdout_printf("%d\n", m.location);
    // When folder 2 fails on a phone with a file system, the message is tried once more in folder
    // 4; a phone without one gives up after folder 2.
    if (r != NK_OK) {
        s->location = -1;
        if (NkUtil_hasFeature(st->block, NK_F_NOFILESYSTEM)) {
            Stdout_printf("wrtie error\n");
            return NkUtil_map(st->block, r);
        }
        m.folder = 4;
        r = NkPhone_addSms(st->block, &m);
        if (r != NK_OK) return NkUtil_map(st->block, r);
    }
    // A negative location after a successful add leaves no place to map an index to, so the store
    // reports ERR_EMPTY.
    if (m.location < 0) {
        s->location = -1;
        return ERR_EMPTY;
    }
    int idx = 0;
    if (int e = addIndex(s, m.location, &idx); e < 0) return e;
    Stdout_printf("Insert:%d,index=%d\n", m.location, idx);
    if (index) *index = idx;
    s->location = -1;
    return (int)sizeof sub;
}

// Deletes by location alone, with folder 0 and class 255 in the request.
int delOne(NkPlugState *st, int location) {
    NkSmsMsg m;
    memset(&m, 0, sizeof m);
    m.location = location;
    m.folder = 0;
    m.msgClass = 255;
    int r = NkPhone_deleteSms(st->block, &m);
    Stdout_printf("error code:%d\n", r);
    return r == NK_OK ? 0 : NkUtil_map(st->block, r);
}

int del(MsRecItf *itf, void *, int index) {
    NkPlugState *st;
    NkSms *s = smsOf(itf, &st);
    if (!s) return ERR_NOTOPEN;
    // Only indexes from 1 to capacity - 1 that are still mapped are accepted; 0, 77 and indexes
    // already deleted are refused.
    int32_t *v = index > 0 && index < s->map->capacity ? IntMap_get(s->map, index) : nullptr;
    if (!v) {
        Stdout_printf("NkSms_clear: index(%d) not invalid, return\n", index);
        return ERR_REFUSED;
    }
    int location = *v - 1;
    Stdout_printf("NkSms_clear: location=%d,index=%d\n", location, index);
    // The mapping is removed before the phone is asked, so the index is gone even when the delete
    // fails.
    IntMap_del(s->map, index);
    return delOne(st, location);
}

// Walks every message from the start and deletes only those in folders 1 and 2, stopping at the
// first failed delete. The map is cleared first, so earlier indexes are refused afterwards.
int delAll(MsRecItf *itf) {
    NkPlugState *st;
    NkSms *s = smsOf(itf, &st);
    if (!s) return ERR_NOTOPEN;
    IntMap_clear(s->map);
    NkMultiSms *list = new (std::nothrow) NkMultiSms();
    if (!list) return ERR_NOMEM;
    int start = 1, r;
    int result = 0;
    while ((r = NkPhone_getNextSms(st->block, list, start)) == NK_OK) {
        start = 0;
        const NkSmsMsg &m = list->sms[0];
        if (m.folder != 1 && m.folder != 2) continue;
        // A message that stays would be listed again: say so rather than 0.
        if (int e = delOne(st, m.location); e < 0) {
            result = e;
            break;
        }
    }
    // After a failed delete r is still NK_OK, so the delete's error stays in result; only an end
    // other than NK_ERR_EMPTY replaces it.
    if (r != NK_OK && r != NK_ERR_EMPTY) result = NkUtil_map(st->block, r);
    delete list;
    return result;
}

// A reference outside 0 to 255 is reported as 0; 300 gives 0, for example.
void onSendStatus(NkConnBlock *, int failed, int reference) {
    g_sendStatus = failed ? SEND_FAILED : SEND_SENT;
    g_sendRef = reference >= 0 && reference <= 255 ? reference : 0;
}

// Returns the reference on a sent report, ERR_REFUSED on a failed one and ERR_TIMEOUT after 30 s
// without one. The callback is taken out of the block on every path once the send has been tried.
int send(MsRecItf *itf, int, const MsSmsSubmit *rec) {
    NkPlugState *st;
    NkSms *s = smsOf(itf, &st);
    if (!s) return ERR_NOTOPEN;
    if (!rec) return ERR_ARG;
    NkSmsMsg m;
    if (int r = fromSubmit(rec, &m); r < 0) return r;
    m.location = 0;
    m.folder = 2;
    NkConnBlock *b = st->block;
    // Waiting before the send: a report that comes inside the call counts.
    g_sendStatus = SEND_WAITING;
    g_sendRef = 0;
    b->sendStatus = onSendStatus;
    int r = NkPhone_sendSms(b, &m);
    if (r != NK_OK) {
        b->sendStatus = nullptr;
        g_sendStatus = 0;
        return NkUtil_map(b, r);
    }
    uint32_t begin = QelVos_ticks();
    // Each pass lets the link deliver pending frames, and so the report, and leaves early only
    // when the link answers with a fault error.
    while (g_sendStatus == SEND_WAITING && QelVos_ticks() - begin < SEND_WAIT_MS) {
        int w = NkUtil_wait(&b->link, 0);
        if (w != NK_OK && NetUtil_isFaultErr(NkUtil_map(b, w))) break;
        QelVos_delay(SEND_POLL_MS);
    }
    b->sendStatus = nullptr;
    // A reference of 0 is a normal answer here, not a failure.
    if (g_sendStatus == SEND_SENT) return g_sendRef;
    return g_sendStatus == SEND_WAITING ? ERR_TIMEOUT : ERR_REFUSED;
}

// Only the service-centre control is served, read from centre 1. The phone is asked before buf is
// checked, so a phone error is returned ahead of a bad buffer.
int getCtrl(MsRecItf *itf, int op, void *buf, int len) {
    NkPlugState *st;
    NkSms *s = smsOf(itf, &st);
    if (!s) return ERR_NOTOPEN;
    if (op != MSCTRL_SMSC) return ERR_NOTSUPP;
    NkSmsc c;
    memset(&c, 0, sizeof c);
    c.location = 1;
    int r = NkPhone_getSmsc(st->block, &c);
    if (r != NK_OK) return NkUtil_map(st->block, r);
    if (!buf || len <= 0) return ERR_ARG;
    NkUtil_toUtf8(c.number, static_cast<char *>(buf), len);
    Stdout_printf("smc[%s]\n", static_cast<char *>(buf));
    return 0;
}

int setCtrl(MsRecItf *itf, int op, void *arg) {
    NkPlugState *st;
    NkSms *s = smsOf(itf, &st);
    if (!s) return ERR_NOTOPEN;
    if (op == MSCTRL_SMSC || op == MSCTRL_SENDSTORED) return ERR_NOTIMPL;
    if (op != MSCTRL_ASYNCRX) return ERR_NOTSUPP;
    // The host's MsSmsAsync is copied, so the caller may change or drop its own struct afterwards;
    // haveAsync stays set even when the phone refuses to turn reception on.
    if (arg) {
        memcpy(&s->async, arg, sizeof s->async);
        s->haveAsync = true;
        return NkPhone_setIncomingSms(st->block, 1) == NK_OK ? 0 : ERR_NOTSUPP;
    }
    s->haveAsync = false;
    memset(&s->async, 0, sizeof s->async);
    NkPhone_setIncomingSms(st->block, 0);
    return 0;
}

// Installed in the block by NkSms_attach; does nothing unless asynchronous reception is on with a
// callback. It maps the location to a new index so the host can delete the message through del.
void onIncoming(NkConnBlock *b, NkSmsMsg *m) {
    Stdout_printf("NkSms: incoming sms!\n");
    NkPlugState *st = NkUtil_state(b);
    NkSms *s = st ? st->sms : nullptr;
    if (!s || !m || !s->haveAsync || !s->async.onMessage) return;
    Stdout_printf("NkSms: Notify upper layer about the incoming sms!\n");
    MsSmsRec rec;
    toRec(m, &rec);
    int idx = 0;
    if (addIndex(s, m->location, &idx) < 0) return;
    Stdout_printf("NkSms: location=%d, index=%d\n", m->location, idx);
    s->async.onMessage(s->async.user, idx, &rec);
}

// Slot order follows MsRecItf; the tests expect ERR_NOTSUPP from the read and extra-info slots
// that are null here.
const MsRecItf kSmsItf = {
    nullptr, getWorkStor, setWorkStor, getOpSupp, nullptr, getRowInfo, listBeg, listRead, nullptr, nullptr,
    writeBeg, writeRec,   writeEnd,    del,       delAll,  send,       getCtrl, setCtrl,
};

} // namespace

// The map is made before anything is published in st or the block, so a failed allocation leaves
// both untouched.
int NkSms_attach(NkPlugState *st) {
    NkSms *s = new (std::nothrow) NkSms();
    if (!s) return ERR_NOMEM;
    s->map = IntMap_new(MAP_SIZE);
    if (!s->map) {
        delete s;
        return ERR_NOMEM;
    }
    st->sms = s;
    StoreKit_bindRec(reinterpret_cast<MsRecItf *>(&st->block->sms), kSmsItf, st->block);
    st->block->incomingSms = onIncoming;
    return 0;
}

// Handlers are cleared only while they are still this store's; a second call returns at once
// because st->sms is null.
void NkSms_detach(NkPlugState *st) {
    if (!st->sms) return;
    if (st->block->incomingSms == onIncoming) st->block->incomingSms = nullptr;
    if (st->block->sendStatus == onSendStatus) st->block->sendStatus = nullptr;
    IntMap_delete(st->sms->map);
    delete st->sms;
    st->sms = nullptr;
}
