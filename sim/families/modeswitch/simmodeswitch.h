// The simulated phone's switch from AT commands to OBEX on the same line and
// back: one table of the brands' switch commands, their replies and their way
// back to AT; the OBEX bytes go to the phone's OBEX server. Stands on simengine and simobex.
#pragma once
#include "sim/simengine.h"
#include "sim/simfamily.h"

// How a phone in OBEX mode finds its way back to AT mode (a dropped line
// always does it).
enum SimSwitchBack {
    SIMSWITCH_STAY = 0,          // the command does not switch at all
    SIMSWITCH_DROP = 1,          // only a dropped line
    SIMSWITCH_ESCAPE = 2,        // "+++" between OBEX packets, or a dropped line
    SIMSWITCH_AFTER_DISCONNECT = 3 // after answering an OBEX DISCONNECT it says OK
};

struct SimSwitchRow {
    const char *command; // as the engine names it ("^SQWE", "*EOBEX")
    const char *args;    // the Set form's arguments; "" the plain command, "?" the Test form
    const char *reply;   // the result line before OBEX starts ("OK", "CONNECT"); an
                         // information line before OK for a command that stays
    SimSwitchBack back;
};

// Kind "modeswitch" (with "obex" beside it): the rows whose command the
// profile key obex-switch names (';'-separated; all rows when unset). Key
// switch-reply replaces the reply line of every switching row (a phone
// that says "connect"). Key eobex-silent 1: after "*EOBEX" the phone answers
// the host's first OBEX DISCONNECT in OBEX but stays there, and says OK only
// when a bare DISCONNECT (81 00 03) follows. A command form no row has answers ERROR.
void SimModeSwitch_register(SimEngine &e);
// The rows, for tests.
extern const SimSwitchRow SimModeSwitch_rows[];
extern const int SimModeSwitch_rowCount;

extern const SimFamily SimFamily_modeswitch;
