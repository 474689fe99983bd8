// SMS PDUs as the simulated handset needs them (3GPP TS 23.040): reads the
// three kinds to show them in text mode and to check what a host writes, builds SUBMIT, DELIVER and STATUS-REPORT. Standard library only.
#pragma once
#include <string>

struct SimPdu {
    int kind = 0; // TP-MTI: 0 SMS-DELIVER, 1 SMS-SUBMIT, 2 SMS-STATUS-REPORT
    int firstOctet = 0;
    std::string smsc;   // service-centre address ("+" first when international); may be empty
    std::string number; // originator, destination or recipient
    int numberType = 129;
    int mr = 0; // TP-MR (SUBMIT, STATUS-REPORT)
    int pid = 0;
    int dcs = 0;
    std::string scts; // "yy/MM/dd,hh:mm:ss+zz" (DELIVER, STATUS-REPORT)
    std::string dt;   // discharge time (STATUS-REPORT)
    int st = 0;       // TP-ST
    int vp = -1;      // relative validity octet, -1 when absent
    bool udhi = false;
    bool eightBit = false;
    std::string text; // UTF-8, or the octets as hex text when eightBit
    int udl = 0;
    size_t tpduLen = 0; // octets after the service-centre address
};

// pdu: the octets as a phone hands them out, service-centre address first.
// False with a reason when a length runs past the octets present or a field is malformed.
bool SimPdu_decode(const std::string &pdu, SimPdu &out, std::string &err);
// Octets the service-centre address takes at the start (its length octet included), or -1.
int SimPdu_smscLen(const std::string &pdu);

// Builders; text is UTF-8, sent 7-bit when the GSM alphabet holds it, else
// UCS-2. Time stamps as in SimPdu. The result begins with the SMSC address.
std::string SimPdu_submit(const std::string &smsc, const std::string &da, const std::string &text, int mr, bool srr);
std::string SimPdu_deliver(const std::string &smsc, const std::string &oa, const std::string &text,
                           const std::string &scts);
std::string SimPdu_statusReport(const std::string &smsc, int mr, const std::string &ra, const std::string &scts,
                                const std::string &dt, int st);
// An address field: length (digits, or for the SMSC octets), type and semi-octets.
std::string SimPdu_address(const std::string &number, bool smsc);
