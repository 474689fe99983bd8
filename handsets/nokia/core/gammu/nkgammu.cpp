// NokiaCore over libgammu 1.42: opens the phone of the configured link, fills
// the connection block and answers its phone operations. Stands on nkgconv, nkblock and libgammu.
#include "handsets/nokia/core/gammu/nkgammu.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "base/csutil.h"
#include "base/strutil.h"
#include "handsets/nokia/core/gammu/nkgconv.h"
#include "handsets/nokia/core/gammu/nkgstate.h"
#include "handsets/nokia/core/gammu/nkgtree.h"
#include "base/stdout.h"

namespace {

// The core is found through link->core, which NkGammu_new sets and NkGammu_delete clears.
NkGammu *core(NkLink *link) { return static_cast<NkGammu *>(link->core); }

// Every operation starts here: the core takes the link from whoever had it
// (an OBEX user leaves), and a link NokiaCore_disc closed is opened again.
int begin(NkLink *link, NkGammu **out) {
    NkGammu *g = core(link);
    // Fails with NK_ERR_NOTCONNECTED when there is no core or state machine, when the interface
    // manager will not hand the link to this core, or when reopening fails.
    if (!g || !g->s) return NK_ERR_NOTCONNECTED;
    if (ItfMng_exec(g->block->itfMng, g->itfId) < 0) return NK_ERR_NOTCONNECTED;
    if (!g->open && NkGammu_reopen(g) != NK_OK) return NK_ERR_NOTCONNECTED;
    *out = g;
    return NK_OK;
}

// Declares g, returns begin's error from the calling operation, and keeps an NkUtf8Scope on g
// alive until that operation returns; it must come before any use of g.
#define BEGIN(link)                                                                                                    \
    NkGammu *g;                                                                                                        \
    if (int r_ = begin(link, &g); r_ != NK_OK) return r_;                                                              \
    NkUtf8Scope utf8_(g)

// Registered by NkGammu_connect with the connection block as user data; a message is dropped when
// the block has no handler.
void onIncomingSms(GSM_StateMachine *, GSM_SMSMessage *sms, void *user) {
    NkConnBlock *b = static_cast<NkConnBlock *>(user);
    if (!b->incomingSms) return;
    NkSmsMsg m;
    NkConv_fromGammuSms(&m, sms);
    b->incomingSms(b, &m);
}

void onSendStatus(GSM_StateMachine *, int status, int reference, void *user) {
    NkConnBlock *b = static_cast<NkConnBlock *>(user);
    // Any nonzero library status is passed on as true together with the network reference.
    if (b->sendStatus) b->sendStatus(b, status != 0, reference);
}

// The IMEI in our own log lines: its last digits only.
void maskedImei(const char *imei, char *out, int size) {
    int n = (int)strlen(imei);
    // The precision takes n - 4 stars from the star string, then the last four characters; a
    // 15-digit IMEI prints as 11 stars and its last four digits, and four or fewer characters
    // print as nothing.
    snprintf(out, size, "%.*s%s", n > 4 ? n - 4 : 0, "***************************************",
             n > 4 ? imei + n - 4 : "");
}

int writeRc(const char *device, const char *connection, char *path, int size) {
    // mkstemp replaces the XXXXXX and creates the file, so path must hold at least 22 bytes;
    // configure passes 64.
    snprintf(path, size, "/tmp/nokiacore-XXXXXX");
    int fd = mkstemp(path);
    if (fd < 0) return NK_ERR_CANTOPENFILE;
    FILE *f = fdopen(fd, "w");
    // Without a stream the descriptor is closed and the file removed, so a failure leaves no file
    // behind.
    if (!f) {
        close(fd);
        unlink(path);
        return NK_ERR_CANTOPENFILE;
    }
    fprintf(f, "[gammu]\ndevice = %s\nconnection = %s\n", device, connection);
    fclose(f);
    return NK_OK;
}

// Reads a gammurc into the machine's first configuration; only the debug log
// is ours to decide.
int readRc(NkGammu *g, const char *path, const char *debug) {
    INI_Section *ini = nullptr;
    int r = NkConv_result(GSM_FindGammuRC(&ini, path));
    if (r != NK_OK) return r;
    // Configuration 0 is filled from the ini sections, which are freed whether or not reading
    // succeeded.
    GSM_Config *cfg = GSM_GetConfig(g->s, 0);
    r = NkConv_result(GSM_ReadConfig(ini, cfg, 0));
    INI_Free(ini);
    if (r != NK_OK) return r;
    // One configuration in use, the one just read.
    GSM_SetConfigNum(g->s, 1);
    free(cfg->DebugFile);
    // Whatever debug file the rc named is replaced by ours; the level is "textall" only when a
    // file is given, otherwise empty.
    cfg->DebugFile = debug && debug[0] ? strdup(debug) : nullptr;
    cfg->UseGlobalDebugFile = FALSE;
    snprintf(cfg->DebugLevel, sizeof cfg->DebugLevel, "%s", cfg->DebugFile ? "textall" : "");
    // The dummy flag, set from a case-insensitive model match, enables applyIdentity and the
    // location mapping of addSms.
    g->dummy = StrUtil_stricmp(cfg->Model, "dummy") == 0;
    return NK_OK;
}

int configure(NkGammu *g, const NkGammuSetup *setup) {
    // A given gammurc wins; otherwise a temporary rc built from device and connection is read and
    // then removed, even when reading failed.
    if (setup->rcPath && setup->rcPath[0]) return readRc(g, setup->rcPath, setup->debugFile);
    char path[64];
    int r = writeRc(setup->device ? setup->device : "", setup->connection ? setup->connection : "", path, sizeof path);
    if (r != NK_OK) return r;
    r = readRc(g, path, setup->debugFile);
    unlink(path);
    return r;
}

// "model,code" in place of the dummy driver's own identity (a test setting).
void applyIdentity(NkGammu *g, const char *identityText) {
    char identity[80];
    // Copied into a local buffer so the comma can be cut; longer texts are truncated to 79 bytes.
    snprintf(identity, sizeof identity, "%s", identityText ? identityText : "");
    char *comma = strchr(identity, ',');
    // Applies only to the dummy driver and only with a comma: "X, 123" gives model "X" and "123"
    // as both product code and number.
    if (!g->dummy || !comma) return;
    *comma = 0;
    NkLink &l = g->block->link;
    snprintf(l.modelInfo.model, sizeof l.modelInfo.model, "%s", StrUtil_strtrim(identity));
    snprintf(l.productCode, sizeof l.productCode, "%s", StrUtil_strtrim(comma + 1));
    snprintf(l.modelInfo.number, sizeof l.modelInfo.number, "%s", l.productCode);
}

// ---- information

int getFirmware(NkLink *link) {
    BEGIN(link);
    char value[GSM_MAX_VERSION_LENGTH + 1] = "", date[GSM_MAX_VERSION_DATE_LENGTH + 1] = "";
    double num = 0;
    int r = NkGammu_call(g, GSM_GetFirmware(g->s, value, date, &num));
    // The stored firmware text changes only on success; date and number are discarded.
    if (r == NK_OK) CsUtil_copyUtf8(value, link->firmware, sizeof link->firmware);
    return r;
}

int getImei(NkLink *link) {
    BEGIN(link);
    char value[GSM_MAX_IMEI_LENGTH + 1] = "";
    int r = NkGammu_call(g, GSM_GetIMEI(g->s, value));
    if (r == NK_OK) CsUtil_copyUtf8(value, link->imei, sizeof link->imei);
    return r;
}

int getHardware(NkLink *link, char *text) {
    BEGIN(link);
    char value[GSM_MAX_INFO_LENGTH + 1] = "";
    int r = NkGammu_call(g, GSM_GetHardware(g->s, value));
    // At most 32 bytes go to text, which may be NULL.
    if (r == NK_OK && text) CsUtil_copyUtf8(value, text, 32);
    return r;
}

int getDateTime(NkLink *link, NkDateTime *dt) {
    BEGIN(link);
    GSM_DateTime t = {};
    int r = NkGammu_call(g, GSM_GetDateTime(g->s, &t));
    if (r == NK_OK) NkConv_fromGammuTime(dt, &t);
    return r;
}

int setDateTime(NkLink *link, NkDateTime *dt) {
    BEGIN(link);
    GSM_DateTime t = {};
    NkConv_toGammuTime(&t, dt);
    return NkGammu_call(g, GSM_SetDateTime(g->s, &t));
}

int getBatteryCharge(NkLink *link, NkBatteryCharge *bat) {
    BEGIN(link);
    GSM_BatteryCharge c = {};
    int r = NkGammu_call(g, GSM_GetBatteryCharge(g->s, &c));
    if (r == NK_OK) {
        bat->percent = c.BatteryPercent;
        bat->state = c.ChargeState;
    }
    return r;
}

int getSignalQuality(NkLink *link, NkSignalQuality *sig) {
    BEGIN(link);
    GSM_SignalQuality q = {};
    int r = NkGammu_call(g, GSM_GetSignalQuality(g->s, &q));
    if (r == NK_OK) {
        sig->strength = q.SignalStrength;
        sig->percent = q.SignalPercent;
        sig->errorRate = q.BitErrorRate;
    }
    return r;
}

int getNetworkInfo(NkLink *link, NkNetworkInfo *net) {
    BEGIN(link);
    GSM_NetworkInfo n = {};
    int r = NkGammu_call(g, GSM_GetNetworkInfo(g->s, &n));
    if (r == NK_OK) {
        // The output is zeroed, then bounded copies keep each text within its field.
        memset(net, 0, sizeof *net);
        snprintf(net->netCode, sizeof net->netCode, "%.7s", n.NetworkCode);
        snprintf(net->cid, sizeof net->cid, "%.10s", n.CID);
        snprintf(net->lac, sizeof net->lac, "%.10s", n.LAC);
        net->state = n.State;
    }
    return r;
}

// ---- phonebook

int *capacityOf(NkGammu *g, int memoryType) {
    // Capacities are kept for memory types 1 and 2 only; other types get NULL and no range check,
    // and -1 means not yet known.
    return memoryType >= 1 && memoryType <= 2 ? &g->memCapacity[memoryType] : nullptr;
}

int memoryStatus(NkGammu *g, NkMemStatus *st) {
    GSM_MemoryStatus s = {};
    s.MemoryType = (GSM_MemoryType)NkConv_toGammuMemoryType(st->memoryType);
    int r = NkGammu_call(g, GSM_GetMemoryStatus(g->s, &s));
    if (r != NK_OK) return r;
    st->used = s.MemoryUsed;
    st->free = s.MemoryFree;
    // Capacity is used plus free: 40 used and 210 free give 250.
    if (int *cap = capacityOf(g, st->memoryType)) *cap = s.MemoryUsed + s.MemoryFree;
    return NK_OK;
}

int getMemoryStatus(NkLink *link, NkMemStatus *st) {
    BEGIN(link);
    return memoryStatus(g, st);
}

int getMemory(NkLink *link, NkMemEntry *entry) {
    BEGIN(link);
    // The dummy driver answers "empty" for ever above the memory's end; the
    // location is out of range, which ends the callers' walks.
    int *cap = capacityOf(g, entry->memoryType);
    // The first read of a type with unknown capacity asks for the memory status to learn it.
    if (cap && *cap < 0) {
        NkMemStatus st = {entry->memoryType, 0, 0};
        int r = memoryStatus(g, &st);
        if (r != NK_OK) return r;
    }
    // Location 0 or one above the capacity ends with NK_ERR_LOCATION without calling the driver.
    if (entry->location < 1 || (cap && entry->location > *cap)) return NK_ERR_LOCATION;
    GSM_MemoryEntry *e = static_cast<GSM_MemoryEntry *>(calloc(1, sizeof(GSM_MemoryEntry)));
    if (!e) return NK_ERR_MOREMEMORY;
    e->MemoryType = (GSM_MemoryType)NkConv_toGammuMemoryType(entry->memoryType);
    e->Location = entry->location;
    // Saved so the caller's own memory type code is put back after the conversion fills the entry.
    int type = entry->memoryType;
    int r = NkGammu_call(g, GSM_GetMemory(g->s, e));
    if (r == NK_OK) {
        NkConv_fromGammuMemory(entry, e);
        entry->memoryType = type;
    }
    // The entry's contents are freed by the library, the entry itself here.
    GSM_FreeMemoryEntry(e);
    free(e);
    return r;
}

int getNextMemory(NkLink *link, NkMemEntry *entry, int start) {
    BEGIN(link);
    GSM_MemoryEntry *e = static_cast<GSM_MemoryEntry *>(calloc(1, sizeof(GSM_MemoryEntry)));
    if (!e) return NK_ERR_MOREMEMORY;
    e->MemoryType = (GSM_MemoryType)NkConv_toGammuMemoryType(entry->memoryType);
    // A start asks from location 0; otherwise the walk resumes after the caller's last location.
    e->Location = start ? 0 : entry->location;
    int type = entry->memoryType;
    int r = NkGammu_call(g, GSM_GetNextMemory(g->s, e, start ? TRUE : FALSE));
    if (r == NK_OK) {
        NkConv_fromGammuMemory(entry, e);
        entry->memoryType = type;
    }
    GSM_FreeMemoryEntry(e);
    free(e);
    return r;
}

int deleteMemory(NkLink *link, NkMemEntry *entry) {
    BEGIN(link);
    GSM_MemoryEntry *e = static_cast<GSM_MemoryEntry *>(calloc(1, sizeof(GSM_MemoryEntry)));
    if (!e) return NK_ERR_MOREMEMORY;
    e->MemoryType = (GSM_MemoryType)NkConv_toGammuMemoryType(entry->memoryType);
    e->Location = entry->location;
    int r = NkGammu_call(g, GSM_DeleteMemory(g->s, e));
    free(e);
    return r;
}

int setMemory(NkLink *link, NkMemEntry *entry) {
    // An entry without sub-entries empties the location: the driver would
    // store an empty card, count it as used and end its listing there.
    if (entry->count <= 0) return deleteMemory(link, entry);
    // After the delete branch, since deleteMemory runs its own BEGIN.
    BEGIN(link);
    GSM_MemoryEntry *e = static_cast<GSM_MemoryEntry *>(calloc(1, sizeof(GSM_MemoryEntry)));
    if (!e) return NK_ERR_MOREMEMORY;
    NkConv_toGammuMemory(e, entry);
    int r = NkGammu_call(g, GSM_SetMemory(g->s, e));
    free(e);
    return r;
}

// ---- messages

int getSmsc(NkLink *link, NkSmsc *smsc) {
    BEGIN(link);
    GSM_SMSC c = {};
    // A location of 0 or below reads the first service centre.
    c.Location = smsc->location > 0 ? smsc->location : 1;
    int r = NkGammu_call(g, GSM_GetSMSC(g->s, &c));
    if (r == NK_OK) NkConv_fromGammuSmsc(smsc, &c);
    return r;
}

int getSmsStatus(NkLink *link, NkSmsStatus *st) {
    BEGIN(link);
    GSM_SMSMemoryStatus s = {};
    int r = NkGammu_call(g, GSM_GetSMSStatus(g->s, &s));
    // Field order of the status: SIM unread, used and size, templates used, then phone unread,
    // used and size.
    if (r == NK_OK) *st = {s.SIMUnRead, s.SIMUsed, s.SIMSize, s.TemplatesUsed, s.PhoneUnRead, s.PhoneUsed, s.PhoneSize};
    return r;
}

int getNextSms(NkLink *link, NkMultiSms *sms, int start) {
    BEGIN(link);
    // The multi-part buffer is allocated on first use, kept in g for later calls and freed by
    // NkGammu_delete.
    if (!g->multi) g->multi = static_cast<GSM_MultiSMSMessage *>(malloc(sizeof(GSM_MultiSMSMessage)));
    if (!g->multi) return NK_ERR_MOREMEMORY;
    GSM_MultiSMSMessage *m = g->multi;
    // Cleared and set to default data on each call so nothing from the previous message carries
    // over.
    memset(m, 0, sizeof *m);
    for (int i = 0; i < GSM_MAX_MULTI_SMS; i++) GSM_SetDefaultSMSData(&m->SMS[i]);
    // The next message after the one read last (our first part's place).
    m->SMS[0].Location = start ? 0 : sms->sms[0].location;
    m->SMS[0].Folder = start ? 0 : sms->sms[0].folder;
    int r = NkGammu_call(g, GSM_GetNextSMS(g->s, m, start ? TRUE : FALSE));
    if (r == NK_OK) NkConv_fromGammuMultiSms(sms, m);
    return r;
}

int addSms(NkLink *link, NkSmsMsg *sms) {
    BEGIN(link);
    GSM_SMSMessage m;
    NkConv_toGammuSms(&m, sms);
    int r = NkGammu_call(g, GSM_AddSMS(g->s, &m));
    if (r != NK_OK) return r;
    sms->folder = m.Folder;
    // The dummy driver lists a message as folder x 10000 + n and finds it
    // by that number (in folder 0) to delete it.
    sms->location = g->dummy && m.Location < 10000 ? m.Folder * 10000 + m.Location : m.Location;
    return NK_OK;
}

int deleteSms(NkLink *link, NkSmsMsg *sms) {
    BEGIN(link);
    GSM_SMSMessage m;
    // Only folder and location are set on top of the default data.
    GSM_SetDefaultSMSData(&m);
    m.Folder = sms->folder;
    m.Location = sms->location;
    return NkGammu_call(g, GSM_DeleteSMS(g->s, &m));
}

int sendSms(NkLink *link, NkSmsMsg *sms) {
    BEGIN(link);
    GSM_SMSMessage m;
    NkConv_toGammuSms(&m, sms);
    return NkGammu_call(g, GSM_SendSMS(g->s, &m));
}

int setIncomingSms(NkLink *link, int enable) {
    BEGIN(link);
    return NkGammu_call(g, GSM_SetIncomingSMS(g->s, enable ? TRUE : FALSE));
}

// ---- tones and pictures

int getRingtone(NkLink *link, NkRingtone *tone, int phoneTone) {
    BEGIN(link);
    GSM_Ringtone *t = static_cast<GSM_Ringtone *>(calloc(1, sizeof(GSM_Ringtone)));
    if (!t) return NK_ERR_MOREMEMORY;
    t->Location = tone->location;
    // The tone is requested in note form, which the converter reads back.
    t->Format = RING_NOTETONE;
    int r = NkGammu_call(g, GSM_GetRingtone(g->s, t, phoneTone ? TRUE : FALSE));
    if (r == NK_OK) NkConv_fromGammuRingtone(tone, t);
    NkConv_freeGammuRingtone(t);
    free(t);
    return r;
}

int setRingtone(NkLink *link, NkRingtone *tone, int *maxLength) {
    BEGIN(link);
    GSM_Ringtone *t = static_cast<GSM_Ringtone *>(calloc(1, sizeof(GSM_Ringtone)));
    if (!t) return NK_ERR_MOREMEMORY;
    NkConv_toGammuRingtone(t, tone);
    int max = 0;
    int r = NkGammu_call(g, GSM_SetRingtone(g->s, t, &max));
    // The length is reported even when the call failed: 0 or whatever the driver left.
    if (maxLength) *maxLength = max;
    NkConv_freeGammuRingtone(t);
    free(t);
    return r;
}

int playTone(NkLink *link, int herz, int volume, int start) {
    BEGIN(link);
    return NkGammu_call(g, GSM_PlayTone(g->s, herz, (unsigned char)volume, start ? TRUE : FALSE));
}

// The second table's play slot stops whatever plays.
int stopTone(NkLink *link, int, int, int) {
    BEGIN(link);
    return NkGammu_call(g, GSM_PlayTone(g->s, 0, 0, FALSE));
}

int getBitmap(NkLink *link, NkBitmap *bmp) {
    BEGIN(link);
    GSM_Bitmap *b = static_cast<GSM_Bitmap *>(calloc(1, sizeof(GSM_Bitmap)));
    if (!b) return NK_ERR_MOREMEMORY;
    // The request is built from bmp before the call, and the answer written back over it only on
    // success.
    NkConv_toGammuBitmap(b, bmp);
    int r = NkGammu_call(g, GSM_GetBitmap(g->s, b));
    if (r == NK_OK) NkConv_fromGammuBitmap(bmp, b);
    free(b);
    return r;
}

int setBitmap(NkLink *link, NkBitmap *bmp) {
    BEGIN(link);
    GSM_Bitmap *b = static_cast<GSM_Bitmap *>(calloc(1, sizeof(GSM_Bitmap)));
    if (!b) return NK_ERR_MOREMEMORY;
    NkConv_toGammuBitmap(b, bmp);
    int r = NkGammu_call(g, GSM_SetBitmap(g->s, b));
    free(b);
    return r;
}

// ---- files: the tree keeps the id map

int getNextFileFolder(NkLink *link, NkFileRec *file, int start) {
    // File operations pass straight to NkTree once the link is held.
    BEGIN(link);
    return NkTree_next(g, file, start);
}
int getFilePart(NkLink *link, NkFileRec *file, int32_t *handle, int32_t *size) {
    BEGIN(link);
    return NkTree_getPart(g, file, handle, size);
}
int addFilePart(NkLink *link, NkFileRec *file, int32_t *pos, int32_t *handle) {
    BEGIN(link);
    return NkTree_addPart(g, file, pos, handle);
}
int getFileSystemStatus(NkLink *link, NkFsStatus *st) {
    BEGIN(link);
    GSM_FileSystemStatus s = {};
    int r = NkGammu_call(g, GSM_GetFileSystemStatus(g->s, &s));
    if (r == NK_OK) {
        st->free = (int32_t)s.Free;
        st->used = (int32_t)s.Used;
    }
    return r;
}
int deleteFile(NkLink *link, const char *idText) {
    BEGIN(link);
    return NkTree_delete(g, idText);
}
int addFolder(NkLink *link, NkFileRec *folder) {
    BEGIN(link);
    return NkTree_addFolder(g, folder);
}

// Two operation tables that differ in the macro's flag; both use stopTone.
const NkPhoneOps kOps = NK_PHONE_OPS_MAKE(false, stopTone);
const NkPhoneOps kOps2 = NK_PHONE_OPS_MAKE(true, stopTone);

} // namespace

