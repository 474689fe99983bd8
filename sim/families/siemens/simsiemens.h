// The simulated Siemens phones of the SL45 generation: the binary cable mode
// (simbfb), the file-system target on the OBEX server with the phone's own
// encoding of non-ASCII file names, renames and memory queries, the phonebook
// files with their info.log, and the binary objects of "^SBNR"/"^SBNW".
// Stands on simengine, simobex and simbfb.
#pragma once
#include <string>

#include "sim/families/obex/simobex.h"
#include "sim/simengine.h"
#include "sim/simfamily.h"

// The Siemens file-system target 6B01CB31-4106-11D4-9A77-0050DA3F471F.
extern const std::string SimSiemens_target;

// The phone's form of a UTF-8 file name: ASCII names unchanged, others marked
// with 0x1F and each non-ASCII character of n bytes written as 0xC0+n,
// 0xA0+(its lead byte's low four bits), then 0xC2 and each continuation byte.
std::string SimSiemens_encodeName(const std::string &utf8);
// A name the host sends in that form back to UTF-8 (unmarked names unchanged).
// A two-byte character's lead keeps four bits: it comes back as 0xC0 + them,
// or 0xD0 + them for 0 and 1 (no character starts 0xC0 or 0xC1).
std::string SimSiemens_decodeName(const std::string &name);

// The family module (kind "siemens"; profiles name it after "obex").
extern const SimFamily SimFamily_siemens;
