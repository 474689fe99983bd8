// Object-model helpers: the fault test, the null-slot trap and unaligned access.
// Stands on the log and process exit of the platform layer.
#include "base/qelobj.h"

#include <cstring>

#include "base/qelsys.h"
#include "base/stdout.h"

int NetUtil_isFaultErr(int err) {
    switch (err) {
    case -5:
    case -7:
    case -12:
    case -71:
    case -92: return 1;
    default: return 0;
    }
}

void ObjUtil_vfuncNull(void) {
    Stdout_printf("exit program for NULL virtual func call\n");
    qel_exit(101);
}

uint16_t uint16_get(const void *p) {
    const uint8_t *b = static_cast<const uint8_t *>(p);
    return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

uint32_t uint32_get(const void *p) {
    const uint8_t *b = static_cast<const uint8_t *>(p);
    return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

void uint16_put(uint16_t v, void *p) {
    uint8_t *b = static_cast<uint8_t *>(p);
    b[0] = v & 0xFF;
    b[1] = v >> 8;
}

void uint32_put(uint32_t v, void *p) {
    uint8_t *b = static_cast<uint8_t *>(p);
    for (int i = 0; i < 4; i++) b[i] = (v >> (8 * i)) & 0xFF;
}