const NkPhoneOps *NkGammu_ops(void) { return &kOps; }
const NkPhoneOps *NkGammu_ops2(void) { return &kOps2; }

// Every library call is counted so NkGammu_calls can report how many were made.
int NkGammu_call(NkGammu *g, GSM_Error e) {
    g->calls++;
    return NkConv_result(e);
}

int NkGammu_new(NkConnBlock *block, const NkGammuSetup *setup, NkGammu **out) {
    *out = nullptr;
    // calloc leaves open false, multi NULL and the call count 0.
    NkGammu *g = static_cast<NkGammu *>(calloc(1, sizeof(NkGammu)));
    if (!g) return NK_ERR_MOREMEMORY;
    g->block = block;
    g->itfId = -1;
    // -1 marks the capacity unknown until memoryStatus first fills it.
    g->memCapacity[1] = g->memCapacity[2] = -1;
    snprintf(g->identity, sizeof g->identity, "%s", setup->identity ? setup->identity : "");
    g->utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", (locale_t)0);
    g->s = GSM_AllocStateMachine();
    // On failure the partial object is deleted; block->core does not point to it yet, so the block
    // is left as it was.
    int r = g->s ? configure(g, setup) : NK_ERR_MOREMEMORY;
    if (r != NK_OK) {
        NkGammu_delete(g);
        return r;
    }
    // Both pointers are set so core() finds this object from the link.
    block->core = block->link.core = g;
    *out = g;
    return NK_OK;
}

