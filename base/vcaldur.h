// vCalendar 1.0 durations (P1DT1H1M1S) to and from seconds. Stands on the C library.
#pragma once
#include "base/qelobj.h"

QEL_BEGIN_DECLS

// "P", then the non-zero years (31536000 s), months (2592000 s), weeks,
// days, and after "T" hours, minutes, seconds. Zero gives "P". The length.
QEL_EXPORT int VcalDur_enc(unsigned long seconds, char *buf, int size);
// The sum of number x unit ("T" switches "M" from months to minutes); 0, or
// -251 when the text does not begin with "P".
QEL_EXPORT int VcalDur_dec(unsigned long *seconds, const char *text);

QEL_END_DECLS
