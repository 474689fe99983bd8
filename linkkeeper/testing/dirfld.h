// A file folder (MsFld) over a local directory, for tests of the folder server
// and the connection manager before a phone plug-in is at hand.
// Stands on the MsFld contract and POSIX files.
#pragma once
#include "msoth/msfld.h"

QEL_BEGIN_DECLS

typedef struct DirFld DirFld;

// Serves root (which must exist). freeBytes is what getInfo reports as free
// space (0: not reported). Names are plain components; the name "linkfault"
// answers a link fault (-12) from cd, getFileBeg, putFileBeg and del, so tests
// can take the 421 path, listing the name "toolong" answers -201, as a
// folder does whose listing is longer than it reads, and getFileBeg of the
// name "hold" lasts until the test lets it go (a long transfer): it writes
// "hold.taken" into the root, then waits for "hold.go" there. A file whose
// name starts with "paced" is read as over a slow line: 20 ms before each
// piece (a long transfer that moves all the time).
DirFld *DirFld_new(const char *root, int freeBytes);
void DirFld_delete(DirFld *fld);
MsFld *DirFld_toMsFld(DirFld *fld);

QEL_END_DECLS
