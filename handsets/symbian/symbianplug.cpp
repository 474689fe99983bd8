// SymbianPlug: the plug-in for Symbian phones running the phone-side agent, as a
// plug-in kit description: AT objects for information, SMS and phonebook, OBEX
// over the agent's packet link for the vCard phonebook, the IrMC sync client and the file folder. Stands on
// the plug-in kit, GsmAtBase's objects, TcomLink, the IrMC phonebook and sync client and the OBEX folder terminal.
#include <string.h>

#include "base/obex/obxclt.h"
#include "base/qelerr.h"
#include "base/stdout.h"
#include "gsmat/othinfo.h"
#include "gsmat/othpb.h"
#include "gsmat/othsms.h"
#include "handsets/symbian/tcomlink.h"
#include "msoth/kit/plugkit.h"
#include "msoth/mcsyncclt.h"
#include "msoth/mcvcf.h"
#include "msoth/msdefs.h"
#include "msoth/obex/obxfldte.h"

namespace {

enum {
    PLUGINST_MAGIC = 0x53796D62, // "Symb"
    OBX_PKT = 200,               // packet size each way over the agent's link
    REN_PARAMS = 1024,           // the rename command's application parameters
    REN_PATH_MAX = 255,          // a triplet's one-byte length
    CARD_CAPACITY = 1000,        // phonebook size assumed until the phone's information says
    CARD_FIELD_ROWS = 30
};

const MsModelRow kRows[] = {{"Korvane", "Symbian", nullptr}};

struct PlugInst {
    PlugKitInst kit;
    OthInfo *info;
    OthSms *sms;
    OthPb *pb;
    Sock *link;
    McVcf *card;
    McSyncClt *sync;
    ObxFldTe *fld;
};

PlugInst *inst(PlugKitInst *k) { return reinterpret_cast<PlugInst *>(k); }

int putTriplet(uint8_t *buf, int at, int tag, const char *text) {
    int n = (int)strlen(text);
    buf[at] = (uint8_t)tag;
    buf[at + 1] = (uint8_t)n;
    memcpy(buf + at + 2, text, n);
    return at + 2 + n;
}

// The agent renames through a PUT whose only header (besides the Connection
// Id) is the command in application parameters: 0x21 "ren", 0x22 from, 0x22 to.
int renHook(ObxClt *obx, const char *from, const char *to) {
    Stdout_printf("from=\"%s\"; to=\"%s\"\n", from, to);
    // A longer path would be cut by its one-byte length and name another file.
    if (strlen(from) > REN_PATH_MAX || strlen(to) > REN_PATH_MAX) return ERR_ARG;
    uint8_t params[REN_PARAMS];
    int len = putTriplet(params, 0, OBX_AP_CMD, "ren");
    len = putTriplet(params, len, OBX_AP_CMDARG, from);
    len = putTriplet(params, len, OBX_AP_CMDARG, to);
    Stdout_printf("total: %d\n", len);
    int r = ObxClt_txReqBeg(obx, OBX_OP_PUT);
    if (r >= 0) r = ObxClt_txReqHdr(obx, OBX_HI_APPPAR, params, len);
    if (r >= 0) r = ObxClt_txReqEnd(obx);
    if (r >= 0) r = ObxClt_rxRspWhole(obx);
    return r < 0 ? r : 0;
}

void tearDown(PlugKitInst *k) {
    PlugInst *p = inst(k);
    if (p->fld) ObxFldTe_delete(p->fld);
    if (p->sync) McSyncClt_delete(p->sync);
    if (p->card) McVcf_delete(p->card);
    if (p->pb) OthPb_delete(p->pb);
    if (p->sms) OthSms_delete(p->sms);
    if (p->info) OthInfo_delete(p->info);
    if (p->link) p->link->del(p->link);
}

int build(PlugKitInst *k) {
    PlugInst *p = inst(k);
    MsMng *conn = k->conn;
    AtTe *te = conn->atTe;
    p->info = OthInfo_new(nullptr, conn->itfMng, te);
    p->sms = OthSms_new(nullptr, conn->itfMng, te);
    p->pb = OthPb_new(nullptr, conn->itfMng, te);
    p->link = TcomLink_new(te);
    if (!p->info || !p->sms || !p->pb || !p->link) return ERR_NOMEM;
    p->card = McVcf_new(nullptr, conn->itfMng, p->link, CARD_CAPACITY, CARD_FIELD_ROWS, 0);
    if (!p->card) return ERR_NOMEM;
    p->sync = McSyncClt_new(nullptr, conn->itfMng, p->link, 0, OBX_PKT, OBX_PKT);
    if (!p->sync) return ERR_NOMEM;
    p->fld = ObxFldTe_new(nullptr, conn->itfMng, p->link, 0, OBX_PKT, OBX_PKT, nullptr, 0, 1);
    if (!p->fld) return ERR_NOMEM;
    ObxFldTe_setRen(p->fld, renHook);
    return 0;
}

void logImei(void *itf, void **) { Stdout_printf("getImei addr2: %p\n", (void *)static_cast<MsInfo *>(itf)->getImei); }

const PlugKitItf kItfs[] = {
    {MSITF_SMS, [](PlugKitInst *k) -> void * { return &inst(k)->sms->itf; }},
    {MSITF_PB, [](PlugKitInst *k) -> void * { return &inst(k)->pb->itf; }},
    {MSITF_CARD, [](PlugKitInst *k) -> void * { return McVcf_toMsCard(inst(k)->card); }},
    {MSITF_INFO, [](PlugKitInst *k) -> void * { return &inst(k)->info->info; }, 0, logImei},
    {MSITF_FLD, [](PlugKitInst *k) -> void * { return ObxFldTe_toMsFld(inst(k)->fld); }},
    {MSITF_SYNCCLT, [](PlugKitInst *k) -> void * { return McSyncClt_toSyncClt(inst(k)->sync); }},
};

const PlugKitDesc kDesc = {
    "Other",
    kRows,
    sizeof kRows / sizeof kRows[0],
    nullptr,
    {1, 0, 0},
    "MsPlug_init BEG...\n",
    PLUGINST_MAGIC,
    sizeof(PlugInst),
    PLUGKIT_NEEDS_AT,
    PLUGKIT_AGAIN_REFUSE,
    build,
    tearDown,
    nullptr,
    kItfs,
    sizeof kItfs / sizeof kItfs[0],
    ERR_NOTSUPP,
    nullptr,
};

} // namespace

PLUGKIT_ENTRY_POINTS(&kDesc)
