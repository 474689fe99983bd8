// Texts the PIM connectors hand between the PIM and the items: UTF-8 cut
// to a byte budget without splitting a character, converted to and from the
// local code page within one, and ORG's value as the one text a PIM keeps.
// Stands on the character-set converter and the structured-value fields.
#include "pim/common/pimtext.h"

#include <vector>

#include "base/csutil.h"
#include "base/vpifield.h"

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

std::string PimText_orgFromVcard(const std::string &value) {
    std::vector<char> field(value.size() + 1);
    std::string out;
    const char *p = value.c_str();
    for (bool first = true; p; first = false) {
        p = VpiField_next(p, field.data(), (int)field.size());
        if (!first) out += ';';
        out += field.data();
    }
    return out;
}

std::string PimText_orgToVcard(const std::string &text) {
    std::vector<char> buf(text.size() * 2 + 2);
    const char *fields[] = {text.c_str()};
    int n = VpiField_join(buf.data(), (int)buf.size(), fields, 1);
    return std::string(buf.data(), (size_t)n);
}
