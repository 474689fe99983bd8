// Texts the PIM connectors hand between the PIM and the items: UTF-8 cut
// to a byte budget without splitting a character, and converted to and from
// the local code page within one. Stands on the character-set converter.
#include "pim/common/pimtext.h"

#include <vector>

#include "base/csutil.h"

std::string CutUtf8(const std::string &s, size_t max) {
    if (s.size() <= max) return s;
    size_t n = max;
    while (n > 0 && ((unsigned char)s[n] & 0xC0) == 0x80) --n; // s[n] would start the cut-off part
    return s.substr(0, n);
}

std::string PimText_toLocal(const std::string &utf8, size_t room) {
    std::string in = CutUtf8(utf8, room ? room - 1 : 0);
    std::vector<char> buf(in.size() * 4 + 1);
    int n = CsUtil_utf8ToLocal(in.c_str(), buf.data(), (int)buf.size());
    return n < 0 ? std::string() : std::string(buf.data(), (size_t)n);
}

std::string PimText_toUtf8(const std::string &local, size_t max) {
    std::vector<char> buf(local.size() * 3 + 1);
    int n = CsUtil_localToUtf8(local.c_str(), buf.data(), (int)buf.size());
    return CutUtf8(n < 0 ? std::string() : std::string(buf.data(), (size_t)n), max);
}
