// Ini reader and writer: [section] headers and key=value lines, names matched
// without regard to case, the first match wins; writes replace the file whole.
// Stands on stdio.
#include "platform/inifile.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/qelerr.h"
#include "base/strutil.h"
#include "base/qelsys.h"

namespace {
// Holds the file as rows with their line ends removed. crlf is set when any row ended in "\r\n",
// and save then ends every row that way, so a file with mixed endings is written back in one
// style.
struct Lines {
    std::vector<std::string> rows;
    bool crlf = false;
};

// Converts the path through QelSys_nativePath into a 4096-byte buffer. A null path or a failed
// conversion gives "", which load treats as a missing file and IniFile_writeString as ERR_ARG.
std::string native(const char *path) {
    char buf[4096];
    if (!path || QelSys_nativePath(path, buf, sizeof buf) < 0) return std::string();
    return buf;
}

// Reads one byte at a time and drops a '\r' only when it directly precedes '\n'. A last row with
// no newline is kept unless it is empty. Returns false only when the open fails; an empty file
// gives no rows and true.
bool load(const std::string &path, Lines &out) {
    FILE *f = path.empty() ? nullptr : fopen(path.c_str(), "rb");
    if (!f) return false;
    std::string cur;
    for (int c; (c = fgetc(f)) != EOF;) {
        if (c == '\n') {
            if (!cur.empty() && cur.back() == '\r') {
                cur.pop_back();
                out.crlf = true;
            }
            out.rows.push_back(cur);
            cur.clear();
        } else {
            cur += static_cast<char>(c);
        }
    }
    if (!cur.empty()) out.rows.push_back(cur);
    fclose(f);
    return true;
}

// Strips spaces, tabs and '\r' from both ends; a row of blanks only gives "".
std::string trim(const std::string &s) {
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return std::string();
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// The section name of a "[name]" line, or false.
bool sectionOf(const std::string &row, std::string &name) {
    std::string t = trim(row);
    // Text after the first ']' is ignored, so "[a] x" names section "a".
    if (t.size() < 2 || t[0] != '[') return false;
    size_t close = t.find(']');
    if (close == std::string::npos) return false;
    name = trim(t.substr(1, close - 1));
    return true;
}

// Key and raw value of a "key=value" line, or false (comments, blank lines).
bool keyOf(const std::string &row, std::string &key, std::string &value) {
    std::string t = trim(row);
    // Rows starting with ';' are comments, and rows starting with '[' are headers, so a header is
    // never read as a key. For example, "SelectPhone = Acme X1  " gives key "SelectPhone" and
    // value "Acme X1".
    if (t.empty() || t[0] == ';' || t[0] == '[') return false;
    size_t eq = t.find('=');
    if (eq == std::string::npos) return false;
    key = trim(t.substr(0, eq));
    value = trim(t.substr(eq + 1));
    return true;
}

// StrUtil_stricmp returns zero for equal names, so the result is negated.
bool same(const std::string &a, const char *b) { return !StrUtil_stricmp(a.c_str(), b); }

// Rows [begin, end) of the section's body; begin is the header row; -1 when absent.
int findSection(const Lines &l, const char *section, int &end) {
    // The first header whose name matches wins. end then moves to the next header or to the last
    // row: rows "[a]","k1=1","","[b]" give begin 0 and end 3.
    std::string name;
    for (int i = 0; i < static_cast<int>(l.rows.size()); i++) {
        if (!sectionOf(l.rows[i], name) || !same(name, section)) continue;
        end = i + 1;
        std::string other;
        while (end < static_cast<int>(l.rows.size()) && !sectionOf(l.rows[end], other)) end++;
        return i;
    }
    return -1;
}

int findKey(const Lines &l, int begin, int end, const char *key, std::string *value) {
    std::string k, v;
    // Starts after the header row, and the first matching key wins, so later duplicates are never
    // seen or changed.
    for (int i = begin + 1; i < end; i++) {
        if (keyOf(l.rows[i], k, v) && same(k, key)) {
            if (value) *value = v;
            return i;
        }
    }
    return -1;
}

bool save(const std::string &path, const Lines &l) {
    // Writing to path + ".tmp" and renaming it over the file replaces the file whole. If any
    // fputs, the fclose or the rename fails, the temp file is removed and the old file stays as it
    // was.
    std::string tmp = path + ".tmp";
    FILE *f = fopen(tmp.c_str(), "wb");
    if (!f) return false;
    const char *eol = l.crlf ? "\r\n" : "\n";
    bool ok = true;
    for (const std::string &r : l.rows) ok = ok && fputs(r.c_str(), f) >= 0 && fputs(eol, f) >= 0;
    ok = (fclose(f) == 0) && ok;
    if (!ok || rename(tmp.c_str(), path.c_str()) != 0) {
        remove(tmp.c_str());
        return false;
    }
    return true;
}

int copyOut(std::string v, char *out, int size) {
    // Writes nothing and returns 0 for a null out or a size of 0 or less.
    if (!out || size <= 0) return 0;
    // One pair of matching quotes around the value is not part of it.
    if (v.size() >= 2 && (v[0] == '"' || v[0] == '\'') && v.back() == v[0]) v = v.substr(1, v.size() - 2);
    int n = static_cast<int>(v.size());
    // Keeps room for the terminator: "Cable" with size 4 becomes "Cab" and returns 3.
    if (n > size - 1) n = size - 1;
    memcpy(out, v.data(), n);
    out[n] = 0;
    return n;
}
} // namespace

int IniFile_getString(const char *section, const char *key, const char *def, char *out, int size, const char *path) {
    // The default is trimmed the same way values are.
    std::string dflt = trim(def ? def : "");
    if (!section || !key) return copyOut(dflt, out, size);
    Lines l;
    if (!load(native(path), l)) return copyOut(dflt, out, size);
    int end = 0, begin = findSection(l, section, end);
    std::string v;
    if (begin < 0 || findKey(l, begin, end, key, &v) < 0) return copyOut(dflt, out, size);
    return copyOut(v, out, size);
}

int IniFile_getInt(const char *section, const char *key, int def, const char *path) {
    char buf[64];
    // A return of 0 covers both a missing key and an empty value, and both give def. Otherwise
    // atoi reads the leading digits, so "com3" gives 0.
    if (IniFile_getString(section, key, "", buf, sizeof buf, path) == 0) return def;
    return atoi(buf);
}

int IniFile_writeString(const char *section, const char *key, const char *value, const char *path) {
    std::string file = native(path);
    if (file.empty() || !section) return ERR_ARG;
    Lines l;
    // A failed load is ignored on purpose, so a missing file starts out empty and save creates it.
    load(file, l);
    int end = 0, begin = findSection(l, section, end);
    if (!key) {
        // Erases the header through the last row of the section, blank rows included.
        if (begin >= 0) l.rows.erase(l.rows.begin() + begin, l.rows.begin() + end);
    } else if (!value) {
        int at = begin < 0 ? -1 : findKey(l, begin, end, key, nullptr);
        if (at >= 0) l.rows.erase(l.rows.begin() + at);
    } else {
        // The row is written as key=value with no spaces, so replacing a key also takes the
        // caller's spelling of its name.
        std::string row = std::string(key) + "=" + value;
        int at = begin < 0 ? -1 : findKey(l, begin, end, key, nullptr);
        if (at >= 0) {
            l.rows[at] = row;
        } else if (begin >= 0) {
            int pos = end;
            while (pos > begin + 1 && trim(l.rows[pos - 1]).empty()) pos--;
            l.rows.insert(l.rows.begin() + pos, row);
        } else {
            // A new section is added at the end of the file.
            l.rows.push_back(std::string("[") + section + "]");
            l.rows.push_back(row);
        }
    }
    return save(file, l) ? 0 : ERR_FILE;
}
