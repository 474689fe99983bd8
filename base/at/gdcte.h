// GdcTe: the generic device queries of V.250 that every AT phone answers,
// beside the GSM ones. Stands on the AT terminal.
#pragma once
#include "base/qelobj.h"

QEL_BEGIN_DECLS

struct AtTe;

// The phone's answer to the model query "+GMM" (some phones answer MODEL="name"),
// trimmed, into buf: its length, -9 when the phone answered an error, or a link fault.
QEL_EXPORT int GdcTe_getModel(struct AtTe *te, char *buf, int size);

QEL_END_DECLS
