// Character sets of the simulated handset: names and texts as the host's
// +CSCS choice wants them (GSM, IRA, 8859-1, UCS2, UTF-8, UTF8) and the GSM 7-bit alphabet. Standard library only.
#pragma once
#include <string>

// UTF-8 to code points and back; a malformed byte becomes U+FFFD.
std::u32string SimCs_fromUtf8(const std::string &utf8);
std::string SimCs_toUtf8(const std::u32string &text);

// UTF-8 text in the character set (names in +CPBR lines, texts in text-mode
// messages). A character the set cannot hold becomes '?'.
std::string SimCs_encode(const std::string &charset, const std::string &utf8);
// Text from the host in the character set to UTF-8; false when it is malformed
// (odd or non-hex text in the hex sets, invalid UTF-8).
bool SimCs_decode(const std::string &charset, const std::string &text, std::string &utf8);

// GSM 7-bit default alphabet (3GPP TS 23.038) with its extension table:
// septet codes (an escape 0x1B before extension characters). False when a
// character has no code (then it is left out).
bool SimCs_toGsm(const std::u32string &text, std::string &septets);
std::u32string SimCs_fromGsm(const std::string &septets);
