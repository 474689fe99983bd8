// Byte-string helpers every module uses: ASCII case folding, bounded copies,
// trimming, suffix tests and IPv4 text. Stands on the C library only.
#pragma once
#include <stdint.h>
#include "base/qelobj.h"

QEL_BEGIN_DECLS

QEL_EXPORT int StrUtil_isAllAscii(const char *str);
// 1 when str is one or more ASCII digits and nothing else (NULL and "" give 0).
QEL_EXPORT int StrUtil_isDigits(const char *str);
QEL_EXPORT char *StrUtil_strupr(char *str);
QEL_EXPORT char *StrUtil_strlwr(char *str);
QEL_EXPORT char *StrUtil_strtrim(char *str);
QEL_EXPORT char *StrUtil_strtrimSet(char *str, const char *set);
QEL_EXPORT const char *StrUtil_trimSpan(const char *str, const char **first, const char **last);
QEL_EXPORT const char *StrUtil_trimSpanSet(const char *str, const char *set, const char **first, const char **last);
QEL_EXPORT char *StrUtil_strinv(char *str);
QEL_EXPORT int StrUtil_stricmp(const char *a, const char *b);
QEL_EXPORT int StrUtil_strincmp(const char *a, const char *b, int n);
QEL_EXPORT const char *StrUtil_stristr(const char *text, const char *sub);
QEL_EXPORT int StrUtil_strxfrm(char *dst, const char *src, int size);
QEL_EXPORT char *StrUtil_strdup(const char *str);
QEL_EXPORT int StrUtil_strend(const char *str, const char *suffix);
QEL_EXPORT int StrUtil_striend(const char *str, const char *suffix);
QEL_EXPORT void StrUtil_randFill(void *buf, int n);

QEL_EXPORT uint32_t NetUtil_ipFromStr(const char *text);
QEL_EXPORT char *NetUtil_ipToStr(uint32_t addr, char *buf, int size);

QEL_END_DECLS
