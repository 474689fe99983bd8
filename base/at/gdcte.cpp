// GdcTe: the generic device queries of V.250 that every AT phone answers,
// beside the GSM ones. Stands on the AT terminal.
#include "base/at/gdcte.h"

#include "base/at/atte.h"

QEL_BEGIN_DECLS

int GdcTe_getModel(AtTe *te, char *buf, int size) {
    return AtTe_getAnyTrimExt(te, "+GMM", 1, "+GMM:", "+CME", buf, size, 0);
}

QEL_END_DECLS
