// The connection entry points of GsmAtBase: open the configured phone link, put
// an AT terminal on it, identify the phone and hand out the connection object.
// Stands on the links, AtTe, GmcTe and ItfMng.
#include "gsmat/msmng.h"

#include <stdlib.h>
#include <string.h>

#include "base/at/atte.h"
#include "base/at/gdcte.h"
#include "base/obex/mcclt.h"
#include "base/qelerr.h"
#include "base/strutil.h"
#include "gsmat/gmcte.h"
#include "msoth/mcmsinfo.h"
#include "platform/qel232.h"
#include "platform/qelirda.h"
#include "base/qelsys.h"
#include "base/qelvos.h"
#include "base/stdout.h"

namespace {

const MsLinkInfo kLinks[] = {
    {"Bluetooth(Serial Port)", "any", ""},
    {"IrDA", "", ""},
    {"Cable", "any", "115200, 57600,38400,19200,9600"},
};

enum LinkKind { LINK_CABLE, LINK_BTSERIAL, LINK_IRDA, LINK_WIDCOMM };

struct KindRow {
    const char *name;
    LinkKind kind;
};

const KindRow kKinds[] = {
    {"Cable", LINK_CABLE},
    {"Bluetooth(Serial Port)", LINK_BTSERIAL},
    {"IrDA", LINK_IRDA},
    {"Bluetooth(WIDCOMM)", LINK_WIDCOMM},
};

Sock *realSerial(void *, int port, int baud) { return Qel232_toSock(Qel232_new(port, baud, 2048, 2048)); }
Sock *realIrda(void *, int baud) { return QelIrda_toSock(QelIrda_new(baud, 2048, 2048)); }
Sock *realTtp(void *, int baud) { return QelTtp_toSock(QelTtp_new(baud, 2048, 2048)); }

// Linux drivers never offer an infrared adapter as a serial port, and serial
// devices need no settling pause: the connection behaves as on the systems
// where both are devices of their own.
void realOsVersion(void *, int *major, int *minor) {
    *major = 5;
    *minor = 1;
}

const MsMngLinkFactory kRealLinks = {realSerial, realIrda, realTtp, realOsVersion, nullptr};
MsMngLinkFactory gLinks = kRealLinks;

// The Bluetooth adapter library of the WIDCOMM stack: Linux has no such stack.
bool gWidcommNoticeShown = false;

int loadWidcomm() {
    Stdout_printf("WidBtDll(%d): detected WIDCOMM not installed\n", 53);
    if (!gWidcommNoticeShown) {
        gWidcommNoticeShown = true;
        Stdout_printf("Bluetooth: %s\n", "Please install Bluetooth dongle driver first!  ");
    }
    return ERR_REFUSED;
}

void osVersion(int *major, int *minor) {
    *major = 0;
    *minor = 0;
    gLinks.osVersion(gLinks.ctx, major, minor);
    Stdout_printf("OS ver: %d, %d\n", *major, *minor);
}

void onRing(void *owner, const char *line) { Stdout_printf("Incoming call detected (%s)\n", line); }

// Cuts a model answer to the value of MODEL="name" when it holds one.
void cutModel(char *buf) {
    const char *m = StrUtil_stristr(buf, "MODEL=");
    if (!m || m[6] != '"') return;
    const char *start = m + 7;
    const char *end = strchr(start, '"');
    size_t n = end ? (size_t)(end - start) : strlen(start);
    memmove(buf, start, n);
    buf[n] = 0;
}

int identifyModel(AtTe *te, char *model, char *second, int size) {
    model[0] = second[0] = 0;
    int r = GdcTe_getModel(te, model, size);
    if (r < 0 && NetUtil_isFaultErr(r)) return r;
    if (r >= 0)
        cutModel(model);
    else
        model[0] = 0;
    char *next = r >= 0 ? second : model;
    r = GmcTe_getModel(te, next, size);
    if (r < 0 && NetUtil_isFaultErr(r)) return r;
    if (r >= 0) cutModel(next);
    if (!model[0] && !second[0]) {
        r = AtTe_getAnyTrim(te, "I", nullptr, nullptr, model, size, 0);
        if (r < 0 && NetUtil_isFaultErr(r)) return r;
        if (r < 0) model[0] = 0;
        memcpy(second, model, size);
    }
    return 0;
}

int identify(MsMng *mng) {
    memset(&mng->msId, 0, sizeof mng->msId);
    char man[80] = "";
    int r = GmcTe_getMan(mng->atTe, man, sizeof man);
    if (r < 0 && !NetUtil_isFaultErr(r)) r = GmcTe_getMan(mng->atTe, man, sizeof man);
    if (r < 0 && NetUtil_isFaultErr(r)) return r;
    if (r < 0) man[0] = 0;
    if (StrUtil_stristr(man, "Motorola")) strcpy(man, "Motorola");
    MsId_setField(mng->msId.man, man);
    char model[80], second[80];
    r = identifyModel(mng->atTe, model, second, sizeof model);
    if (r < 0) return r;
    MsId_setField(mng->msId.model, model);
    MsId_setField(mng->msId.modelId, second);
    Stdout_printf("%s,%s\n", model, second);
    return 0;
}

LinkKind *kindOf(const char *type, LinkKind *out) {
    for (const KindRow &row : kKinds) {
        if (type && StrUtil_stricmp(type, row.name) == 0) {
            *out = row.kind;
            return out;
        }
    }
    return nullptr;
}

int openSerial(MsMng *mng, const MsLinkCfg *cfg, LinkKind kind) {
    const char *port = cfg->port ? cfg->port : "";
    if (StrUtil_strincmp(port, "com", 3) != 0) {
        Stdout_printf("No port selected, sleep 3000ms, and return!!!");
        QelVos_delay(3000);
        return ERR_ARG;
    }
    int n = atoi(port + 3);
    int rate = kind == LINK_BTSERIAL ? 115200 : atoi(cfg->baud ? cfg->baud : "");
    mng->sock = gLinks.serial(gLinks.ctx, n, rate);
    if (!mng->sock) return ERR_NOMEM;
    int r = mng->sock->connect(mng->sock, 0, 0, 0);
    if (r < 0) return r;
    mng->atTe = AtTe_new(mng->sock);
    if (!mng->atTe) return ERR_NOMEM;
    int major, minor;
    osVersion(&major, &minor);
    if (major < 5 && StrUtil_stricmp(port, "COM4") == 0) QelVos_delay(2000);
    return 0;
}

// The serial number is the phone's identity: the log shows only its end.
void maskSerial(const char *serial, char *out, size_t size) {
    size_t n = strlen(serial), keep = n > 4 ? 4 : 0, i = 0;
    for (; i < n && i + 1 < size; ++i) out[i] = i + keep < n ? '*' : serial[i];
    out[i] = 0;
}

// A phone that offers only its IrMC service over TinyTP: identified by its
// device information through a client used for that alone.
int openIrmc(MsMng *mng) {
    McClt *clt = McClt_new(mng->sock, 208, 208);
    if (!clt) return ERR_NOMEM;
    McDevInfo dev;
    int r = McClt_conn(clt);
    if (r >= 0) r = McClt_getDevInfo(clt, &dev);
    McClt_disc(clt);
    McClt_delete(clt);
    if (r < 0) return r;
    memset(&mng->msId, 0, sizeof mng->msId);
    MsId_setField(mng->msId.man, dev.manufacturer);
    MsId_setField(mng->msId.model, dev.model);
    char serial[sizeof dev.serial];
    maskSerial(dev.serial, serial, sizeof serial);
    Stdout_printf("!!!Man-%s; Model-%s; Imei-%s\n", dev.manufacturer, dev.model, serial);
    mng->irmcMode = 1;
    mng->mcMsInfo = McMsInfo_new(nullptr, mng->itfMng, mng->sock, 1);
    return mng->mcMsInfo ? 0 : ERR_NOMEM;
}

// The IrDA AT link, or the IrMC fallback over TinyTP when it fails for
// another reason than a missing device.
int openIrda(MsMng *mng, const MsLinkCfg *cfg) {
    int rate = atoi(cfg->baud ? cfg->baud : "");
    mng->sock = gLinks.irda(gLinks.ctx, rate);
    if (!mng->sock) return ERR_NOMEM;
    int r = mng->sock->connect(mng->sock, 0, 0, 0);
    if (r >= 0) {
        mng->atTe = AtTe_new(mng->sock);
        if (!mng->atTe) return ERR_NOMEM;
        mng->irdaLink = 1;
        return 0;
    }
    if (r == ERR_NOTFOUND) return r;
    mng->sock->disconnect(mng->sock);
    mng->sock->del(mng->sock);
    mng->sock = gLinks.ttp(gLinks.ctx, rate);
    if (!mng->sock) return ERR_NOMEM;
    r = mng->sock->connect(mng->sock, 0, 0, 0);
    if (r < 0) return r;
    return openIrmc(mng);
}

int openLink(MsMng *mng, const MsLinkCfg *cfg) {
    LinkKind kind;
    if (!kindOf(cfg->type, &kind)) return ERR_ARG;
    switch (kind) {
    case LINK_WIDCOMM: return loadWidcomm();
    case LINK_CABLE:
    case LINK_BTSERIAL: return openSerial(mng, cfg, kind);
    case LINK_IRDA: return openIrda(mng, cfg);
    }
    return ERR_ARG;
}

// Brings the phone into a known state and identifies it.
int setUp(MsMng *mng) {
    if (!MsMng_isConnected(mng)) return ERR_LINKLOST;
    int errNo = 0;
    int r = AtTe_setAny(mng->atTe, "+CNMI=0,0,0,0,1", "+CMS", &errNo);
    if (r < 0 && NetUtil_isFaultErr(r)) return r;
    if (!MsMng_isConnected(mng) && !MsMng_isConnected(mng)) return ERR_LINKLOST;
    r = AtTe_setEcho(mng->atTe, 1);
    if (r < 0 && NetUtil_isFaultErr(r)) return r;
    return identify(mng);
}

void release(MsMng *mng) {
    if (mng->mcMsInfo) McMsInfo_delete(mng->mcMsInfo);
    if (mng->atTe) AtTe_delete(mng->atTe);
    if (mng->sock) {
        mng->sock->disconnect(mng->sock);
        mng->sock->del(mng->sock);
    }
    if (mng->itfMng) ItfMng_delete(mng->itfMng);
    mng->magic = 0;
    free(mng);
}

} // namespace

