// The Philips build of the AT-to-OBEX switch ("+CPROT=0" in, a line drop out),
// carried by Philips855, Philips535 and Philips530. Stands on PeTe.
#include "handsets/other/philips/phipete.h"

namespace {
// The phone's one reply line (CONNECT) is taken without looking at its text.
const PeTeStep kEnter[] = {
    {PETE_ECHO, PETE_IGNORE, 0, 0, 0, nullptr, nullptr, nullptr},
    {PETE_CMDLINE, PETE_STOP, 0, 0, 0, "+CPROT=0", nullptr, nullptr},
    {PETE_SLEEP, PETE_IGNORE, 0, 1000, 0, nullptr, nullptr, nullptr},
    {PETE_RAWPAIR, PETE_IGNORE, 0, 0, 0, nullptr, nullptr, nullptr},
    {PETE_DISABLE, PETE_IGNORE, 0, 0, 0, nullptr, nullptr, nullptr},
};
// The line drop is the way back; a phone that then does not answer AT is a
// lost link, reported as such rather than as a clean leave.
const PeTeStep kLeave[] = {
    {PETE_ENABLE, PETE_IGNORE, 0, 0, 0, nullptr, nullptr, nullptr},
    {PETE_RECONNECT, PETE_IGNORE, 0, 0, 0, nullptr, nullptr, nullptr},
    {PETE_TESTLINK, PETE_FAULT, 0, 2000, 3, nullptr, nullptr, nullptr},
    {PETE_RESTORE, PETE_ALWAYS, 0, 0, 0, nullptr, nullptr, nullptr},
    {PETE_ECHO, PETE_IGNORE, 0, 1, 0, nullptr, nullptr, nullptr},
    {PETE_SLEEP, PETE_IGNORE, 0, 1000, 0, nullptr, nullptr, nullptr},
};
} // namespace

const PeTeBuild PeTeBuild_philips = {"Philips", kEnter, (int32_t)(sizeof kEnter / sizeof kEnter[0]), kLeave,
                                     (int32_t)(sizeof kLeave / sizeof kLeave[0])};
