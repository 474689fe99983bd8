// The Motorola "%PCTL" file commands of the simulated handset (DIR, GET, PUT,
// DEL) over the phone's file tree, each transfer run by lrzsz's sz or rz as a
// child process fed by the link. Stands on simengine and the OBEX family's file tree.
#pragma once
#include <string>

#include "sim/simengine.h"
#include "sim/simfamily.h"

// Faults of the transfers. The byte counts are offsets into what the child
// sends the host; each of them is used by the next transfer only.
struct SimPctlFaults {
    bool okApart = false;         // "OK" in a write of its own, before the ZMODEM start
    long corruptAt = -1;          // one bit flipped at this offset
    long cutAt = -1, cutLen = 0;  // these bytes never reach the host
    long killAt = -1;             // the child is killed once this many bytes went out
    bool refuseOverwrite = false; // a PUT onto an existing file is refused by rz
    bool echoAfterCut = false;    // a transfer that dies leaves the phone in command mode with echo on
};

// Registers "%PCTL" (family kind "pctl"; the file tree is the OBEX family's,
// so profiles name "obex;pctl" and load it with fsroot). The phonebook memory
// "AD" follows the files of "/PB" above 300 (the SIM entries the phone mirrors).
void SimPctl_register(SimEngine &e);
// Text control: "pctl okapart 0|1", "pctl corrupt N", "pctl cut N LEN",
// "pctl kill N", "pctl refuse 0|1", "pctl echo 0|1", "pctl state" (idle or busy). 0 done, -1 unknown.
int SimPctl_control(SimEngine &e, const std::string &args, std::string &out);

extern const SimFamily SimFamily_pctl;
