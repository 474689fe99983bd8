// St55Pb: the vCard phonebook (MsCard, interface 13) of the Siemens ST55
// family over "+CPBS", "+CPBR" and "+CPBW" with the phone's four numbers, name
// and e-mail per entry. Stands on AtTe, AtRsp, GmcTe, the vCard codec and ItfMng.
#pragma once
#include <stdint.h>
#include "base/absfile.h"
#include "base/itfmng.h"
#include "base/qelobj.h"
#include "msoth/msitf.h"

QEL_BEGIN_DECLS

struct AtTe;

enum {
    ST55PB_MAGIC = 0x53355062, // "S5Pb"
    ST55PB_KEPT = 512,         // indexes whose phone-own fields are kept
    ST55PB_WINDOW = 25         // indexes one range read covers
};

// What the phone keeps in fields 10 to 12 of an entry; carried from a read
// to the next write of the same index.
typedef struct St55Kept {
    int32_t value;
    char text1[80];
    char text2[80];
} St55Kept;

typedef struct St55Pb {
    uint32_t magic;
    uint16_t own;
    MsRecItf itf;
    ItfMng *itfMng;
    int32_t itfId; // -1 without a manager
    struct AtTe *atTe;
    int32_t cs, savedCs; // 0 GSM, 1 UCS2, 2 UTF-8
    int32_t total, used, first, last;
    int32_t cursor, count;
    int32_t rangeOff;         // the phone refused a range read: one index a command for this listing
    int32_t winLo, winHi;     // indexes the lines read ahead cover
    AbsFile *ahead;           // "+CPBR:" lines of the last range read, each ended by a 0 byte
    AbsFile *readBuf;         // the vCard of the entry read or listed last
    AbsFile *writeBuf;        // the vCard being written
    int32_t writeIndex;
    int32_t commands;         // "+CPBR" commands sent (for the benchmark)
    St55Kept kept[ST55PB_KEPT];
} St55Pb;

St55Pb *St55Pb_new(void *mem, ItfMng *itfMng, struct AtTe *atTe);
void St55Pb_delete(St55Pb *pb);
MsRecItf *St55Pb_toItf(St55Pb *pb);

// 1 when every character of the text has the same code in the GSM default
// alphabet as in ASCII (letters, digits, blank and most punctuation; not
// "@", "$", "_", "`", brackets, braces, "^", "~", "|" or "\").
int St55Pb_gsmSafe(const char *text);

QEL_END_DECLS

#ifdef __cplusplus
static_assert(sizeof(St55Kept) == 164, "St55Kept record");
#endif
