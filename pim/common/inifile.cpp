// CIniFile: reads and writes the values of one ini file (the connectors keep
// their chosen folders in "ini/set.ini" with it). Stands on the platform's ini reader and writer.
#include "pim/common/inifile.h"

#include "platform/inifile.h"

std::string CIniFile::ReadString(const char *section, const char *key, const char *def) const {
    char buf[1024];
    buf[0] = '\0';
    int n = IniFile_getString(section, key, def, buf, sizeof buf, path_.c_str());
    if (n < 0) return def ? def : "";
    return std::string(buf);
}

bool CIniFile::WriteString(const char *section, const char *key, const char *value) const {
    if (path_.empty()) return false;
    return IniFile_writeString(section, key, value, path_.c_str()) == 0;
}
