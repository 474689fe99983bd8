// Text digests: the MD5 of a byte string as 32 lower-case hexadecimal digits,
// from which the connectors make folder-set identifiers and session keys. Stands on the MD5 codec.
#include "pim/common/md5hex.h"

#include <limits.h>

#include "base/irautil.h"
#include "base/md5.h"

std::string Md5ToHex(const void *data, size_t len) {
    Md5 ctx;
    Md5_init(&ctx);
    const unsigned char *p = static_cast<const unsigned char *>(data);
    // The codec takes at most UINT_MAX bytes a call; larger inputs go in pieces.
    while (len > 0) {
        unsigned n = len > UINT_MAX ? UINT_MAX : (unsigned)len;
        Md5_update(&ctx, p, n);
        p += n;
        len -= n;
    }
    Md5_final(&ctx);
    char hex[33];
    IraUtil_bufToIra(ctx.digest, 16, hex, sizeof hex);
    return std::string(hex, 32);
}
