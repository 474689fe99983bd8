// DES and two-key triple-DES (encrypt, decrypt, encrypt) on bit arrays, with
// this suite's own bit order: it matches only itself, not FIPS 46-3 test
// vectors. One process-wide key state. Stands on nothing.
#pragma once
#include "base/qelobj.h"

QEL_BEGIN_DECLS

// Transforms n (rounded up to a multiple of 8) bytes of in into out (in place
// allowed; in must hold the rounded length). keyLen 9 or more selects triple
// mode with K1 from key bytes 0-7 and K2 from bytes 8-15. encrypt 1 encrypts,
// 0 decrypts. The rounded length, or -81 for NULL arguments or n <= 0.
// outSize is not used. Afterwards the key state holds a wipe key.
QEL_EXPORT int Des_run(void *out, int outSize, const void *in, int n, const void *key, int keyLen, int encrypt);

QEL_END_DECLS
