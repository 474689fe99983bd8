// Vpi: the property-level reader and writer of vCard 2.1 and vCalendar 1.0
// objects: one call reads or writes one property line with its parameters,
// charset conversion, quoted-printable or base64 and line folding.
// Stands on AbsFile, BnfLex, the codecs and the charsets.
#pragma once
#include <stdint.h>
#include "base/absfile.h"
#include "base/qelobj.h"

QEL_BEGIN_DECLS

// Property ids (0: a name not in the table).
enum VpiPropId {
    VPI_BEGIN = 1,
    VPI_END = 2,
    VPI_VERSION = 3,
    VPI_URL = 4,
    VPI_UID = 5,
    VPI_PRODID = 6,
    VPI_TX = 7,
    VPI_GEO = 8,
    VPI_FN = 11,
    VPI_N = 12,
    VPI_PHOTO = 13,
    VPI_BODY = 14,
    VPI_ADR = 15,
    VPI_LABLE = 16,
    VPI_TEL = 17,
    VPI_EMAIL = 18,
    VPI_TITLE = 22,
    VPI_ROLE = 23,
    VPI_LOGO = 24,
    VPI_AGENT = 25,
    VPI_ORG = 26,
    VPI_NOTE = 27,
    VPI_REV = 28,
    VPI_SOUND = 29,
    VPI_KEY = 30,
    VPI_GRP = 41,
    VPI_DAYLIGHT = 51,
    VPI_ATTACH = 61,
    VPI_ATTENDEE = 62,
    VPI_AALARM = 63,
    VPI_CATEGORIES = 64,
    VPI_CLASS = 65,
    VPI_DCREATED = 66,
    VPI_COMPLETED = 67,
    VPI_DESCRIPTION = 68,
    VPI_DALARM = 69,
    VPI_DUE = 70,
    VPI_DTEND = 71,
    VPI_EXDATE = 72,
    VPI_EXRULE = 73,
    VPI_LAST_MODIFIED = 74,
    VPI_LOCATION = 75,
    VPI_MALARM = 76,
    VPI_RNUM = 77,
    VPI_PRIORITY = 78,
    VPI_PALARM = 79,
    VPI_RELATED_ID = 80,
    VPI_RDATE = 81,
    VPI_RRULE = 82,
    VPI_RESOURCES = 83,
    VPI_SEQUENCE = 84,
    VPI_DTSTART = 85,
    VPI_STATUS = 86,
    VPI_SUMMARY = 87,
    VPI_TRANSP = 88
};

// Parameter kinds; -1 is a parameter not in the table, carried as text.
enum VpiParamKind {
    VPI_PK_TEXT = -1,
    VPI_PK_NONE = 0,
    VPI_PK_CHARSET = 1,
    VPI_PK_ENCODING = 2,
    VPI_PK_VALUE = 4,
    VPI_PK_TYPE = 11,
    VPI_PK_ROLE = 21,
    VPI_PK_STATUS = 22,
    VPI_PK_RSVP = 23,
    VPI_PK_EXPECT = 24
};
enum { VPI_CS_UCS2 = 1, VPI_CS_UTF8 = 2, VPI_CS_UTF7 = 3 };
enum { VPI_ENC_BASE64 = 1, VPI_ENC_QP = 2 };
enum { VPI_VAL_INLINE = 0, VPI_VAL_URL = 1, VPI_VAL_CID = 2 };
enum {
    VPI_TYPE_HOME = 1,
    VPI_TYPE_WORK = 2,
    VPI_TYPE_PREF = 3,
    VPI_TYPE_VOICE = 21,
    VPI_TYPE_CELL = 22,
    VPI_TYPE_PAGER = 23,
    VPI_TYPE_FAX = 24,
    VPI_TYPE_MSG = 25,
    VPI_TYPE_BMP = 41,
    VPI_TYPE_GIF = 42,
    VPI_TYPE_JPG = 43,
    VPI_TYPE_MPEG = 44,
    VPI_TYPE_MPEG2 = 45,
    VPI_TYPE_PS = 46,
    VPI_TYPE_PDF = 47,
    VPI_TYPE_TIFF = 48,
    VPI_TYPE_WAVE = 61,
    VPI_TYPE_PCM = 62,
    VPI_TYPE_AIFF = 63
};

