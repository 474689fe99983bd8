// Folder-browsing and inbox clients: thin request builders over ObxClt.
// Stands on ObxClt, the header codec and the log.
#include "base/obex/obxfldclt.h"

#include <cstring>
#include <string>

#include "base/membuf.h"
#include "base/qelerr.h"
#include "base/stdout.h"

// The 16 bytes sent as the Target header value whenever a connect falls back to the Folder
// Browsing service; its sizeof supplies the target length.
const uint8_t OBX_FOLDER_BROWSING[16] = {0xF9, 0xEC, 0x7B, 0xC4, 0x95, 0x3C, 0x11, 0xD2,
                                         0x98, 0x4E, 0x52, 0x54, 0x00, 0xDC, 0x9E, 0x09};

namespace {
// Builds a one-header list holding target as a Target header and sends CONNECT with it; the list
// is freed on every path, and a failed header add returns ERR_SYSTEM without sending.
int connTarget(ObxClt *clt, const void *target, int len, int keepConnId) {
    // len + 8 leaves room for the header's identifier and length bytes in front of the target.
    SkBuf *hdrs = SkBuf_new(len + 8);
    if (!hdrs) return ERR_SYSTEM;
    int r = ObxHdr_add(hdrs, OBX_HI_TARGET, target, len) < 0 ? ERR_SYSTEM : ObxClt_connExt(clt, 0, hdrs, keepConnId);
    SkBuf_delete(hdrs);
    return r;
}
} // namespace

int ObxFldClt_connExt(ObxClt *clt, const void *target, int targetLen, int keepConnId) {
    // An open session is kept as it is: no CONNECT is sent, so a second connect with another
    // target changes nothing.
    if (ObxClt_isConnected(clt)) return 0;
    if (target && targetLen > 0) {
        int r = connTarget(clt, target, targetLen, keepConnId);
        // Success, or a link fault such as ERR_CLOSED, ends here; only a refusal by the server
        // leads to the second CONNECT with the standard target.
        if (r >= 0 || NetUtil_isFaultErr(r)) return r;
    }
    return connTarget(clt, OBX_FOLDER_BROWSING, sizeof OBX_FOLDER_BROWSING, keepConnId);
}

int ObxFldClt_conn(ObxClt *clt, const void *target, int targetLen) {
    // keepConnId 1 is the default for plain connects; connExt lets callers choose.
    return ObxFldClt_connExt(clt, target, targetLen, 1);
}

int ObxFldClt_disc(ObxClt *clt) { return ObxClt_disc(clt, nullptr); }

int ObxFldClt_cd(ObxClt *clt, const char *name, int create) {
    if (!name || !*name) return 0;
    Stdout_printf("cd %s\n", name);
    // The no-create flag is set unless create is nonzero, so "Music" with create 0 goes out with
    // flags 0x02.
    int keep = create ? 0 : OBX_SETPATH_NOCREATE;
    // The root is reached with an empty Name header, not by omitting Name.
    if (strcmp(name, "/") == 0 || strcmp(name, "\\") == 0) return ObxClt_setPath(clt, keep, "", nullptr);
    // ".." sends no Name at all; the back-up flag is combined with the no-create flag.
    if (strcmp(name, "..") == 0) return ObxClt_setPath(clt, keep | OBX_SETPATH_BACKUP, nullptr, nullptr);
    return ObxClt_setPath(clt, keep, name, nullptr);
}

int ObxFldClt_cds(ObxClt *clt, const char *path, int create) {
    if (!path) return 0;
    // Only the bare "/" goes to the root; "/a" drops its leading slash like any empty component
    // and enters "a" from the current folder.
    if (strcmp(path, "/") == 0) return ObxFldClt_cd(clt, "/", create);
    std::string p(path);
    if (!p.empty() && p.back() == '/') p.pop_back();
    size_t at = 0;
    // at <= size lets the last component, which has no slash after it, be read: "a//b" gives "a",
    // "", "b", and the empty one is skipped.
    while (at <= p.size()) {
        size_t slash = p.find('/', at);
        if (slash == std::string::npos) slash = p.size();
        std::string part = p.substr(at, slash - at);
        if (!part.empty()) {
            int r = ObxFldClt_cd(clt, part.c_str(), create);
            // The first refused component stops the walk, leaving the client inside the components
            // already entered.
            if (r < 0) return r;
        }
        at = slash + 1;
    }
    return 0;
}

int ObxFldClt_md(ObxClt *clt, const char *name) {
    if (!name || !*name) return ERR_ARG;
    Stdout_printf("md %s\n", name);
    int r = ObxClt_setPath(clt, 0, name, nullptr);
    // Backing up after a refused create would leave the caller one folder too high.
    if (r < 0) return r;
    // After a good create the server is inside the new folder; this steps back so the caller's
    // folder is unchanged.
    return ObxFldClt_cd(clt, "..", 0);
}

int ObxFldClt_rd(ObxClt *clt, const char *name) {
    if (!name || !*name) return ERR_ARG;
    Stdout_printf("rd %s\n", name);
    // A PUT carrying only a Name and no body asks the server to delete that object.
    return ObxClt_put(clt, 0, name, nullptr);
}

int ObxFldClt_dir(ObxClt *clt, const char *name, AbsFile *sink) {
    Stdout_printf("dir %s\n", name ? name : "current");
    int r = ObxClt_get(clt, OBX_TYPE_FOLDER_LISTING, name, sink);
    // The listing is echoed to the log only after a successful GET.
    if (r >= 0) Stdout_writeAbsFile(sink);
    return r;
}

int ObxIbxClt_conn(ObxClt *clt) { return ObxClt_conn(clt, 0, nullptr); }
int ObxIbxClt_disc(ObxClt *clt) { return ObxClt_disc(clt, nullptr); }
int ObxIbxClt_putBeg(ObxClt *clt, const char *name, int length) { return ObxClt_putBeg(clt, 0, name, length); }
int ObxIbxClt_putData(ObxClt *clt, const void *data, int len) { return ObxClt_putData(clt, data, len); }
int ObxIbxClt_putEnd(ObxClt *clt) { return ObxClt_putEnd(clt); }
int ObxIbxClt_pullCard(ObxClt *, AbsFile *) { return ERR_NOTIMPL; }
int ObxIbxClt_exchangeCard(ObxClt *, AbsFile *, AbsFile *) { return ERR_NOTIMPL; }
