// The simulated handset's message commands (3GPP TS 27.005: +CSMS, +CMGF,
// +CPMS, +CSCA, +CSDH, +CSMP, +CMGL, +CMGR, +CMGW, +CMGS, +CMSS, +CMGD) in PDU and text mode, and messages arriving from the network. Stands on simengine, simpdu and simcs.
#pragma once
#include <string>

#include "sim/simengine.h"

// Adds the message commands to the engine's table.
void SimSms_register(SimEngine &e);

// A message arrives from the network (pdu: octets, service-centre address
// first; an SMS-DELIVER, or an SMS-STATUS-REPORT). It is stored and/or
// announced as +CNMI says (+CMTI, +CMT, +CDSI, +CDS). Returns the index it
// was stored at, 0 when it was only pushed to the host or dropped by the
// settings, -1 when the storage is full, -2 when the PDU is malformed or of another kind.
int SimSms_deliver(SimEngine &e, const std::string &pdu);
