// Library start/stop counting and process exit.
// Stands on the C runtime.
#include "platform/qelsys.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {
std::atomic<int> g_users{0};
}

int Bedrock_init(void) { return ++g_users > 0 ? 0 : -51; }

int Bedrock_cleanup(void) {
    if (g_users.load() > 0) --g_users;
    return 0;
}

void qel_exit(int code) {
    fflush(stdout);
    fflush(stderr);
    _exit(code);
}