QEL_BEGIN_DECLS

int MsMng_getSupp(const char **category, const MsLinkInfo **links) {
    if (category) *category = "Other";
    if (links) *links = kLinks;
    return 3;
}

int MsMng_getVer(int *major, int *minor, int *build) {
    if (major) *major = 1;
    if (minor) *minor = 2;
    if (build) *build = 0;
    return 0;
}

int MsMng_connect(MsMng **out, const MsLinkCfg *cfg, MsId *id) {
    Bedrock_init();
    if (out) *out = nullptr;
    if (!cfg) {
        Bedrock_cleanup();
        return ERR_ARG;
    }
    MsLinkCfg link = *cfg;
    if (link.type && StrUtil_stricmp(link.type, "IrDA") == 0) {
        int major, minor;
        osVersion(&major, &minor);
        if (major < 5) {
            // Such systems offer the infrared adapter as serial port 4.
            link.type = "Cable";
            link.port = "COM4";
            link.baud = "19200";
        }
    }
    Stdout_printf("MsMng_connect beg...\n");
    MsMng *mng = static_cast<MsMng *>(calloc(1, sizeof(MsMng)));
    if (!mng) {
        Bedrock_cleanup();
        return ERR_NOMEM;
    }
    mng->magic = MSMNG_MAGIC;
    mng->own = 1;
    mng->itfMng = ItfMng_new(12);
    int r = mng->itfMng ? ItfMng_reg(mng->itfMng, mng, nullptr, nullptr) : ERR_NOMEM;
    if (r >= 0) {
        mng->itfId = r;
        r = openLink(mng, &link);
    }
    // Whoever resets the phone, the objects on the link set their state again.
    if (r >= 0 && mng->atTe) AtTe_setItfMng(mng->atTe, mng->itfMng);
    // In IrMC mode the phone was identified from its device information; it
    // takes no AT commands.
    if (r >= 0 && !mng->irmcMode) r = setUp(mng);
    if (r < 0) {
        release(mng);
        // A failed connect gives back its start of the base library too.
        Bedrock_cleanup();
        Stdout_printf("MsMng_connect ERR_END (%d)\n", r);
        return r;
    }
    if (id) memcpy(id, &mng->msId, sizeof *id);
    if (!mng->irmcMode) AtTe_regCeEventHandle(mng->atTe, "RING", mng, onRing);
    if (out) *out = mng;
    Stdout_printf("MsMng_connect OK_END\n");
    return 0;
}

