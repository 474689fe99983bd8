// A phone that sends a file in parts, as a real one does over its cable, for
// the tests over libgammu's dummy driver (whose answer is the whole file).
// Stands on nothing; its source alone sees libgammu's headers.
#pragma once
#include <stddef.h>

// Files come in parts of this many bytes from now on (0: as the driver gives them).
void NkGParts_set(size_t bytes);
// The file-part calls since the last reset.
int NkGParts_calls(void);
void NkGParts_reset(void);
