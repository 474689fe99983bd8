// The phone's file tree as NokiaCore hands it out: numeric ids in decimal ID
// texts, parents by id, sizes filled in, over libgammu's path ids. Stands on nkgammu and libgammu.
#pragma once
#include "handsets/nokia/core/gammu/nkgstate.h"

// Bounds: entries of one tree, folder depth and bytes of one file.
enum { NKTREE_MAX_ENTRIES = 100000, NKTREE_MAX_DEPTH = 28, NKTREE_MAX_FILE = 16 * 1024 * 1024 };

// start: walks the phone (one walk, one listing per folder) and numbers the
// tree; then each call gives the next record (root first, parents before
// children); NK_ERR_EMPTY after the last.
int NkTree_next(NkGammu *g, NkFileRec *file, int start);
// One part of the file named by file->idText: NK_OK with more to come,
// NK_ERR_EMPTY after the last. After each, the record holds the bytes come
// so far (data, used), *size the file's size when the phone tells it. A
// record without data starts the file anew.
int NkTree_getPart(NkGammu *g, NkFileRec *file, int32_t *handle, int32_t *size);
// One part of the file file->data (file->used bytes) named file->name into
// the folder file->parentId; NK_ERR_EMPTY when all is sent, the new id then in
// file->id and file->idText. Refused with part of the file kept on the phone,
// that part joins the tree: its id in file->id and file->idText, its size in
// file->used.
int NkTree_addPart(NkGammu *g, NkFileRec *file, int32_t *pos, int32_t *handle);
// A folder file->name in folder file->parentId; its id into file->id and idText.
int NkTree_addFolder(NkGammu *g, NkFileRec *folder);
// A file, or a folder with everything in it.
int NkTree_delete(NkGammu *g, const char *idText);
void NkTree_free(NkGammu *g);

// The rules names must keep: not empty, no "/", "\\", control characters, no "..".
bool NkTree_nameOk(const uint16_t *name);
