// The five exports of the connection manager over the shared sequence.
// Stands on linkcore and the log.
#include "linkkeeper/linkkeeper.h"

#include "linkkeeper/linkcore.h"
#include "base/stdout.h"

int LinkKeeper_init(int refresh) {
    LinkCore_setEnv(0);
    int rc = LinkCore_loadFrontKit();
    return rc < 0 ? rc : LinkCore_initRegistry(refresh);
}

int LinkKeeper_conn(char *msId) {
    Stdout_printf("msId addr1: %p\n", static_cast<void *>(msId));
    int rc = LinkCore_conn(msId, LINKCORE_MANAGER);
    Stdout_printf("msId addr2: %p\n", static_cast<void *>(msId));
    if (msId) Stdout_printf("Mobile: %.32s(%.32s,%.32s)\n", msId, msId + 32, msId + 64);
    return rc;
}

int LinkKeeper_getItf(int type, void **itf) {
    int rc = LinkCore_getItf(type, itf);
    if (itf) Stdout_printf("ITF: %p\n", *itf);
    return rc;
}

int LinkKeeper_disc(void) { return LinkCore_disc(); }

int LinkKeeper_exit(void) {
    LinkCore_exit();
    return 0;
}
