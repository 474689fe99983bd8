// MsFld over a local directory: current directory as a list of components
// under the root, listings from readdir, files through stdio.
// Stands on POSIX files and the MsFld contract.
#include "linkkeeper/testing/dirfld.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "base/qelerr.h"

struct DirFld {
    // impl is set to the DirFld itself, which is how self() gets from the MsFld back to this
    // record.
    MsFld itf;
    std::string root;
    int freeBytes = 0;
    // Path components below root; an empty vector is the root itself.
    std::vector<std::string> cwd;
    // A snapshot taken by listBeg, which listNext walks through with next.
    std::vector<MsFldItem> listing;
    size_t next = 0;
    // One download at a time: a new getFileBeg closes the previous file, and readFile closes it at
    // end of file.
    FILE *in = nullptr;
    bool paced = false; // the file being read comes a piece every kPaceUs
    // One upload at a time, opened by putFileBeg and closed by putFileEnd or the next putFileBeg.
    FILE *out = nullptr;
};

namespace {

DirFld *self(MsFld *f) { return static_cast<DirFld *>(f->impl); }

// Rejects null, empty, "." and ".." and anything with a slash or backslash, so a name can never
// leave the current directory.
bool plain(const char *name) {
    return name && *name && strcmp(name, ".") && strcmp(name, "..") && !strchr(name, '/') && !strchr(name, '\\');
}

bool fault(const char *name) { return name && !strcmp(name, "linkfault"); }

// A file whose name starts with "paced" comes as over a slow line: each
// read after this pause.
const useconds_t kPaceUs = 20000;

// A phone busy with a long transfer, for as long as the test wants: "hold"
// marks its start with the file "hold.taken" and lasts until "hold.go"
// appears (30 s at most).
void holdWhileAsked(const DirFld *d, const char *name) {
    if (!name || strcmp(name, "hold") != 0) return;
    std::string go = d->root + "/hold.go";
    // fclose(fopen(...)) creates an empty marker file the test can wait for.
    fclose(fopen((d->root + "/hold.taken").c_str(), "wb"));
    // The loop polls every 10 ms for at most 3000 rounds, which is the 30 s ceiling.
    for (int i = 0; i < 3000 && access(go.c_str(), F_OK) != 0; i++) usleep(10000);
    // Removing hold.go means the next "hold" waits for a fresh go.
    unlink(go.c_str());
}

// With root "/r" and cwd {"a","b"} this returns "/r/a/b".
std::string dirPath(const DirFld *d) {
    std::string p = d->root;
    for (const std::string &c : d->cwd) p += "/" + c;
    return p;
}

std::string here(const DirFld *d, const char *name) { return dirPath(d) + "/" + name; }

// A path from the root ("/a/b") or from the current directory ("a/b").
bool resolve(const DirFld *d, const char *path, std::string &out) {
    if (!path || !*path) return false;
    std::vector<std::string> parts = path[0] == '/' ? std::vector<std::string>{} : d->cwd;
    std::string s = path;
    size_t at = 0;
    // The loop runs while at <= size so the component after the last slash is read; a trailing
    // slash only yields an empty component, which is skipped.
    while (at <= s.size()) {
        size_t slash = s.find('/', at);
        std::string c = s.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
        if (!c.empty()) {
            if (!plain(c.c_str())) return false;
            parts.push_back(c);
        }
        if (slash == std::string::npos) break;
        at = slash + 1;
    }
    if (parts.empty()) return false;
    out = d->root;
    for (const std::string &c : parts) out += "/" + c;
    return true;
}

void setDate(MsFldDate &d, time_t t) {
    struct tm tm {};
    localtime_r(&t, &tm);
    // tm counts years from 1900 and months from 0, hence the offsets; the last field is always 0.
    d = {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, 0};
}

int getOpSupp(MsFld *, int32_t *bits) {
    *bits = MSFLD_CD | MSFLD_LIST | MSFLD_MD | MSFLD_RD | MSFLD_GET | MSFLD_PUT | MSFLD_DEL | MSFLD_REN | MSFLD_INFO;
    return 0;
}

int getInfo(MsFld *f, int32_t *capacity, int32_t *used, int32_t *freeB, int32_t *items) {
    DirFld *d = self(f);
    *capacity = d->freeBytes ? d->freeBytes * 2 : 0;
    *used = d->freeBytes;
    *freeB = d->freeBytes;
    *items = 0;
    return 0;
}

int fill(DirFld *d, MsFldItem *item) {
    // The item is cleared first, so the end of the listing answers 0 with a zeroed item.
    memset(item, 0, sizeof *item);
    if (d->next >= d->listing.size()) return 0;
    *item = d->listing[d->next++];
    return 1;
}

int listBeg(MsFld *f, MsFldItem *item, const char *dir) {
    DirFld *d = self(f);
    std::string path = dirPath(d);
    // Checked before plain(), so "toolong" answers ERR_FULL even though it is a plain name.
    if (dir && !strcmp(dir, "toolong")) return ERR_FULL;
    // dir lists a subfolder of the current directory without changing cwd.
    if (dir && *dir) {
        if (!plain(dir)) return ERR_NOTFOUND;
        path += std::string("/") + dir;
    }
    DIR *dh = opendir(path.c_str());
    if (!dh) return ERR_NOTFOUND;
    d->listing.clear();
    d->next = 0;
    while (dirent *e = readdir(dh)) {
        struct stat st {};
        // Skips "." and "..", names that fail stat, and further down names MsFldItem_setName
        // refuses.
        if (!plain(e->d_name) || stat((path + "/" + e->d_name).c_str(), &st) != 0) continue;
        MsFldItem it{};
        it.type = S_ISDIR(st.st_mode) ? MSFLD_DIR : MSFLD_FILE;
        if (!MsFldItem_setName(&it, e->d_name, strlen(e->d_name))) continue;
        it.size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint32_t>(st.st_size);
        setDate(it.modified, st.st_mtime);
        it.userPerm = it.groupPerm = it.otherPerm = MSFLD_PERM_READ | MSFLD_PERM_WRITE | MSFLD_PERM_DELETE;
        d->listing.push_back(it);
    }
    closedir(dh);
    // Sorting by byte order makes the listing order the same on every run, whatever readdir
    // returns.
    std::sort(d->listing.begin(), d->listing.end(),
              [](const MsFldItem &a, const MsFldItem &b) { return strcmp(a.name, b.name) < 0; });
    return fill(d, item);
}

int listNext(MsFld *f, MsFldItem *item) { return fill(self(f), item); }

int cd(MsFld *f, const char *dir) {
    DirFld *d = self(f);
    if (fault(dir)) return ERR_TIMEOUT;
    // "/" or "\\" returns to the root; ".." at the root is ERR_NOTFOUND rather than leaving the
    // root.
    if (dir && (!strcmp(dir, "/") || !strcmp(dir, "\\"))) {
        d->cwd.clear();
        return 0;
    }
    if (dir && !strcmp(dir, "..")) {
        if (d->cwd.empty()) return ERR_NOTFOUND;
        d->cwd.pop_back();
        return 0;
    }
    struct stat st {};
    // Only an existing directory one level down can be entered.
    if (!plain(dir) || stat(here(d, dir).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return ERR_NOTFOUND;
    d->cwd.push_back(dir);
    return 0;
}

int md(MsFld *f, const char *dir) {
    // A name that is not plain is ERR_ARG; a failing system call is ERR_REFUSED.
    if (!plain(dir)) return ERR_ARG;
    return mkdir(here(self(f), dir).c_str(), 0755) == 0 ? 0 : ERR_REFUSED;
}

int rd(MsFld *f, const char *dir) {
    if (!plain(dir)) return ERR_ARG;
    return rmdir(here(self(f), dir).c_str()) == 0 ? 0 : ERR_REFUSED;
}

int getFileBeg(MsFld *f, const char *name, int32_t *size) {
    DirFld *d = self(f);
    if (fault(name)) return ERR_TIMEOUT;
    holdWhileAsked(d, name);
    // The earlier download is closed before the name is checked, so even a failed getFileBeg ends
    // it.
    if (d->in) fclose(d->in), d->in = nullptr;
    struct stat st {};
    if (!plain(name) || stat(here(d, name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return ERR_NOTFOUND;
    d->in = fopen(here(d, name).c_str(), "rb");
    if (!d->in) return ERR_NOTFOUND;
    d->paced = strncmp(name, "paced", 5) == 0;
    if (size) *size = static_cast<int32_t>(st.st_size);
    // Success answers 1, not 0, and size may be null.
    return 1;
}

int readFile(MsFld *f, void *buf, int len) {
    DirFld *d = self(f);
    if (!d->in) return 0;
    // A paced file pauses before every read, including the last one that finds end of file.
    if (d->paced) usleep(kPaceUs);
    size_t n = fread(buf, 1, len, d->in);
    // Closing at end of file makes every later read answer 0.
    if (n == 0) fclose(d->in), d->in = nullptr;
    return static_cast<int>(n);
}

int putFileBeg(MsFld *f, const char *name, int32_t) {
    DirFld *d = self(f);
    if (fault(name)) return ERR_TIMEOUT;
    if (d->out) fclose(d->out), d->out = nullptr;
    if (!plain(name)) return ERR_ARG;
    // "wb" creates the file or empties an existing one.
    d->out = fopen(here(d, name).c_str(), "wb");
    return d->out ? 0 : ERR_REFUSED;
}

int writeFile(MsFld *f, const void *data, int len) {
    DirFld *d = self(f);
    if (!d->out) return ERR_NOTOPEN;
    // A short write is reported as ERR_FULL.
    return fwrite(data, 1, len, d->out) == static_cast<size_t>(len) ? len : ERR_FULL;
}

int putFileEnd(MsFld *f) {
    DirFld *d = self(f);
    if (!d->out) return ERR_NOTOPEN;
    // fclose flushes the data, so a failed flush also answers ERR_FULL; out is cleared either way.
    int rc = fclose(d->out) == 0 ? 0 : ERR_FULL;
    d->out = nullptr;
    return rc;
}

int del(MsFld *f, const char *name) {
    DirFld *d = self(f);
    if (fault(name)) return ERR_TIMEOUT;
    struct stat st {};
    // Only regular files are deleted; directories go through rd.
    if (!plain(name) || stat(here(d, name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return ERR_NOTFOUND;
    return unlink(here(d, name).c_str()) == 0 ? 0 : ERR_REFUSED;
}

int ren(MsFld *f, const char *from, const char *to) {
    DirFld *d = self(f);
    std::string a, b;
    // Both names go through resolve(), so a rename may move a file between directories; a failing
    // rename answers ERR_NOTFOUND.
    if (!resolve(d, from, a) || !resolve(d, to, b)) return ERR_ARG;
    return rename(a.c_str(), b.c_str()) == 0 ? 0 : ERR_NOTFOUND;
}

// Fills the last two slots of the interface.
int reserved(MsFld *) { return ERR_NOTSUPP; }

} // namespace

DirFld *DirFld_new(const char *root, int freeBytes) {
    struct stat st {};
    // A missing or non-directory root gives nullptr, including an empty root.
    if (!root || stat(root, &st) != 0 || !S_ISDIR(st.st_mode)) return nullptr;
    DirFld *d = new DirFld;
    // Positional: impl first, then the operations in the order of the MsFld slots.
    d->itf = MsFld{d,        getOpSupp,  getInfo,   listBeg,    listNext, cd,  md,       rd,      getFileBeg,
                   readFile, putFileBeg, writeFile, putFileEnd, del,      ren, reserved, reserved};
    d->root = root;
    d->freeBytes = freeBytes;
    return d;
}

void DirFld_delete(DirFld *d) {
    if (!d) return;
    // Closes any unfinished download or upload.
    if (d->in) fclose(d->in);
    if (d->out) fclose(d->out);
    delete d;
}

MsFld *DirFld_toMsFld(DirFld *d) { return d ? &d->itf : nullptr; }
