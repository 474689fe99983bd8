// GmcTe: asks a GSM phone for its identity and state with the standard 27.007
// commands, and parses the small AT reply lists. Stands on the AT terminal and the AT lexers.
#pragma once
#include <stdint.h>
#include "base/qelobj.h"
#include "msoth/msitf.h"

QEL_BEGIN_DECLS

struct AtTe;
struct AbsFile;

// Queries: the text length (or 0) on success, -9 when the phone answered an
// error, a link fault otherwise.
QEL_EXPORT int GmcTe_getMan(struct AtTe *te, char *buf, int len);
QEL_EXPORT int GmcTe_getModel(struct AtTe *te, char *buf, int len);
QEL_EXPORT int GmcTe_getVer(struct AtTe *te, char *buf, int len);
// A leading "IMEI" (some phones put it before the digits) is removed.
QEL_EXPORT int GmcTe_getImei(struct AtTe *te, char *buf, int len);
QEL_EXPORT int GmcTe_getImsi(struct AtTe *te, char *buf, int len);
QEL_EXPORT int GmcTe_getCs(struct AtTe *te, char *buf, int len);
QEL_EXPORT int GmcTe_testCs(struct AtTe *te, char *buf, int len);
// The number field of the +CNUM answer; -92 for another shape.
QEL_EXPORT int GmcTe_getOwnNo(struct AtTe *te, char *buf, int len);
// 0; *level the charge level in percent (level may be NULL); -92 for another shape.
QEL_EXPORT int GmcTe_getBattery(struct AtTe *te, int *level);
// 0; *percent = rssi * 100 / 31, or -1 when the phone does not know; -92 without a value.
QEL_EXPORT int GmcTe_getSignal(struct AtTe *te, int *percent);
// 0; the year stays the phone's two digits; -92 for another shape.
QEL_EXPORT int GmcTe_getClock(struct AtTe *te, MsClock *out);
// Setters: 0, -9 when the phone refused, a link fault; -81 for a name longer
// than 24 characters or one that would break the command.
QEL_EXPORT int GmcTe_setCs(struct AtTe *te, const char *name);
QEL_EXPORT int GmcTe_setClock(struct AtTe *te, const MsClock *in);
// Self-test: logs the identity (personal identifiers masked) and the character sets.
QEL_EXPORT int GmcTe_test(struct AtTe *te);

// One field of a comma-separated list: kind 256 quoted, 257 word, 0 empty.
typedef struct GmcTeStrField {
    int32_t kind;
    char text[80];
} GmcTeStrField;

// Parsers over an AbsFile lexer source (the range and name-range parsers
// are the base library's, base/at/gmcrange.h).
// (0,1,3-5): map[v] = 255 for every listed v below n; 0 when the list ends with ")", else -1.
QEL_EXPORT int GmcTe_parseNumList(struct AbsFile *src, unsigned char *map, int n);
// Fields read (at most n stored), or the link fault of the lexer.
QEL_EXPORT int GmcTe_parseStrList(struct AbsFile *src, GmcTeStrField *records, int n);

QEL_END_DECLS
