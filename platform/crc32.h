// CRC-32 (IEEE 802.3, the zlib one) of whole streams, as phones report it for
// transferred files. Stands on AbsFile.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include "base/absfile.h"

QEL_BEGIN_DECLS

// Reference-counted set-up and tear-down of the checksum table; Crc32_fcsFile
// and Crc32_calc work without them too.
QEL_EXPORT int Crc32_init(void);
QEL_EXPORT int Crc32_cleanup(void);
// CRC-32 of the stream's whole content (from its start); its position is kept.
QEL_EXPORT uint32_t Crc32_fcsFile(AbsFile *af);
// Continues crc over n bytes (start with 0): Crc32_calc(0, "123456789", 9) == 0xCBF43926.
QEL_EXPORT uint32_t Crc32_calc(uint32_t crc, const void *data, size_t n);

QEL_END_DECLS
