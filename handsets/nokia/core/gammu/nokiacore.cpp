// The entry points of libNokiaCore.so: connecting a Nokia phone through the
// libgammu backend, and handing the link to OBEX and back. Stands on nkgammu, nkblock and the ini reader.
#include "handsets/nokia/core/nkcore.h"

#include <stdlib.h>
#include <string.h>

#include "base/strutil.h"
#include "handsets/nokia/core/gammu/nkgammu.h"
#include "handsets/nokia/core/nkblock.h"
#include "platform/inifile.h"
#include "platform/qel232.h"
#include "base/qelsys.h"
#include "base/stdout.h"

namespace {

// All settings are read from the [nokiacore] section of this file.
const char kIni[] = "ini\\set.ini";

// libgammu's connection per link type; [nokiacore] Connection overrides it.
struct LinkRow {
    int kind;
    const char *connection;
    bool port; // on the device of [ports] COMn
};
// A link kind with no row here, WIDCOMM among them, makes readSettings fail with ERR_ARG.
const LinkRow kLinkRows[] = {
    {NK_LINK_CABLE, "fbus", true},
    {NK_LINK_BTSERIAL, "phonetblue", true},
    {NK_LINK_IRDA, "irdaphonet", false},
};

// Returns the core only for a block whose self word points at itself. NkBlock_new sets that word
// and NkBlock_delete clears it, so any other pointer gives null.
NkGammu *coreOf(NkConnBlock *b) { return b && b->self == b ? static_cast<NkGammu *>(b->core) : nullptr; }

// Registered with ItfMng_reg as the callback run when the gammu core takes the link back; it
// reopens the phone link.
int onEnter(void *owner) {
    int r = NkGammu_reopen(static_cast<NkGammu *>(owner));
    return r == NK_OK ? 0 : NkResult_toErr(r);
}

struct Settings {
    char rc[512] = "", device[256] = "", connection[64] = "", debug[256] = "", identity[80] = "";
};

// A non-empty GammuConfig takes priority and skips both the link table and the port. Otherwise the
// link kind picks a row, whose connection is the default for [nokiacore] Connection.
int readSettings(const MsLinkCfg *cfg, int kind, Settings &s) {
    IniFile_getString("nokiacore", "GammuConfig", "", s.rc, sizeof s.rc, kIni);
    IniFile_getString("nokiacore", "DebugFile", "", s.debug, sizeof s.debug, kIni);
    IniFile_getString("nokiacore", "Identity", "", s.identity, sizeof s.identity, kIni);
    if (s.rc[0]) return 0; // a gammurc used as it is
    const LinkRow *row = nullptr;
    for (const LinkRow &l : kLinkRows)
        if (l.kind == kind) row = &l;
    if (!row) return ERR_ARG;
    if (row->port) {
        const char *port = cfg->port ? cfg->port : "";
        // The port text must start with "com", and the number after it must map to a device. For
        // example, "COM1" asks Qel232_portDevice for port 1.
        if (StrUtil_strincmp(port, "com", 3) != 0 || Qel232_portDevice(atoi(port + 3), s.device, sizeof s.device) < 0) {
            Stdout_printf("No port selected, sleep 3000ms, and return!!!");
            return ERR_ARG;
        }
    }
    IniFile_getString("nokiacore", "Connection", row->connection, s.connection, sizeof s.connection, kIni);
    return 0;
}

// The steps run in a fixed order: settings, NkGammu_new, registering with the block's interface
// manager, storing the returned slot id, then connecting. On any failure after NkGammu_new the
// caller's release frees the core.
int open(NkConnBlock *b, const MsLinkCfg *cfg, int kind) {
    Settings s;
    int r = readSettings(cfg, kind, s);
    if (r < 0) return r;
    NkGammuSetup setup = {s.rc, s.device, s.connection, s.debug, s.identity};
    NkGammu *g = nullptr;
    int nk = NkGammu_new(b, &setup, &g);
    if (nk != NK_OK) return NkResult_toErr(nk);
    r = ItfMng_reg(b->itfMng, g, onEnter, nullptr);
    if (r < 0) return r;
    NkGammu_setItfId(g, r);
    nk = NkGammu_connect(g);
    return nk == NK_OK ? 0 : NkResult_toErr(nk);
}

void release(NkConnBlock *b) {
    // The core is freed before the block, because coreOf reads the block's self word.
    NkGammu_delete(coreOf(b));
    NkBlock_delete(b);
}

} // namespace

