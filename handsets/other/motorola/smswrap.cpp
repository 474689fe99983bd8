// SmsWrap: GsmAtBase's SMS object with two of its operations replaced.
// Stands on OthSms, the clock and the log.
#include "handsets/other/motorola/smswrap.h"

#include <stdlib.h>

#include "base/qelerr.h"
#include "base/qelvos.h"
#include "base/stdout.h"

namespace {

// The object's own operations reach it through the block's first word, which
// is the embedded OthSms: the wrapper around it starts at the same address.
SmsWrap *wrapOf(MsRecItf *itf) { return itf ? static_cast<SmsWrap *>(itf->impl) : nullptr; }

// The phone drops a message sent right after another; it needs a second.
int send(MsRecItf *itf, int unused, const MsSmsSubmit *rec) {
    SmsWrap *w = wrapOf(itf);
    int r = w->wrappedSend(itf, unused, rec);
    Stdout_printf("send message delay 1000ms...\n");
    QelVos_delay(SMSWRAP_SEND_PAUSE_MS);
    return r;
}

int setWorkStor(MsRecItf *itf, int stor) {
    SmsWrap *w = wrapOf(itf);
    if (stor == MS_STOR_ME && w->refuseStor2) return ERR_NOTSUPP;
    return w->wrappedSetWorkStor(itf, stor);
}

} // namespace

SmsWrap *SmsWrap_new(ItfMng *itfMng, AtTe *atTe, int refuseStor2) {
    SmsWrap *w = static_cast<SmsWrap *>(calloc(1, sizeof(SmsWrap)));
    if (!w) return nullptr;
    if (!OthSms_new(&w->sms, itfMng, atTe)) {
        free(w);
        return nullptr;
    }
    static_assert(offsetof(SmsWrap, sms) == 0, "the SMS object starts the wrapper");
    w->wrappedSend = w->sms.itf.send;
    w->wrappedSetWorkStor = w->sms.itf.setWorkStor;
    w->sms.itf.send = send;
    w->sms.itf.setWorkStor = setWorkStor;
    w->refuseStor2 = refuseStor2 ? 1 : 0;
    w->kind = SMSWRAP_MAGIC;
    return w;
}

void SmsWrap_delete(SmsWrap *w) {
    if (!w || w->kind != SMSWRAP_MAGIC) return;
    OthSms_delete(&w->sms);
    w->kind = 0;
    free(w);
}

MsRecItf *SmsWrap_toItf(SmsWrap *w) { return w && w->kind == SMSWRAP_MAGIC ? &w->sms.itf : nullptr; }
