// The Samsung photo transfer shared by the picture store and the picture
// folder: the +UPLU information line and the CRC-checked blocks that follow
// it. Stands on the AT terminal, BnfLex, MemBuf streams and CRC-32.
#pragma once
#include <stdint.h>
#include "base/absfile.h"
#include "base/qelobj.h"

QEL_BEGIN_DECLS

struct AtTe;

// What the phone tells of a photo before sending it.
typedef struct PhotoInfo {
    char name[128]; // the phone's photo name, without extension
    uint32_t size;
    uint32_t crc;
} PhotoInfo;

// Parses "+UPLU:<index>,<date>,\"<name>\",<size>,<crc>" (blanks allowed after
// the colon and around fields): 0, or -221.
QEL_EXPORT int PhotoXfer_parseInfo(const char *line, PhotoInfo *info);

// Parses a block header "+UPLU:<length>,<number>" or, the form the picture
// folder's phones send, "+UPLU:<word>,<length>,<number>" (the text up to the
// double quote that starts the data): 0, or -221.
QEL_EXPORT int PhotoXfer_parseBlockHeader(const char *text, int *length, int *number);

// Receives blocks into sink until size bytes arrived: each block header
// must carry the next number from 0 and a length above 0, else -221; a
// failed raw read ends with its code. Then the CRC-32 of the whole sink must
// be crc: 1, else -41. The sink is not rewound.
QEL_EXPORT int PhotoXfer_recvBlocks(struct AtTe *te, AbsFile *sink, uint32_t size, uint32_t crc);

QEL_END_DECLS
