// vCalendar 1.0 alarm values (AALARM, DALARM, MALARM, PALARM): run time;
// snooze; repeat count; display text[; fifth text], in text or with the
// alarm's binary data after the third field. Stands on AbsFile and the date codecs.
#pragma once
#include "base/absfile.h"
#include "base/iso8601date.h"
#include "base/qelobj.h"

QEL_BEGIN_DECLS

// Empty fields for a NULL date, a zero snooze or repeat; the fifth text only
// when not empty; ";" inside texts escaped. The length.
QEL_EXPORT int VcalAlarm_enc(const Iso8601Date *date, unsigned long snoozeSeconds, unsigned long repeat,
                             const char *text, const char *text2, char *buf, int size);
// Splits at unescaped ";" (outputs may be NULL). 0.
QEL_EXPORT int VcalAlarm_dec(Iso8601Date *date, unsigned long *snooze, unsigned long *repeat, char *out, int outSize,
                             char *out2, int out2Size, const char *text);
// The first three fields, ";" and the whole of source (may be NULL) into dst. dst's length.
QEL_EXPORT int VcalAlarm_encBin(const Iso8601Date *date, unsigned long snooze, unsigned long repeat, AbsFile *source,
                                AbsFile *dst);
// The first three fields from src, the rest of src into sink (may be NULL). 0.
QEL_EXPORT int VcalAlarm_decBin(Iso8601Date *date, unsigned long *snooze, unsigned long *repeat, AbsFile *sink,
                                AbsFile *src);

QEL_END_DECLS
