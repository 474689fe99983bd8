// The test connection library: connection objects without a link, with an
// identity taken from the environment. Stands on the connection records.
#include "linkkeeper/testing/testlink.h"

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#ifndef TESTLINK_CATEGORY
// A build may define another category; it also picks the QEL_TESTLINK_ID_ key that identityText
// reads.
#define TESTLINK_CATEGORY "TestLink"
#endif

namespace {
const MsLinkInfo kLinks[] = {{"Test", "", ""}};
// Atomic counters; the open count is connects minus disconnects.
std::atomic<int> g_connects{0}, g_disconnects{0};
char g_baud[32];
// Set on connect and cleared on disconnect, so MsMng_isConnected only accepts a live connection.
const uint32_t kMagic = 0x4D734D6Eu;

std::string identityText() {
    std::string key = "QEL_TESTLINK_ID_";
    // The category is upper-cased into the key, so "TestLinkB" reads QEL_TESTLINK_ID_TESTLINKB
    // before the shared QEL_TESTLINK_ID.
    for (const char *c = TESTLINK_CATEGORY; *c; c++) key += static_cast<char>(toupper(*c));
    const char *v = getenv(key.c_str());
    if (!v) v = getenv("QEL_TESTLINK_ID");
    return v ? v : "Korvane,TF-100,TF-100";
}
} // namespace

int MsMng_getSupp(const char **category, const MsLinkInfo **links) {
    if (category) *category = TESTLINK_CATEGORY;
    if (links) *links = kLinks;
    return 1;
}

int MsMng_getVer(int *major, int *minor, int *build) {
    if (major) *major = 1;
    if (minor) *minor = 2;
    if (build) *build = 0;
    return 0;
}

int MsMng_connect(MsMng **out, const MsLinkCfg *cfg, MsId *id) {
    if (out) *out = nullptr;
    // The baud is recorded before the failure check, so failed connects record it too.
    snprintf(g_baud, sizeof g_baud, "%s", cfg && cfg->baud ? cfg->baud : "(none)");
    // The code from the environment is returned through atoi; *out stays null and no connect is
    // counted.
    if (const char *f = getenv("QEL_TESTLINK_FAIL")) return atoi(f);
    MsMng *m = static_cast<MsMng *>(calloc(1, sizeof(MsMng)));
    m->magic = kMagic;
    m->own = 1;
    std::string text = identityText();
    char *fields[3] = {m->msId.man, m->msId.model, m->msId.modelId};
    size_t at = 0;
    // Up to three comma-separated fields; "Korvane,TF-200" fills maker and model, leaving modelId
    // as calloc zeroed it.
    for (int i = 0; i < 3 && at <= text.size(); i++) {
        size_t comma = text.find(',', at);
        MsId_setField(fields[i], text.substr(at, comma == std::string::npos ? std::string::npos : comma - at).c_str());
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    if (id) *id = m->msId;
    g_connects++;
    *out = m;
    return 0;
}

int MsMng_disconnect(MsMng *conn) {
    // A null connection is not counted as a disconnect.
    if (!conn) return 0;
    conn->magic = 0;
    free(conn);
    g_disconnects++;
    return 0;
}

int MsMng_isConnected(MsMng *conn) { return conn && conn->magic == kMagic ? 1 : 0; }

void TestLink_stats(int *connects, int *disconnects, int *open) {
    if (connects) *connects = g_connects;
    if (disconnects) *disconnects = g_disconnects;
    if (open) *open = g_connects - g_disconnects;
}

const char *TestLink_lastBaud(void) { return g_baud; }
