// ObxGetFile: a read-only stream over the Body of the GET response pending on
// an OBEX client, so decoders read a phone's object as it arrives. Stands on ObxClt and AbsFile.
#pragma once
#include "base/absfile.h"
#include "base/obex/obxclt.h"
#include "base/qelobj.h"

QEL_BEGIN_DECLS

// Reads the response of the GET now pending on obx: getc gives -202 once the
// response is complete, read 0; a failing response gives its error. Writing
// answers -95; seek, tell, flush and length -94. bufLen < 0 allocates a
// 256-byte scratch buffer with the reader, 0 none. Freed by AbsFile_destroy.
// NULL when out of memory.
QEL_EXPORT AbsFile *ObxGetFile_new(ObxClt *obx, int bufLen);

QEL_END_DECLS
