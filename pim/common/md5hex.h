// Text digests: the MD5 of a byte string as 32 lower-case hexadecimal digits,
// from which the connectors make folder-set identifiers and session keys. Stands on the MD5 codec.
#pragma once
#include <stddef.h>
#include <string>

std::string Md5ToHex(const void *data, size_t len);