int NkGammu_connect(NkGammu *g) {
    NkUtf8Scope utf8(g);
    int r = NkGammu_call(g, GSM_InitConnection(g->s, 1));
    if (r != NK_OK) return r;
    // Set before the reads below, so a failing model read returns with the connection still open,
    // to be ended by NkGammu_delete.
    g->open = true;
    GSM_SetIncomingSMSCallback(g->s, onIncomingSms, g->block);
    GSM_SetSendSMSStatusCallback(g->s, onSendStatus, g->block);
    NkLink &l = g->block->link;
    char text[GSM_MAX_INFO_LENGTH + 1] = "";
    if ((r = NkGammu_call(g, GSM_GetModel(g->s, text))) != NK_OK) return r;
    CsUtil_copyUtf8(text, l.modelInfo.model, sizeof l.modelInfo.model);
    text[0] = 0;
    r = NkGammu_call(g, GSM_GetProductCode(g->s, text));
    // A product code is optional: not supported and not implemented are tolerated, and the text
    // stays empty.
    if (r != NK_OK && r != NK_ERR_NOTSUPPORTED && r != NK_ERR_NOTIMPLEMENTED) return r;
    CsUtil_copyUtf8(text, l.productCode, sizeof l.productCode);
    CsUtil_copyUtf8(text, l.modelInfo.number, sizeof l.modelInfo.number);
    if (GSM_PhoneModel *m = GSM_GetModelInfo(g->s))
        NkConv_fromGammuFeatures(l.modelInfo.features, NK_MAX_FEATURES + 1, m->features);
    // Applied after the driver's values so a test identity overrides them.
    applyIdentity(g, g->identity);
    // Firmware and IMEI texts are read once here; failures leave them empty.
    char date[GSM_MAX_VERSION_DATE_LENGTH + 1] = "";
    double num = 0;
    text[0] = 0;
    if (NkGammu_call(g, GSM_GetFirmware(g->s, text, date, &num)) == NK_OK)
        CsUtil_copyUtf8(text, l.firmware, sizeof l.firmware);
    text[0] = 0;
    if (NkGammu_call(g, GSM_GetIMEI(g->s, text)) == NK_OK) CsUtil_copyUtf8(text, l.imei, sizeof l.imei);
    char masked[40];
    // Only the masked IMEI reaches the log.
    maskedImei(l.imei, masked, sizeof masked);
    Stdout_printf("NokiaCore: %s %s, firmware %s, IMEI %s\n", l.modelInfo.model, l.productCode, l.firmware, masked);
    return NK_OK;
}

