// Tests of the simulated handset's message commands and network deliveries
// through its engine.
#include "sim/simsms.h"

#include <gtest/gtest.h>

#include "sim/simpdu.h"
#include "sim/testphone.h"

namespace {

// Drives TestPhone with AT command lines and compares the exact bytes it answers. The tests cover
// PDU-mode listing, text-mode header layouts, writing and sending after the '>' prompt, status
// reports and network deliveries under various +CNMI settings, deletion, and a text-only phone
// with a one-slot store. Tests built on TestPhone_profile("generic") rely on the messages it
// preloads. Each test makes its own phones, so stored messages and the message reference counter
// carry over only within one test.
const char *kSubmitHi =
    "0011000A9194032143650000A702C834"; // empty SMSC, then a TPDU of 15 octets: to +4930123456, "Hi"

// The generic profile holds six messages at indices 1 to 6 of a 30-slot SM store; index 2 starts
// unread.
TEST(SimSms, ListsAndReadsInPduMode) {
    TestPhone p(TestPhone_profile("generic"));
    std::string all = p.send("AT+CMGL=4\r");
    EXPECT_EQ(all.substr(0, 23), "\r\n+CMGL: 1,1,,40\r\n07919") << all;
    EXPECT_NE(all.find("+CMGL: 2,0,,62\r\n0791947101670000000A91"), std::string::npos);
    EXPECT_NE(all.find("+CMGL: 6,1,,24\r\n079194710167000006070A"), std::string::npos);
    EXPECT_EQ(all.substr(all.size() - 6), "\r\nOK\r\n");
    // The full listing above turned index 2 from unread to read.
    EXPECT_EQ(p.send("AT+CMGL=0\r"), "\r\nOK\r\n") << "listing marked the unread message read";
    EXPECT_EQ(p.send("AT+CMGR=4\r"),
              "\r\n+CMGR: 2,,24\r\n079194710167000011000A9194032143650000000CC3309B0D6A9741E2F0780D\r\n\r\nOK\r\n");
    EXPECT_EQ(p.send("AT+CMGR=9\r"), "\r\n+CMS ERROR: 321\r\n");
    // Keywords are refused in PDU mode.
    EXPECT_EQ(p.send("AT+CMGL=\"ALL\"\r"), "\r\n+CMS ERROR: 304\r\n");
    EXPECT_EQ(p.send("AT+CPMS?\r"), "\r\n+CPMS: \"SM\",6,30,\"SM\",6,30,\"SM\",6,30\r\n\r\nOK\r\n");
    // Only the first two storages change; the third stays SM and still reports 6 of 30.
    EXPECT_EQ(p.send("AT+CPMS=\"ME\",\"ME\"\r"), "\r\n+CPMS: 0,100,0,100,6,30\r\n\r\nOK\r\n");
    EXPECT_EQ(p.send("AT+CPMS=\"XX\"\r"), "\r\n+CMS ERROR: 302\r\n");
}

TEST(SimSms, TextModeHeadersFollowTheStandard) {
    TestPhone p(TestPhone_profile("generic"));
    // With UCS2 the text bodies come out as hex of the encoded text; the second case switches back
    // to IRA for plain text.
    p.send("AT+CMGF=1;+CSCS=\"UCS2\"\r");
    struct Case {
        const char *cmd, *answer;
    } cases[] = {
        {"AT+CMGR=1", "\r\n+CMGR: \"REC READ\",\"+491761234567\",,\"05/01/14,09:30:00+00\"\r\n"
                      "00480065006C006C006F002000660072006F006D0020007400680065002000730069006D0075006C00610074006F0072"
                      "\r\n\r\nOK\r\n"},
        {"AT+CSCS=\"IRA\";+CMGR=4", "\r\n+CMGR: \"STO UNSENT\",\"+4930123456\",\r\nCall me back\r\n\r\nOK\r\n"},
        {"AT+CMGR=6",
         "\r\n+CMGR: \"REC "
         "READ\",6,7,\"+4930123456\",145,\"05/01/14,09:30:00+00\",\"05/01/14,09:30:00+00\",0\r\n\r\nOK\r\n"},
        {"AT+CMGL=\"STO UNSENT\"", "\r\n+CMGL: 4,\"STO UNSENT\",\"+4930123456\",,\r\nCall me back\r\n\r\nOK\r\n"},
        {"AT+CSDH=1;+CMGL=\"STO SENT\"",
         "\r\n+CMGL: 5,\"STO SENT\",\"+4930123456\",,,145,9\r\nOn my way\r\n\r\nOK\r\n"},
        {"AT+CMGR=5",
         "\r\n+CMGR: \"STO SENT\",\"+4930123456\",,145,17,0,0,0,\"+491710760000\",145,9\r\nOn my way\r\n\r\nOK\r\n"},
        {"AT+CMGL=4", "\r\n+CMS ERROR: 305\r\n"},
    };
    // All cases share one phone, so settings changed in one case, such as +CSCS and +CSDH, hold
    // for the cases after it.
    for (auto &c : cases) EXPECT_EQ(p.send(std::string(c.cmd) + "\r"), c.answer) << c.cmd;
}

TEST(SimSms, WritesAndSendsAfterThePrompt) {
    TestPhone p;
    p.send("AT+CMEE=1\r");
    // The prompt comes alone; the PDU and Ctrl-Z follow in the next send.
    EXPECT_EQ(p.send("AT+CMGW=15\r"), "\r\n> ");
    EXPECT_EQ(p.send(std::string(kSubmitHi) + "\x1a"), "\r\n+CMGW: 1\r\n\r\nOK\r\n");
    EXPECT_EQ(p.e.received.back(), kSubmitHi) << "the typed PDU is recorded";
    EXPECT_EQ(p.send("AT+CMGW=14\r"), "\r\n> ");
    EXPECT_EQ(p.send(std::string(kSubmitHi) + "\x1a"), "\r\n+CMS ERROR: 304\r\n") << "length differs from the TPDU";
    p.send("AT+CMGW=15\r");
    EXPECT_EQ(p.send("00112233\x1b"), "\r\nOK\r\n") << "ESC cancels";
    // The cancelled write stored nothing, so index 2 is still free.
    EXPECT_EQ(p.send("AT+CMGR=2\r"), "\r\n+CMS ERROR: 321\r\n");

    p.send("AT+CMGS=15\r");
    // The first send takes message reference 1.
    EXPECT_EQ(p.send(std::string(kSubmitHi) + "\x1a"), "\r\n+CMGS: 1\r\n\r\nOK\r\n");
    p.send("AT+CMGS=15\r");
    EXPECT_EQ(p.send("0007919471016700F0\x1a"), "\r\n+CMS ERROR: 304\r\n") << "not a SUBMIT of that length";
    // +CMSS sends the message written at index 1 and takes the next reference, 2, from the same
    // counter.
    EXPECT_EQ(p.send("AT+CMSS=1\r"), "\r\n+CMSS: 2\r\n\r\nOK\r\n");
    EXPECT_EQ(p.send("AT+CMGR=1\r").substr(0, 17), "\r\n+CMGR: 3,,15\r\n0") << "sent from storage: STO SENT";

    // Text mode: the number in the command, the text after the prompt.
    p.send("AT+CMGF=1\r");
    EXPECT_EQ(p.send("AT+CMGS=\"+4930123456\"\r"), "\r\n> ");
    // Text-mode sends continue the counter at 3.
    EXPECT_EQ(p.send("Hello\x1a"), "\r\n+CMGS: 3\r\n\r\nOK\r\n");
    EXPECT_EQ(p.send("AT+CMGS=\"+49\"30\"\r"), "\r\n+CMS ERROR: 305\r\n") << "a quote inside the number";
    EXPECT_EQ(p.send("AT+CMGW=\"+4930123456\"\r"), "\r\n> ");
    // Index 2 is still free, since the cancelled write stored nothing.
    EXPECT_EQ(p.send("Stored\x1a"), "\r\n+CMGW: 2\r\n\r\nOK\r\n");
    // A read SUBMIT in text mode has no <scts>, so the header ends with the comma after the
    // number.
    EXPECT_EQ(p.send("AT+CMGR=2\r"), "\r\n+CMGR: \"STO UNSENT\",\"+4930123456\",\r\nStored\r\n\r\nOK\r\n");
}

TEST(SimSms, StatusReportsFollowTheSend) {
    // SUBMIT with TP-SRR (first octet 0x31).
    std::string srr = "0031" + std::string(kSubmitHi + 4);
    struct Case {
        const char *cnmi;
        const char *after; // what follows the send's final result
    } cases[] = {
        {"AT+CNMI=2,1,0,1,0", "\r\n+CDS: 24\r\n07919471016700000601"},
        {"AT+CNMI=2,1,0,2,0", "\r\n+CDSI: \"SM\",1\r\n"},
        {"AT+CNMI=2,1,0,0,0", ""},
        {"AT+CNMI=0,1,0,2,0", ""}, // mode 0: kept in the phone
    };
    // The fourth +CNMI field routes the report: 1 pushes +CDS with the PDU, 2 stores it in SM and
    // announces +CDSI, 0 drops it. Under mode 0 the report is stored and nothing is announced.
    for (auto &c : cases) {
        TestPhone p;
        p.send(std::string(c.cnmi) + "\r");
        p.send("AT+CMGS=15\r");
        std::string a = p.send(srr + "\x1a");
        std::string head = "\r\n+CMGS: 1\r\n\r\nOK\r\n";
        ASSERT_EQ(a.substr(0, head.size()), head) << c.cnmi;
        EXPECT_EQ(a.substr(head.size(), std::string(c.after).size()), c.after) << c.cnmi;
        // When nothing should follow, the answer must end right after OK.
        if (!*c.after) { EXPECT_EQ(a.size(), head.size()) << c.cnmi; }
    }
}

TEST(SimSms, NetworkDeliveriesAsCnmiSays) {
    std::string pdu = SimPdu_deliver("+491710760000", "+4917", "Hi", "05/01/15,10:20:30+04");
    struct Case {
        const char *cnmi;
        int result;
        const char *pushed;
    } cases[] = {
        {"AT+CNMI=2,1", 1, "\r\n+CMTI: \"SM\",1\r\n"},
        {"AT+CNMI=2,2", 0, "\r\n+CMT: ,17\r\n07919471016700000404919471"},
        {"AT+CNMI=2,0", 1, ""},
        {"AT+CNMI=0,1", 1, ""},
    };
    for (auto &c : cases) {
        TestPhone p;
        p.send(std::string(c.cnmi) + "\r");
        // Clearing the output leaves only what the delivery itself pushes.
        p.out.bytes.clear();
        // 1 is the SM index where the message was stored; 0 means it was only pushed.
        EXPECT_EQ(SimSms_deliver(p.e, pdu), c.result) << c.cnmi;
        EXPECT_EQ(p.out.bytes.substr(0, std::string(c.pushed).size()), c.pushed) << c.cnmi;
    }
    TestPhone p;
    p.send("AT+CMGF=1;+CNMI=2,2\r");
    p.out.bytes.clear();
    SimSms_deliver(p.e, pdu);
    // Text mode pushes the sender, an empty <alpha> and the timestamp, then the text on the next
    // line.
    EXPECT_EQ(p.out.bytes, "\r\n+CMT: \"+4917\",,\"05/01/15,10:20:30+04\"\r\nHi\r\n");
    EXPECT_EQ(SimSms_deliver(p.e, SimPdu_submit("", "+4917", "x", 0, false)), -2) << "a SUBMIT never arrives";
    // Dropping the last octet makes the PDU fail to decode.
    std::string cut = pdu.substr(0, pdu.size() - 1);
    EXPECT_EQ(SimSms_deliver(p.e, cut), -2);
}

TEST(SimSms, DeletesOneOrByFlag) {
    TestPhone p(TestPhone_profile("generic"));
    EXPECT_EQ(p.send("AT+CMGD=1\r"), "\r\nOK\r\n");
    EXPECT_EQ(p.send("AT+CMGD=1\r"), "\r\n+CMS ERROR: 321\r\n") << "an empty index";
    // After index 1 is deleted, the Test form lists the indices still in use.
    EXPECT_EQ(p.send("AT+CMGD=?\r"), "\r\n+CMGD: (2,3,4,5,6),(0-4)\r\n\r\nOK\r\n");
    EXPECT_EQ(p.send("AT+CMGD=0,2\r"), "\r\nOK\r\n") << "read and sent go, unread and unsent stay";
    EXPECT_EQ(p.send("AT+CMGD=?\r"), "\r\n+CMGD: (2,4),(0-4)\r\n\r\nOK\r\n");
    EXPECT_EQ(p.send("AT+CMGD=0,4\r"), "\r\nOK\r\n");
    // Flag 4 empties the store whatever the statuses are.
    EXPECT_EQ(p.send("AT+CPMS?\r").substr(0, 18), "\r\n+CPMS: \"SM\",0,30");
}

TEST(SimSms, ModeAndStorageFull) {
    SimProfile prof = SimProfile_builtin();
    // Builds a text-only phone whose SM store has one slot.
    prof.values["cmgf.supported"] = "1";
    prof.values["cmgf"] = "1";
    prof.smsStore("SM")->size = 1;
    TestPhone p(prof);
    EXPECT_EQ(p.send("AT+CMGF=0\r"), "\r\n+CMS ERROR: 303\r\n") << "a phone without PDU mode";
    EXPECT_EQ(p.send("AT+CMGF=?\r"), "\r\n+CMGF: (1)\r\n\r\nOK\r\n");
    p.send("AT+CMGW=\"1\"\r");
    // The first write takes the only slot, index 1, and the second finds the store full (322).
    EXPECT_EQ(p.send("a\x1a"), "\r\n+CMGW: 1\r\n\r\nOK\r\n");
    p.send("AT+CMGW=\"1\"\r");
    EXPECT_EQ(p.send("b\x1a"), "\r\n+CMS ERROR: 322\r\n");
}

} // namespace
