// Ini files as a user or another program leaves them: any bytes read through
// the profile accessor (sections, keys, quotes, long lines, no line ends),
// then written to and read again.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "fuzz/fuzzkit.h"
#include "platform/inifile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const std::string path = "/tmp/qel-fuzz-ini-" + std::to_string(getpid()) + ".ini";
    uint8_t how = FuzzKit_take(data, size);
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return 0;
    fwrite(data, 1, size, f);
    fclose(f);
    // Names the input may hold too: the first bracketed word and the first key.
    std::string text = FuzzKit_text(data, size);
    size_t open = text.find('['), close = text.find(']');
    std::string section =
        open != std::string::npos && close > open ? text.substr(open + 1, close - open - 1) : "comset";
    size_t eq = text.find('=');
    size_t lineStart = eq == std::string::npos ? 0 : text.rfind('\n', eq);
    std::string key = eq == std::string::npos ? "ComType"
                                              : text.substr(lineStart == std::string::npos ? 0 : lineStart + 1,
                                                            eq - (lineStart == std::string::npos ? 0 : lineStart + 1));
    char out[64];
    int room = 1 + how % 64;
    for (const std::string &s : {section, std::string("comset"), std::string("")}) {
        for (const std::string &k : {key, std::string("ComType"), std::string("SelectPhone")}) {
            IniFile_getString(s.c_str(), k.c_str(), "def", out, room, path.c_str());
            IniFile_getInt(s.c_str(), k.c_str(), 7, path.c_str());
        }
    }
    IniFile_writeString(section.c_str(), key.c_str(), (how & 1) ? nullptr : "new value", path.c_str());
    IniFile_writeString("added", "k", "v", path.c_str());
    if (how & 2) IniFile_writeString(section.c_str(), nullptr, nullptr, path.c_str());
    IniFile_getString(section.c_str(), key.c_str(), "", out, sizeof out, path.c_str());
    IniFile_getString("added", "k", "", out, sizeof out, path.c_str());
    unlink(path.c_str());
    return 0;
}