void NkGammu_delete(NkGammu *g) {
    if (!g) return;
    if (g->s) {
        if (g->open) GSM_TerminateConnection(g->s);
        GSM_FreeStateMachine(g->s);
    }
    NkTree_free(g);
    free(g->multi);
    if (g->utf8) freelocale(g->utf8);
    // The block's pointers are cleared only while they still point to this core.
    if (g->block && g->block->core == g) g->block->core = g->block->link.core = nullptr;
    free(g);
}

void NkGammu_setItfId(NkGammu *g, int id) { g->itfId = id; }
int NkGammu_itfId(NkGammu *g) { return g->itfId; }

int NkGammu_disc(NkGammu *g) {
    if (!g->open) return NK_OK; // closed already: nothing to give back twice
    // Cleared before terminating, so even a failed terminate counts as closed and begin reopens
    // the link next time.
    g->open = false;
    return NkGammu_call(g, GSM_TerminateConnection(g->s));
}

int NkGammu_reopen(NkGammu *g) {
    if (g->open) return NK_OK;
    NkUtf8Scope utf8(g);
    int r = NkGammu_call(g, GSM_InitConnection(g->s, 1));
    if (r != NK_OK) {
        Stdout_printf("NokiaCore: reopening the link failed (%d)\n", r);
        return r;
    }
    g->open = true;
    return NK_OK;
}

