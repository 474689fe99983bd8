// MD5 message digest of RFC 1321 with a caller-held context. Stands on nothing.
#pragma once
#include <stdint.h>
#include "base/qelobj.h"

QEL_BEGIN_DECLS

typedef struct Md5 {
    uint32_t count[2]; // bits hashed, low word first
    uint32_t state[4];
    uint8_t block[64];
    uint8_t digest[16];
} Md5;

QEL_EXPORT void Md5_init(Md5 *ctx);
QEL_EXPORT void Md5_update(Md5 *ctx, const void *data, unsigned n);
// Pads, finishes and leaves the 16-byte digest in ctx->digest.
QEL_EXPORT void Md5_final(Md5 *ctx);

QEL_END_DECLS

#ifdef __cplusplus
static_assert(sizeof(Md5) == 104, "Md5 context layout");
#endif
