// The SiemensX65 build of the AT-to-OBEX switch: "^SQWE=0" and "^SQWE=3" in,
// the "+++" escape and a line drop out. Stands on PeTe.
#include "handsets/siemens/plugs/x65pete.h"

namespace {
// The escape goes out as one write with its trailing zero byte and no CR.
const char kEscape[6] = {'+', '+', '+', 'A', 'T', 0};

const PeTeStep kEnter[] = {
    {PETE_SETANY, PETE_STOP, 0, 0, 0, "^SQWE=0", nullptr, nullptr},
    {PETE_SETANY, PETE_STOP, 0, 0, 0, "^SQWE=3", nullptr, nullptr},
    {PETE_RAWPAIR, PETE_IGNORE, 0, 0, 0, nullptr, nullptr, nullptr},
    {PETE_DISABLE, PETE_IGNORE, 0, 0, 0, nullptr, nullptr, nullptr},
};
// The phone needs its guard time after the escape, and a dropped line to be
// sure it left OBEX mode, before it answers AT again. However the leave ends,
// the AT terminal works again: a terminal left disabled refuses every command
// of every interface until the plug-in is reloaded.
const PeTeStep kLeave[] = {
    {PETE_SEND, PETE_STOP, sizeof kEscape, 0, 0, nullptr, nullptr, kEscape},
    {PETE_SLEEP, PETE_IGNORE, 0, 5000, 0, nullptr, nullptr, nullptr},
    {PETE_ENABLE, PETE_ALWAYS, 0, 0, 0, nullptr, nullptr, nullptr},
    {PETE_RECONNECT, PETE_STOP, 0, 0, 0, nullptr, nullptr, nullptr},
    {PETE_TESTLINK, PETE_STOP, 0, 2000, 3, nullptr, nullptr, nullptr},
    {PETE_RESTORE, PETE_ALWAYS, 0, 0, 0, nullptr, nullptr, nullptr},
    {PETE_SLEEP, PETE_IGNORE, 0, 1000, 0, nullptr, nullptr, nullptr},
};
} // namespace

const PeTeBuild PeTeBuild_siemensX65 = {"SiemensX65", kEnter, (int32_t)(sizeof kEnter / sizeof kEnter[0]), kLeave,
                                        (int32_t)(sizeof kLeave / sizeof kLeave[0])};
