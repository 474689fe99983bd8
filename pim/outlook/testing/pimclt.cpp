// pimclt: a test host that loads a PIM connector by name, as the suite's
// host does, and runs its operations from the command line, so outside
// peers can check what it reads and writes. Stands on the loader and the connector contract.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "base/membuf.h"
#include "base/strbuf.h"
#include "pim/common/pimitf.h"
#include "platform/qeldl.h"
#include "base/qelsys.h"
#include "base/syncclt.h"

namespace {

// Prints to stderr and returns 2, which becomes the exit code both here and when a run loop meets
// an unknown op or an op without its arguments.
int usage() {
    fputs("usage: pimclt [--home DIR] LIBRARY DATATYPE OP...\n"
          "  sync:   open | close | changelog SINCE | anchor | devinfo | list FILE | read UID FILE\n"
          "          | write UID FILE | insert FILE | remove UID\n"
          "  manage: open | close | rows | listNext FILE | write ROW FILE | remove ROW\n",
          stderr);
    return 2;
}

// Reads the whole file as bytes; a file that cannot be opened yields an empty string, so an op
// given a missing input file sends an empty item rather than failing here.
std::string slurp(const char *path) {
    std::string s;
    FILE *f = fopen(path, "rb");
    if (!f) return s;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    fclose(f);
    return s;
}

// Owns a memory stream that the connector reads from or fills; appendTo writes the whole buffer,
// whatever the stream's position.
struct Buf {
    AbsFile *af = MemBuf_new(4096, 512);
    ~Buf() { MemBuf_delete(af); }
    void load(const char *path) {
        std::string s = slurp(path);
        MemBuf_clear(af);
        AbsFile_write(af, s.data(), (int)s.size());
        // Writing leaves the position at the end, so it is rewound; otherwise the connector would
        // read an empty item.
        AbsFile_seek(af, 0, ABSFILE_SEEK_SET);
    }
    void appendTo(FILE *f) { fwrite(MemBuf_buf(af), 1, (size_t)MemBuf_len(af), f); }
};

// Owns a string buffer that the connector fills as an out value.
struct Str {
    StrBuf *sb = StrBuf_new(256);
    ~Str() { StrBuf_delete(sb); }
    const char *c() const { return StrBuf_buf(sb); }
};

// Runs the ops; the first failing one ends the run with its code.
int runSync(SyncClt *c, int argc, char **argv, int i) {
    for (; i < argc; ++i) {
        std::string op = argv[i];
        // Gives the k-th word after the op, or null when the command line ends there, so an op
        // missing an argument falls through to the usage branch.
        auto arg = [&](int k) -> const char * { return i + k < argc ? argv[i + k] : nullptr; };
        int rc = 0;
        if (op == "open") {
            rc = c->open(c);
        } else if (op == "close") {
            rc = c->close(c);
        } else if (op == "changelog" && arg(1)) {
            Str sn, did;
            Buf sink;
            int max = 0, used = 0, complete = 0;
            rc = c->getChangeLog(c, arg(1), sn.sb, did.sb, &max, &used, &complete, sink.af);
            printf("changelog sn=%s did=%s complete=%d used=%d\n", sn.c(), did.c(), complete, used);
            // The sink holds packed SyncChangeRec records, so the record count is the length
            // divided by the record size: 3 records of S bytes give a length of 3S and k runs
            // 0..2.
            const SyncChangeRec *r = (const SyncChangeRec *)MemBuf_buf(sink.af);
            for (int k = 0; k < MemBuf_len(sink.af) / (int)sizeof(SyncChangeRec); ++k)
                printf("%d %s %s\n", r[k].action, r[k].anchor, r[k].uid);
            // Skips the SINCE word this op used.
            ++i;
        } else if (op == "anchor") {
            Str a;
            rc = c->getAnchor(c, a.sb);
            printf("anchor %s\n", a.c());
        } else if (op == "devinfo") {
            SyncDevInfo d;
            rc = c->getDevInfo(c, &d);
            printf("devinfo %s %s %s\n", d.manufacture, d.model, d.sn);
        } else if (op == "list" && arg(1)) {
            FILE *f = fopen(arg(1), "wb");
            if (!f) return 1;
            Str uid;
            Buf item;
            int n = 0;
            // The first call passes 1 to start the listing and the later calls pass 0 to go on;
            // each return of 1 adds one item to the file, and the first other value ends the loop
            // and is checked as rc below, so 0 passes and a negative value fails.
            for (rc = c->list(c, uid.sb, item.af, 1); rc == 1; rc = c->list(c, uid.sb, item.af, 0), ++n)
                item.appendTo(f);
            fclose(f);
            printf("list %d\n", n);
            ++i;
        } else if (op == "read" && arg(2)) {
            Buf item;
            rc = c->read(c, arg(1), item.af);
            FILE *f = fopen(arg(2), "wb");
            // The output file is written only if it opens; success is decided by rc alone.
            if (f) item.appendTo(f), fclose(f);
            i += 2;
        } else if (op == "write" && arg(2)) {
            Buf item;
            item.load(arg(2));
            Str anchor, uid;
            rc = c->write(c, arg(1), 0, item.af, anchor.sb, uid.sb);
            printf("write %s %s\n", uid.c(), anchor.c());
            i += 2;
        } else if (op == "insert" && arg(1)) {
            Buf item;
            item.load(arg(1));
            Str anchor, uid;
            rc = c->insert(c, item.af, uid.sb, anchor.sb);
            printf("insert %s %s\n", uid.c(), anchor.c());
            ++i;
        } else if (op == "remove" && arg(1)) {
            Str anchor;
            rc = c->remove(c, arg(1), 0, anchor.sb);
            printf("remove %s\n", anchor.c());
            ++i;
        } else {
            return usage();
        }
        // Only a negative code stops the run, so a positive value such as 1 counts as success.
        if (rc < 0) {
            fprintf(stderr, "pimclt: %s gave %d\n", op.c_str(), rc);
            return 1;
        }
    }
    return 0;
}

// Works like runSync, but items are addressed by integer row numbers; atoi turns a non-number into
// row 0.
int runManage(PimMngItf *m, int argc, char **argv, int i) {
    for (; i < argc; ++i) {
        std::string op = argv[i];
        auto arg = [&](int k) -> const char * { return i + k < argc ? argv[i + k] : nullptr; };
        int rc = 0;
        if (op == "open") {
            rc = m->open(m);
        } else if (op == "close") {
            rc = m->close(m);
        } else if (op == "rows") {
            int max, count, first, last;
            rc = m->getRowInfo(m, &max, &count, &first, &last);
            printf("rows %d %d %d %d\n", max, count, first, last);
        } else if (op == "listNext" && arg(1)) {
            FILE *f = fopen(arg(1), "wb");
            if (!f) return 1;
            Buf item;
            int index = 0, n = 0;
            // The connector is handed index by pointer and keeps its place in it between calls.
            for (rc = m->listNext(m, &index, item.af, 1); rc == 1; rc = m->listNext(m, &index, item.af, 0), ++n)
                item.appendTo(f);
            fclose(f);
            printf("listNext %d\n", n);
            ++i;
        } else if (op == "write" && arg(2)) {
            Buf item;
            item.load(arg(2));
            rc = m->write(m, atoi(arg(1)), item.af);
            printf("write %d\n", rc);
            // This write reports success as 1, so that is mapped to 0 and any other value to -1,
            // which stops the run: a result of 0 prints "write 0" and then fails.
            rc = rc == 1 ? 0 : -1;
            i += 2;
        } else if (op == "remove" && arg(1)) {
            rc = m->remove(m, atoi(arg(1)));
            printf("remove %d\n", rc);
            ++i;
        } else {
            return usage();
        }
        if (rc < 0) {
            fprintf(stderr, "pimclt: %s gave %d\n", op.c_str(), rc);
            return 1;
        }
    }
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    int i = 1;
    // --home is recognised only as the very first word, before LIBRARY.
    if (i + 1 < argc && !strcmp(argv[i], "--home")) {
        QelSys_setExeDir(argv[i + 1]);
        i += 2;
    }
    // LIBRARY and DATATYPE are required; with no ops the connector is only created and deleted,
    // and the exit code is 0.
    if (argc - i < 2) return usage();
    QelDl *dl = QelDl_open(argv[i]);
    if (!dl) {
        fprintf(stderr, "pimclt: cannot load %s: %s\n", argv[i], QelDl_error());
        return 1;
    }
    const char *type = argv[i + 1];
    i += 2;
    int rc;
    // The exported factory decides the interface: the sync one is tried first, so a library
    // exporting both is driven as a sync connector.
    if (auto make = (PimSyncItf_newFn)QelDl_sym(dl, "PimSyncItf_new")) {
        auto del = (PimSyncItf_deleteFn)QelDl_sym(dl, "PimSyncItf_delete");
        SyncClt *c = nullptr;
        if ((rc = make(type, &c)) != 0) {
            fprintf(stderr, "pimclt: PimSyncItf_new gave %d\n", rc);
            return 1;
        }
        rc = runSync(c, argc, argv, i);
        // The connector is deleted through the library's own function before the library is
        // closed, because that code lives in the library.
        del(c);
    } else if (auto makeM = (PimMngItf_newFn)QelDl_sym(dl, "PimMngItf_new")) {
        auto del = (PimMngItf_deleteFn)QelDl_sym(dl, "PimMngItf_delete");
        PimMngItf *m = nullptr;
        if ((rc = makeM(type, &m)) != 0) {
            fprintf(stderr, "pimclt: PimMngItf_new gave %d\n", rc);
            return 1;
        }
        rc = runManage(m, argc, argv, i);
        del(m);
    } else {
        // i has already moved past LIBRARY and DATATYPE, so argv[i - 2] is the library name.
        fprintf(stderr, "pimclt: %s is no PIM connector\n", argv[i - 2]);
        return 1;
    }
    QelDl_close(dl);
    return rc;
}
