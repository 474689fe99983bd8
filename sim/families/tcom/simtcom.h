// The Symbian phone-side agent's packet mode: "AT+TCOM=1" turns the AT link
// into frames (type 2 AT text, type 3 OBEX bytes for the phone's OBEX server)
// until a control frame "AT+TCOM=0\r". Stands on simengine and the OBEX family.
#pragma once
#include <string>

#include "sim/simengine.h"
#include "sim/simfamily.h"

// Frame: type, length big-endian counting these three bytes, payload.
enum { SIMTCOM_CONTROL = 2, SIMTCOM_DATA = 3 };

// One frame as the agent writes it.
std::string SimTcom_frame(int type, const std::string &payload);

// Registers "+TCOM" (family kind "tcom"; profiles name it after "obex", whose
// server answers the data frames). Profile keys, read at each use so that
// "set KEY VALUE" plays them on a live link:
//   tcom-finalok 1   "AT+TCOM=1" answered with a final OK in place of CONNECT
//   tcom-split 1     every OBEX answer goes out in two data frames
//   tcom-empty 1     an empty frame (length 3) before every OBEX answer
//   tcom-short 1     the next OBEX answer comes as a frame whose length is 2
// A byte that starts no frame (a host back in AT mode after a new cable open)
// ends packet mode: it is read as the start of a command line.
void SimTcom_register(SimEngine &e);

// 1 while the agent is in packet mode.
bool SimTcom_inPacket(SimEngine &e);

// The family module (kind "tcom").
extern const SimFamily SimFamily_tcom;