// Write flags: low byte the charset handling, second byte the encoding.
enum {
    VPI_FL_UTF8 = 0x01,  // value is UTF-8, said so with CHARSET=UTF-8
    VPI_FL_UCS2 = 0x02,  // converted to big-endian UCS-2, no parameter
    VPI_FL_LOCAL = 0x03, // converted to the local code page, no parameter
    VPI_FL_BASE64 = 0x0100,
    VPI_FL_QP = 0x0200
};

// Vpi_get mode: values without a charset are taken as they are (already
// UTF-8); any other mode converts them from the local code page.
enum { VPI_MODE_RAW = 4 };

typedef struct VpiProp {
    int32_t id;
    char name[32]; // upper-cased, terminated, without a group prefix
} VpiProp;

typedef struct VpiParam {
    int32_t kind;
    int32_t value;
    char name[16]; // kind -1: the parameter's name when it had one (X-FOO=bar)
    char text[32]; // kind -1: its value
} VpiParam;

enum { VPI_MAXPARAMS = 8 };
typedef struct VpiParams {
    VpiParam e[VPI_MAXPARAMS]; // kind 0 ends the list
} VpiParams;

// Writes the property id with a text value. -81 unknown id; -23 for PHOTO,
// LOGO or SOUND unless params hold a value location other than INLINE; else
// 0 or a stream error.
QEL_EXPORT int Vpi_put(AbsFile *af, int id, const VpiParams *params, const char *value, int flags);
// The same with a free property name (any "X-" name).
QEL_EXPORT int Vpi_putName(AbsFile *af, const char *name, const VpiParams *params, const char *value, int flags);
// A binary-capable property from the whole of src (NULL: an empty value).
// -81 unknown id, -23 not binary-capable.
QEL_EXPORT int Vpi_putBin(AbsFile *af, int id, const VpiParams *params, AbsFile *src, int flags);
QEL_EXPORT int Vpi_putNameBin(AbsFile *af, const char *name, const VpiParams *params, AbsFile *src, int flags);

// Reads the next property: prop and params filled, the value decoded into
// value (UTF-8 text, bounded by size, terminated) or written to sink (binary;
// the sink is rewound). > 0 when a property was read: the value's length, at
// least 1 (an empty value gives 1 with value ""), or the sink write's result;
// -202 at the end of data, a link fault as it came, -251 for a malformed
// name line (skipped, so the caller may read on), -2 out of memory.
QEL_EXPORT int Vpi_get(AbsFile *af, VpiProp *prop, VpiParams *params, char *value, int size, AbsFile *sink, int mode);

QEL_EXPORT const char *Vpi_propName(int id);
// The id of a property name (any case); 0 when unknown.
QEL_EXPORT int Vpi_propId(const char *name);
QEL_EXPORT const char *Vpi_paramName(int kind, int value);
// The media extension of a type value ("jpg", "wav", ...), "" for others.
QEL_EXPORT const char *Vpi_mediaExt(int typeValue);
QEL_EXPORT void Vpi_clearParams(VpiParams *params);
QEL_EXPORT const VpiParam *Vpi_findParam(const VpiParams *params, int kind, const VpiParam *fallback);
QEL_EXPORT int Vpi_hasParam(const VpiParams *params, int kind, int value);
// Into the first free entry: 0, or -201 when all 8 are used.
QEL_EXPORT int Vpi_addParam(VpiParams *params, int kind, int value);
// A kind -1 entry: name (15 bytes, may be NULL) and text (31 bytes).
QEL_EXPORT int Vpi_addParamText(VpiParams *params, const char *name, const char *text);

QEL_END_DECLS

#ifdef __cplusplus
static_assert(sizeof(VpiParam) == 56, "parameter entry layout");
static_assert(sizeof(VpiParams) == 448, "parameter record layout");
static_assert(sizeof(VpiProp) == 36, "property record layout");
#endif
