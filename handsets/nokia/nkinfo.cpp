// The Nokia plug-ins' phone information (interface 15) in the block's
// information record, over NokiaCore's identity, clock and status reads. Stands on nkutil.h.
#include "handsets/nokia/nkinfo.h"

#include <string.h>

#include "base/strutil.h"

namespace {

// The checks every slot starts with: a live plug-in behind the record, a buffer, room.
int check(MsInfo *itf, const void *buf, int len, NkPlugState **st) {
    *st = NkUtil_stateOf(itf);
    // A missing plug-in state and a null buffer both give ERR_NOTOPEN. A length below 1 gives
    // ERR_ARG, and no phone call is made in either case.
    if (!*st || !buf) return ERR_NOTOPEN;
    return len < 1 ? ERR_ARG : 0;
}

int copyText(const char *text, char *buf, int len) {
    // snprintf cuts the text to len - 1 characters and always ends it with a terminator. The
    // return is the length copied, not the source's length: "Nokia" with len 3 gives "No" and
    // returns 2.
    snprintf(buf, (size_t)len, "%s", text);
    return (int)strlen(buf);
}

int getMan(MsInfo *itf, char *buf, int len) {
    NkPlugState *st;
    if (int r = check(itf, buf, len, &st); r < 0) return r;
    return copyText("Nokia", buf, len);
}

// getModel does its own checks. modelId is required, while model is optional: with no model
// buffer, or no row matching the code, model is left untouched and the result is 0.
int getModel(MsInfo *itf, char *model, int len, char *modelId, int idLen) {
    NkPlugState *st = NkUtil_stateOf(itf);
    if (!st) return ERR_NOTOPEN;
    if (!modelId || idLen < 1) return ERR_ARG;
    const char *code = st->block->link.productCode;
    copyText(code, modelId, idLen);
    const NkVariant *v = st->variant;
    // A row matches when its modelId equals the product code; in the tests NHL-4 in the Nokia6510
    // table gives "7210". A row with a null modelId is passed over.
    for (int i = 0; model && len > 0 && i < v->rowCount; i++)
        if (v->rows[i].modelId && strcmp(v->rows[i].modelId, code) == 0) return copyText(v->rows[i].model, model, len);
    return 0;
}

int getVer(MsInfo *itf, char *buf, int len) {
    NkPlugState *st;
    if (int r = check(itf, buf, len, &st); r < 0) return r;
    char hw[32] = "";
    int r = NkPhone_getHardware(st->block, hw);
    if (r != NK_OK) return NkUtil_map(st->block, r);
    // The core fills a fixed 32-byte buffer, so the last byte is forced to a terminator before the
    // text is copied.
    hw[sizeof hw - 1] = 0;
    return copyText(hw, buf, len);
}

int getSwVer(MsInfo *itf, char *buf, int len) {
    NkPlugState *st;
    if (int r = check(itf, buf, len, &st); r < 0) return r;
    // The firmware read fills the block's link.firmware text, and only then is it copied out. The
    // IMEI read below works the same way.
    int r = NkPhone_getFirmware(st->block);
    if (r != NK_OK) return NkUtil_map(st->block, r);
    return copyText(st->block->link.firmware, buf, len);
}

int getImei(MsInfo *itf, char *buf, int len) {
    NkPlugState *st;
    if (int r = check(itf, buf, len, &st); r < 0) return r;
    int r = NkPhone_getImei(st->block);
    if (r != NK_OK) return NkUtil_map(st->block, r);
    return copyText(st->block->link.imei, buf, len);
}

// Used for three of the text slots. It still runs the argument checks, so bad arguments give
// ERR_NOTOPEN or ERR_ARG before ERR_NOTSUPP.
int refuse(MsInfo *itf, char *buf, int len) {
    NkPlugState *st;
    if (int r = check(itf, buf, len, &st); r < 0) return r;
    return ERR_NOTSUPP;
}

int getNetType(MsInfo *itf, char *buf, int len) {
    NkPlugState *st;
    if (int r = check(itf, buf, len, &st); r < 0) return r;
    return copyText("GSM", buf, len);
}

int getBattery(MsInfo *itf, int *value) {
    NkPlugState *st;
    // A length of 1 is passed so that only the state and null-pointer checks apply.
    if (int r = check(itf, value, 1, &st); r < 0) return r;
    NkBatteryCharge c = {};
    int r = NkPhone_getBatteryCharge(st->block, &c);
    if (r != NK_OK) return NkUtil_map(st->block, r);
    *value = c.percent;
    return 0;
}

int getSignal(MsInfo *itf, int *value) {
    NkPlugState *st;
    if (int r = check(itf, value, 1, &st); r < 0) return r;
    NkSignalQuality q = {};
    int r = NkPhone_getSignalQuality(st->block, &q);
    if (r != NK_OK) return NkUtil_map(st->block, r);
    *value = q.percent;
    return 0;
}

int getClock(MsInfo *itf, MsClock *clock) {
    NkPlugState *st;
    if (int r = check(itf, clock, 1, &st); r < 0) return r;
    NkDateTime t = {};
    int r = NkPhone_getDateTime(st->block, &t);
    if (r != NK_OK) return NkUtil_map(st->block, r);
    *clock = MsClock{t.year, t.month, t.day, t.hour, t.minute, t.second, t.zone};
    return 0;
}

int setClock(MsInfo *itf, const MsClock *c) {
    NkPlugState *st;
    if (int r = check(itf, c, 1, &st); r < 0) return r;
    // NkDateTime is listed zone first and year last, the reverse of MsClock, and this brace order
    // depends on that layout.
    NkDateTime t = {c->zone, c->second, c->minute, c->hour, c->day, c->month, c->year};
    int r = NkPhone_setDateTime(st->block, &t);
    return r == NK_OK ? 0 : NkUtil_map(st->block, r);
}

// The entries follow MsInfo's slot order. The first slot is null here and is set to the block when
// the table is attached.
const MsInfo kInfo = {nullptr, getMan,     getModel,   getVer,    getSwVer, getImei,  refuse,
                      refuse,  refuse,     getNetType, getBattery, getSignal, getClock, setClock};

} // namespace

void NkInfo_attach(NkPlugState *st) {
    // The whole record is overwritten with the table, so impl has to be set after the copy.
    MsInfo *itf = reinterpret_cast<MsInfo *>(&st->block->info);
    *itf = kInfo;
    itf->impl = st->block;
}