// Open only when both our flag and the library agree.
bool NkGammu_isOpen(NkGammu *g) { return g->open && GSM_IsConnected(g->s); }

long NkGammu_calls(NkGammu *g) { return g->calls; }

int NkGammu_wait(NkLink *link) {
    BEGIN(link);
    g->calls++;
    // Counted by hand, since the result is not passed through NkGammu_call; incoming-message and
    // send-status callbacks run during this read.
    GSM_ReadDevice(g->s, FALSE); // the callbacks run inside
    return NK_OK;
}

int NkGammu_playNote(NkLink *link, const NkRingCommand *note, int first) {
    // A NULL note is refused before the link is taken.
    if (!note) return NK_ERR_UNKNOWN;
    BEGIN(link);
    NkRingtone *one = static_cast<NkRingtone *>(calloc(1, sizeof(NkRingtone)));
    GSM_Ringtone *t = static_cast<GSM_Ringtone *>(calloc(1, sizeof(GSM_Ringtone)));
    int r = NK_ERR_MOREMEMORY;
    // A one-note ringtone reuses the converter; only its first converted note is played, with
    // first passed on to the library.
    if (one && t) {
        one->count = 1;
        one->commands[0] = *note;
        NkConv_toGammuRingtone(t, one);
        r = NkGammu_call(g, PHONE_RTTLPlayOneNote(g->s, t->NoteTone.Commands[0].Note, first ? TRUE : FALSE));
        NkConv_freeGammuRingtone(t);
    }
    // Both are freed even when only one allocation succeeded; free ignores NULL.
    free(t);
    free(one);
    return r;
}
