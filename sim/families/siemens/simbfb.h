// The simulated Siemens phone's binary cable mode (BFB): "^SBFB=1" turns the
// link into checksummed, acknowledged blocks cut into frames of at most 32
// bytes that carry the OBEX server's packets; an AT frame "AT^SBFB=0" turns it
// back. Plays the faults such links show. Stands on simengine and simobex.
#pragma once
#include <cstdint>
#include <string>

#include "sim/families/obex/simobex.h"
#include "sim/simengine.h"

// Faults, counted in blocks from when they are set (1: the next one).
struct SimBfbFaults {
    int noiseAt = 0;    // junk bytes before the phone's block
    int bigHdrAt = 0;   // a frame header announcing 40 bytes before the phone's block
    int badCheckAt = 0; // the phone's block carries a wrong check (line noise) ...
    int badCopies = 1;  // ... in this many of its attempts in a row
    int badEvery = 0;   // > 0: the first attempt of every n-th block of the phone carries a wrong check
    int silentAt = 0;   // the phone sends the first frame of its block, then nothing
    int resendAt = 0;   // the phone misses the host's acknowledgement of its block and sends it again
    int lostAckAt = 0;  // the host's block is taken but its acknowledgement lost
};

class SimBfb {
public:
    explicit SimBfb(SimEngine &e) : engine(e) {}
    // Host bytes while in BFB mode; false once the host switched back to AT.
    bool input(std::string &in);
    // The phone's OBEX packet as one block.
    void sendBlock(const std::string &data);
    void enter();
    void leave();

    SimEngine &engine;
    SimBfbFaults faults;
    bool active = false;
    int phoneBlocks = 0; // blocks the phone sent (resends not counted)
    int hostBlocks = 0;  // good blocks taken from the host, repeats included
    int hostRepeats = 0; // of them, repeats dropped
    int acksSent = 0;
    int acksTaken = 0;

private:
    void frame(int type, const std::string &payload);
    void hostFrame(int type, const std::string &payload);
    void hostBlock();

    std::string block_; // host block being gathered
    size_t need_ = 0;
    int lastHostSeq_ = -1;
    bool txStarted_ = false;
    uint8_t txSeq_ = 0;
    std::string unacked_; // the phone's last block until the host acknowledges it
    std::string obexIn_;  // OBEX bytes taken, not yet a whole packet
    int savedSpeed_ = 0;
};

// The BFB state of an engine (made by the family's registration); nullptr when none.
SimBfb *SimBfb_of(SimEngine &e);
// Registers "^SBFB" and the BFB mode with the engine's OBEX server.
void SimBfb_register(SimEngine &e);
// A new link (a cable plugged in): the phone starts in AT mode.
void SimBfb_linkOpened(SimEngine &e);
// Text control: "bfb noise N", "bfb bighdr N", "bfb badcheck N [COPIES]",
// "bfb badevery N" (0 ends it), "bfb silent N", "bfb resend N", "bfb lostack N",
// "bfb stats": 0 done, -1 unknown.
int SimBfb_control(SimBfb &b, const std::string &args, std::string &out);

// The FCS-16 of PPP (reflected 0x8408, start 0xFFFF) as a phone computes it.
uint16_t SimBfb_fcs(const std::string &bytes);
