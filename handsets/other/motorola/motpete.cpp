// The Motorola build of the AT-to-OBEX switch ("+MODE=22" in, a line drop
// out), carried by the Motorola OBEX plug-ins and Philips530. Stands on PeTe.
#include "handsets/other/motorola/motpete.h"

namespace {
// The phone answers OK and needs a second before the first OBEX packet.
const PeTeStep kEnter[] = {
    {PETE_SETANY, PETE_STOP, 0, 0, 0, "+MODE=22", nullptr, nullptr},
    {PETE_SLEEP, PETE_IGNORE, 0, 1000, 0, nullptr, nullptr, nullptr},
    {PETE_RAWPAIR, PETE_IGNORE, 0, 0, 0, nullptr, nullptr, nullptr},
    {PETE_DISABLE, PETE_IGNORE, 0, 0, 0, nullptr, nullptr, nullptr},
};
// Nothing is sent: only a dropped line brings the phone back to AT.
// However the leave ends, the AT terminal works again.
const PeTeStep kLeave[] = {
    {PETE_SLEEP, PETE_IGNORE, 0, 5000, 0, nullptr, nullptr, nullptr},
    {PETE_ENABLE, PETE_ALWAYS, 0, 0, 0, nullptr, nullptr, nullptr},
    {PETE_RECONNECT, PETE_STOP, 0, 0, 0, nullptr, nullptr, nullptr},
    {PETE_TESTLINK, PETE_STOP, 0, 2000, 3, nullptr, nullptr, nullptr},
    {PETE_RESTORE, PETE_ALWAYS, 0, 0, 0, nullptr, nullptr, nullptr},
    {PETE_SLEEP, PETE_IGNORE, 0, 1000, 0, nullptr, nullptr, nullptr},
};
} // namespace

const PeTeBuild PeTeBuild_motorola = {"Motorola", kEnter, (int32_t)(sizeof kEnter / sizeof kEnter[0]), kLeave,
                                      (int32_t)(sizeof kLeave / sizeof kLeave[0])};
