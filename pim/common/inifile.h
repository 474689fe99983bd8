// CIniFile: reads and writes the values of one ini file (the connectors keep
// their chosen folders in "ini/set.ini" with it). Stands on the platform's ini reader and writer.
#pragma once
#include <string>

class CIniFile {
public:
    // The path is kept as given; an empty path names no file.
    explicit CIniFile(std::string path) : path_(std::move(path)) {}
    const std::string &Path() const { return path_; }

    // The value, or def when the file or the key is missing; at most 1023 characters.
    std::string ReadString(const char *section, const char *key, const char *def) const;
    // True when the value was written (NULL value removes the key).
    bool WriteString(const char *section, const char *key, const char *value) const;

private:
    std::string path_;
};