int MsMng_disconnect(MsMng *mng) {
    Stdout_printf("MsMng_disconnect BEG...\n");
    if (!mng) return 0;
    if (mng->atTe) {
        AtTe_unregCeEventHandle(mng->atTe, "RING");
        AtTe_delete(mng->atTe);
        mng->atTe = nullptr;
    }
    if (mng->mcMsInfo) {
        McMsInfo_delete(mng->mcMsInfo);
        mng->mcMsInfo = nullptr;
    }
    if (mng->sock) {
        mng->sock->disconnect(mng->sock);
        mng->sock->del(mng->sock);
        mng->sock = nullptr;
    }
    Bedrock_cleanup();
    if (mng->itfMng) ItfMng_delete(mng->itfMng);
    mng->magic = 0;
    free(mng);
    Stdout_printf("MsMng_disconnect END\n");
    return 0;
}

int MsMng_isConnected(MsMng *mng) {
    Stdout_printf("MsMng_isConnected BEG...\n");
    if (!mng) return 0;
    int r = ItfMng_exec(mng->itfMng, mng->itfId);
    if (r < 0) {
        Stdout_printf("ItfMng_exec() fail (ret=%d)...\n", r);
        return 0;
    }
    // IrMC mode refreshes the IrMC device information instead of an AT probe.
    if (mng->irmcMode)
        r = McMsInfo_getAll(mng->mcMsInfo, 1);
    else
        r = mng->atTe ? AtTe_testLink(mng->atTe, 1000, 3) : ERR_NOTSUPP;
    if (r == 0) {
        Stdout_printf("MsMng_isConnected END (link alived)\n");
        return 1;
    }
    Stdout_printf("MsMng_isConnected END (link disconnected)\n");
    return 0;
}

void MsMng_setLinkFactory(const MsMngLinkFactory *factory) {
    gLinks = factory ? *factory : kRealLinks;
    if (!gLinks.serial) gLinks.serial = realSerial;
    if (!gLinks.irda) gLinks.irda = realIrda;
    if (!gLinks.ttp) gLinks.ttp = realTtp;
    if (!gLinks.osVersion) gLinks.osVersion = realOsVersion;
}

QEL_END_DECLS
