// The Samsung AT-command plug-ins as data: per build its model table, the
// objects its init builds and how they are set up. Stands on the plug-in
// records and the media records.
#pragma once
#include <stdint.h>
#include "base/qelobj.h"
#include "msoth/msdefs.h"
#include "msoth/msmedia.h"

QEL_BEGIN_DECLS

// How the SMS object lists messages.
enum {
    SAMDEF_CMGL_OFF = 0,     // by +CMGR over the indexes
    SAMDEF_CMGL_ON = 1,      // +CMGL
    SAMDEF_CMGL_BY_MODEL = 2 // +CMGL on models containing cmglModel only
};

typedef struct SamPlugDef {
    const char *build;   // plug-in name, also the GSM and media build name
    const char *initLog; // first log line of MsPlug_init
    const MsModelRow *rows;
    int32_t rowCount;
    int32_t crcAndRawOpt; // Crc32_init/cleanup and the raw-mode socket option
    int32_t cmgl;         // SAMDEF_CMGL_*
    const char *cmglModel;
    int32_t ownPb;             // the Samsung phonebook build; 0: GsmAtBase's standard one
    int32_t folder;            // the picture folder (interface 31)
    int32_t folderDateOrder;   // PICFLD_DATE_*
    const char *noFolderModel; // models containing this (any case) get no folder
    int32_t folderFirst;       // cleanup deletes the folder before the media stores
    int32_t melody;            // ring-tone store (21)
    int32_t picture;           // picture store (22)
    const MsLogoLimit *limits;
    int32_t limitCount;
} SamPlugDef;

// The build by name; NULL for an unknown one.
QEL_EXPORT const SamPlugDef *SamPlugDef_get(const char *build);

QEL_END_DECLS
