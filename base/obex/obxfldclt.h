// ObxFldClt: folder browsing over an ObxClt with the OBEX Folder Browsing
// service (connect, change, make and remove folders, read listings), and
// ObxIbxClt: pushing objects into a phone's inbox. Stand on ObxClt.
#pragma once
#include "base/absfile.h"
#include "base/obex/obxclt.h"
#include "base/qelobj.h"

QEL_BEGIN_DECLS

// F9EC7BC4-953C-11D2-984E-525400DC9E09, as it travels in a Target header.
QEL_EXPORT extern const uint8_t OBX_FOLDER_BROWSING[16];
#define OBX_TYPE_FOLDER_LISTING "x-obex/folder-listing"

// 0 at once when connected. With a target: CONNECT with it, and when that is
// refused (not a link fault), with the Folder Browsing target; without one,
// with the Folder Browsing target.
QEL_EXPORT int ObxFldClt_connExt(ObxClt *clt, const void *target, int targetLen, int keepConnId);
QEL_EXPORT int ObxFldClt_conn(ObxClt *clt, const void *target, int targetLen);
QEL_EXPORT int ObxFldClt_disc(ObxClt *clt);
// NULL or "": 0, nothing sent. "/" or "\\": to the root; "..": up one; else
// into name (created when create is 1).
QEL_EXPORT int ObxFldClt_cd(ObxClt *clt, const char *name, int create);
// Each "/"-separated component in turn; empty ones change nothing.
QEL_EXPORT int ObxFldClt_cds(ObxClt *clt, const char *path, int create);
// Creates name and stays where it was (backs up only after a good create).
QEL_EXPORT int ObxFldClt_md(ObxClt *clt, const char *name);
QEL_EXPORT int ObxFldClt_rd(ObxClt *clt, const char *name);
// The listing of name (NULL: the current folder) into sink, and to the log.
QEL_EXPORT int ObxFldClt_dir(ObxClt *clt, const char *name, AbsFile *sink);

// Inbox push: CONNECT without target, then one PUT per object.
QEL_EXPORT int ObxIbxClt_conn(ObxClt *clt);
QEL_EXPORT int ObxIbxClt_disc(ObxClt *clt);
// Name and Length headers; the body follows with putData.
QEL_EXPORT int ObxIbxClt_putBeg(ObxClt *clt, const char *name, int length);
QEL_EXPORT int ObxIbxClt_putData(ObxClt *clt, const void *data, int len);
QEL_EXPORT int ObxIbxClt_putEnd(ObxClt *clt);
// Pulling the phone's business card and exchanging cards: not offered (-95).
QEL_EXPORT int ObxIbxClt_pullCard(ObxClt *clt, AbsFile *sink);
QEL_EXPORT int ObxIbxClt_exchangeCard(ObxClt *clt, AbsFile *card, AbsFile *sink);

QEL_END_DECLS