QEL_BEGIN_DECLS

int MsMng_connect(MsMng **out, const MsLinkCfg *cfg, MsId *id) {
    // Every connect starts the base library; the failure path below and MsMng_disconnect each end
    // it with Bedrock_cleanup.
    Bedrock_init();
    if (out) *out = nullptr;
    Stdout_printf("MsMng_connect beg...\n");
    // A null cfg or an unknown type both give ERR_ARG, which skips making a block.
    int kind = cfg ? NkBlock_linkKind(cfg->type) : ERR_ARG;
    // A WIDCOMM link is refused with its notice; any other error code passes through unchanged.
    int r = kind == NK_LINK_WIDCOMM ? NkBlock_widcommMissing() : kind;
    NkConnBlock *b = nullptr;
    if (r >= 0) {
        b = NkBlock_new(NkGammu_ops(), NkGammu_ops2(), NkBlock_linkText(kind));
        r = b ? open(b, cfg, kind) : ERR_NOMEM;
    }
    if (r < 0) {
        if (b) release(b);
        Bedrock_cleanup(); // a failed connect gives back its start of the base library
        Stdout_printf("MsMng_connect ERR_END (%d)\n", r);
        return r;
    }
    if (id) NkBlock_identity(b, id);
    if (out) *out = reinterpret_cast<MsMng *>(b);
    Stdout_printf("MsMng_connect OK_END\n");
    return 0;
}

int MsMng_disconnect(MsMng *mng) {
    Stdout_printf("MsMng_disconnect BEG...\n");
    NkConnBlock *b = reinterpret_cast<NkConnBlock *>(mng);
    // A block that coreOf does not recognise is left untouched and the call still reports success.
    if (!coreOf(b)) return 0;
    release(b);
    Bedrock_cleanup();
    Stdout_printf("MsMng_disconnect END\n");
    return 0;
}

int MsMng_isConnected(MsMng *mng) {
    Stdout_printf("MsMng_isConnected BEG...\n");
    NkConnBlock *b = reinterpret_cast<NkConnBlock *>(mng);
    NkGammu *g = coreOf(b);
    // Taking the link first makes an OBEX user leave it.
    int r = g ? ItfMng_exec(b->itfMng, NkGammu_itfId(g)) : ERR_ARG;
    // A failed ItfMng_exec is reported as not connected (0), not as an error code.
    if (r < 0) {
        Stdout_printf("ItfMng_exec() fail (ret=%d)...\n", r);
        return 0;
    }
    if (NkGammu_isOpen(g)) {
        Stdout_printf("MsMng_isConnected END (link alived)\n");
        return 1;
    }
    Stdout_printf("MsMng_isConnected END (link disconnected)\n");
    return 0;
}

int NokiaCore_disc(NkConnBlock *block) {
    NkGammu *g = coreOf(block);
    if (!g) return ERR_ARG;
    int r = NkGammu_disc(g);
    return r == NK_OK ? 0 : NkResult_toErr(r);
}

int NokiaCore_conn(NkConnBlock *block) {
    NkGammu *g = coreOf(block);
    if (!g) return ERR_ARG;
    int r = NkGammu_reopen(g);
    return r == NK_OK ? 0 : NkResult_toErr(r);
}

// The second argument is ignored.
int NkUtil_wait(NkLink *link, int) { return link ? NkGammu_wait(link) : NK_ERR_UNKNOWN; }

int NkTone_play(NkLink *link, const NkRingCommand *note, int first) {
    return link ? NkGammu_playNote(link, note, first) : NK_ERR_UNKNOWN;
}

QEL_END_DECLS
