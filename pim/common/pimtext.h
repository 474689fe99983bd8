// Texts the PIM connectors hand between the PIM and the items: UTF-8 cut
// to a byte budget without splitting a character, converted to and from the
// local code page within one, and ORG's value as the one text a PIM keeps.
// Stands on the character-set converter and the structured-value fields.
#pragma once
#include <stddef.h>
#include <string>

// The longest head of a UTF-8 text of at most max bytes that ends on a character boundary.
std::string CutUtf8(const std::string &s, size_t max);
// UTF-8 into the local code page, the input first cut to room - 1 bytes on a
// character boundary; "" when it cannot be converted.
std::string PimText_toLocal(const std::string &utf8, size_t room);
// Local code page into UTF-8, cut to max bytes on a character boundary.
std::string PimText_toUtf8(const std::string &local, size_t max);
// ORG's value as one text: escapes resolved ("Org\; Unit" is "Org; Unit"),
// the separators between components kept as ";".
std::string PimText_orgFromVcard(const std::string &value);
// A text as ORG's value: ";" and "\" escaped, as inside N's fields.
std::string PimText_orgToVcard(const std::string &text);
