// VpiStrmDec: splits a stream holding several vCard or vCalendar objects
// (an IrMC phonebook or calendar, fed piece by piece) into single objects; a
// vCalendar holding several items comes out as one vCalendar per item.
// Stands on AbsFile and StrBuf.
#pragma once
#include "base/absfile.h"
#include "base/qelobj.h"
#include "base/strbuf.h"

QEL_BEGIN_DECLS

typedef struct VpiStrmDec {
    int32_t state;    // 0 in a line, 1 after CR, 2 line complete
    StrBuf *line;     // made on first use
    int32_t depth;    // BEGIN nesting
    int32_t calendar; // 1 inside BEGIN:VCALENDAR
    StrBuf *header;   // the calendar's own lines, repeated in every item
    char open[2][32]; // names of the BEGIN lines at depth 1 and 2
} VpiStrmDec;

QEL_EXPORT VpiStrmDec *VpiStrmDec_new(void);
QEL_EXPORT void VpiStrmDec_delete(VpiStrmDec *dec);
// Forgets a partly read object.
QEL_EXPORT void VpiStrmDec_reset(VpiStrmDec *dec);
// Reads src on; 1 when one complete object was written to dst (lines end in
// CR LF), 0 when src ended first (a partial line is kept for the next call).
// Lines may end in CR LF, LF or CR. The END line of the object may lack its
// line end at the very end of the data.
QEL_EXPORT int VpiStrmDec_do(VpiStrmDec *dec, AbsFile *src, AbsFile *dst);
// 1 while an object is begun but not complete (its BEGIN line read, or the
// start of one held, and its END not yet), else 0: where the data ends for
// good, 1 means the last object was cut short.
QEL_EXPORT int VpiStrmDec_inObject(const VpiStrmDec *dec);

QEL_END_DECLS
