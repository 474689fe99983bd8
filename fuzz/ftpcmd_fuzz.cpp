// What an FTP client sends on the control connection: bytes arriving in any
// pieces, cut into command lines, each split into its word and argument, and
// PORT's argument.
#include <algorithm>

#include "ftpd/ftpcmd.h"
#include "ftpd/ftpsrv.h"
#include "fuzz/fuzzkit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    uint8_t how = FuzzKit_take(data, size);
    std::string pending, line, word, arg;
    size_t piece = 1 + how % 300;
    for (size_t at = 0; at < size; at += piece) {
        pending.append(reinterpret_cast<const char *>(data) + at, std::min(piece, size - at));
        int r;
        while ((r = FtpSrv_takeLine(pending, line)) > 0) {
            if (line.size() + 2 > FTPSRV_LINE_MAX) __builtin_trap();
            if (FtpCmd_split(line, word, arg)) {
                if (arg.find_first_of(std::string("\0\r\n", 3)) != std::string::npos) __builtin_trap();
                uint32_t addr;
                unsigned port;
                if (FtpCmd_parsePort(arg, &addr, &port) && port > 65535) __builtin_trap();
            }
        }
        if (r < 0) break; // the server ends such a connection
    }
    uint32_t addr;
    unsigned port;
    FtpCmd_parsePort(std::string(reinterpret_cast<const char *>(data), size), &addr, &port);
    return 0;
}
