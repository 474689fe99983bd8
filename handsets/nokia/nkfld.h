// NkFld: the phone's own file system as the file-folder interface (31) in the
// block's file-folder record: the whole tree read once through NokiaCore and
// kept, files fetched and sent whole in parts. Stands on nkutil.h and MsFld.
#pragma once
#include "handsets/nokia/nkutil.h"
#include "msoth/msfld.h"

// Fills the block's file-folder record and makes its state; -2 when out of memory.
int NkFld_attach(NkPlugState *st);
// Frees the tree, the cached data and what was being written.
void NkFld_detach(NkPlugState *st);
// The path of folder id from the root ("/Gallery/Tones") into buf (size
// bytes): 0; -51 when an id on the way is missing or the tree is deeper than
// 16 levels; -101 when it does not fit (buf then empty); a load failure.
int NkFld_getPathById(NkPlugState *st, int id, char *buf, int size);
