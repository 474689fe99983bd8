// Tests of the simulated handset's PDU reader and builders and its character
// sets, against published vectors and an independent decoder (python3-gammu).
#include "sim/simpdu.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "sim/simcs.h"
#include "sim/simprofile.h"

namespace {

// Fails the current test when the literal is not even-length hex, but still returns what
// SimProfile_fromHex left behind: nothing for an odd length, or the octets read before a bad
// digit.
std::string octets(const char *hex) {
    std::string b;
    EXPECT_TRUE(SimProfile_fromHex(hex, b)) << hex;
    return b;
}

// Each case pairs a hex PDU with the fields the decoder must yield. Kind is TP-MTI (0 DELIVER, 1
// SUBMIT, 2 STATUS-REPORT), and an empty string stands for a field that kind does not carry, such
// as a SUBMIT's time stamp or a status report's text.
TEST(SimPdu, ReadsPublishedAndIndependentVectors) {
    struct Case {
        const char *hex;
        int kind;
        const char *number, *text, *scts, *smsc;
    } cases[] = {
        // The classic DELIVER example of the PDU-format tutorials (its zone
        // octet 08 has the sign bit set and no digits: minus zero).
        {"07911326040000F0040B911346610089F60000208062917314080CC8F71D14969741F977FD07", 0, "+31641600986",
         "How are you?", "02/08/26,19:37:41-00", "+31624000000"},
        // Made by python3-gammu (sim/data/make_messages.py): UCS-2, extension table, SUBMIT.
        {"0791947101670000000A9194988967450008501041900300002C0047007200FC00DF006500200061007500730020004B00F6006C006E0"
         "02020130020039503BB03AD03BD03B7",
         0, "+4989987654", "Grüße aus Köln – Ελένη", "05/01/14,09:30:00+00", "+491710760000"},
        {"0791947101670000000C919471163254760000501041900300001950797A5CD6816A9B3268C37397E91B1F68837AAF3729", 0,
         "+491761234567", "Price: 5€ [net] {ok}", "05/01/14,09:30:00+00", "+491710760000"},
        {"079194710167000011000A9194032143650000000CC3309B0D6A9741E2F0780D", 1, "+4930123456", "Call me back", "",
         "+491710760000"},
        {"079194710167000006070A919403214365501041900300005010419003000000", 2, "+4930123456", "",
         "05/01/14,09:30:00+00", "+491710760000"},
    };
    for (auto &c : cases) {
        SimPdu p;
        std::string err;
        // ASSERT rather than EXPECT, so the field checks never run against a half-filled SimPdu;
        // it ends the whole test at the first failing case.
        ASSERT_TRUE(SimPdu_decode(octets(c.hex), p, err)) << c.hex << ": " << err;
        EXPECT_EQ(p.kind, c.kind) << c.hex;
        EXPECT_EQ(p.number, c.number);
        EXPECT_EQ(p.text, c.text);
        EXPECT_EQ(p.scts, c.scts);
        EXPECT_EQ(p.smsc, c.smsc);
    }
}

// Each input breaks exactly one rule, the one named beside it, so a decoder that accepts one of
// them lacks exactly that check.
TEST(SimPdu, MalformedLengthsAreRefused) {
    const char *bad[] = {
        "",                                               // nothing
        "0C91",                                           // SMSC length past the end
        "00040B9113466100",                               // originator past the end
        "00040B911346610089F600002080629173",             // time stamp cut
        "00040B911346610089F6000020806291731408FFC8F7",   // UDL 255 with two octets
        "00440B911346610089F600002080629173140805FF0102", // header longer than the data
        "0003",                                           // reserved type
    };
    for (const char *hex : bad) {
        SimPdu p;
        std::string err;
        EXPECT_FALSE(SimPdu_decode(octets(hex), p, err)) << hex;
        // Every refusal must also fill err with a reason; returning false with an empty err fails
        // here.
        EXPECT_FALSE(err.empty());
    }
}

// Our builders' output read by python3-gammu's decoder.
std::string gammuDecode(const std::string &pdu, const char *field) {
    // The hex PDU and the field name reach Python as argv rather than inside its source text, and
    // stderr is dropped, so a missing module shows only through the exit status.
    std::string cmd =
        std::string("/usr/bin/python3 -c \"import gammu,sys; d=gammu.DecodePDU(bytes.fromhex(sys.argv[1]),True); "
                    "sys.stdout.write(str(d[sys.argv[2]]))\" ") +
        SimProfile_toHex(pdu) + " " + field + " 2>/dev/null";
    // popen fails only when no shell can be started; a missing python3 or gammu module ends as a
    // nonzero exit and so as "<failed>" below.
    FILE *f = popen(cmd.c_str(), "r");
    if (!f) return "<no python>";
    std::string out;
    char buf[256];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    // Only a clean exit returns the decoded text; the sentinels can never equal an expected field,
    // so the comparisons fail.
    return pclose(f) == 0 ? out : "<failed>";
}

TEST(SimPdu, BuildersReadBackHereAndByAnIndependentDecoder) {
    // Probes the independent decoder with the tutorial vector. When it cannot read that text back,
    // the whole test is skipped, including the local read-back checks below.
    if (gammuDecode(octets("07911326040000F0040B911346610089F60000208062917314080CC8F71D14969741F977FD07"), "Text") !=
        "How are you?")
        GTEST_SKIP() << "python3-gammu not available";
    // A null text marks the 160-character case; its expected text is built in the loop, since 160
    // is the most characters one 7-bit message holds.
    struct Case {
        std::string pdu;
        int kind;
        const char *number, *text;
    } cases[] = {
        {SimPdu_submit("+491710760000", "+4930123456", "Hi {there} €5", 9, true), 1, "+4930123456", "Hi {there} €5"},
        {SimPdu_deliver("+491710760000", "+491761234567", "Ελένη says hi", "05/01/15,10:20:30+04"), 0, "+491761234567",
         "Ελένη says hi"},
        {SimPdu_deliver("", "12345", std::string(160, 'x'), "05/01/15,10:20:30-08"), 0, "12345", nullptr},
        {SimPdu_statusReport("+491710760000", 42, "+4930123456", "05/01/15,10:20:30+04", "05/01/15,10:21:00+04", 0), 2,
         "+4930123456", ""},
    };
    for (auto &c : cases) {
        SimPdu p;
        std::string err;
        // Each builder's output must first read back through this decoder before the independent
        // one is asked.
        ASSERT_TRUE(SimPdu_decode(c.pdu, p, err)) << err;
        EXPECT_EQ(p.kind, c.kind);
        EXPECT_EQ(p.number, c.number);
        std::string want = c.text ? c.text : std::string(160, 'x');
        EXPECT_EQ(p.text, want);
        EXPECT_EQ(gammuDecode(c.pdu, "Number"), c.number);
        // That decoder counts extension-table escapes as characters and pads
        // the text after them (its own encoder's output reads back the same way).
        if (c.kind != 2) { EXPECT_EQ(gammuDecode(c.pdu, "Text").substr(0, want.size()), want); }
    }
    // A round trip with an empty SMSC keeps the negative zone sign of the time stamp, and a status
    // report's TP-MR of 42 reaches the independent decoder as "42".
    SimPdu p;
    std::string err;
    ASSERT_TRUE(SimPdu_decode(SimPdu_deliver("", "1", "x", "05/01/15,10:20:30-08"), p, err));
    EXPECT_EQ(p.scts, "05/01/15,10:20:30-08");
    EXPECT_EQ(gammuDecode(SimPdu_statusReport("", 42, "+4930123456", "05/01/15,10:20:30+04", "05/01/15,10:21:00+04", 0),
                          "MessageReference"),
              "42");
}

// Each pair is checked both ways (encode to the exact wire form, decode back to the same UTF-8),
// so only lossless pairs belong here. UCS2 and UTF8 wire forms are hex text; UTF-8, 8859-1, IRA
// and GSM are raw bytes, with GSM braces as two-byte escape pairs.
TEST(SimCs, NamesInEachCharacterSet) {
    struct Case {
        const char *cs, *utf8, *wire;
    } cases[] = {
        {"UCS2", "Jürgen", "004A00FC007200670065006E"},
        {"UCS2", "Ελένη", "039503BB03AD03BD03B7"},
        {"UTF-8", "Jürgen", "Jürgen"},
        {"UTF8", "Jü", "4AC3BC"},
        {"8859-1", "Jürgen", "J\xfcrgen"},
        {"IRA", "Anna", "Anna"},
        {"GSM", "Δ_ü", "\x10\x11\x7e"},
        {"GSM", "a{b}", "a\x1b(b\x1b)"},
    };
    for (auto &c : cases) {
        EXPECT_EQ(SimCs_encode(c.cs, c.utf8), c.wire) << c.cs << " " << c.utf8;
        std::string back;
        ASSERT_TRUE(SimCs_decode(c.cs, c.wire, back)) << c.cs;
        EXPECT_EQ(back, c.utf8) << c.cs;
    }
    // Lossy sets put '?' for what they cannot hold.
    EXPECT_EQ(SimCs_encode("IRA", "Jürgen"), "J?rgen");
    EXPECT_EQ(SimCs_encode("GSM", "Ελ"), "??");
    std::string out;
    // Bad wire texts: three hex digits for UCS2, a non-hex digit, a UTF-8 lead byte ending the hex
    // or followed by a non-continuation byte, and a byte outside seven bits for IRA.
    for (auto bad : {std::pair<const char *, const char *>{"UCS2", "00E"},
                     {"UCS2", "00G1"},
                     {"UTF8", "C3"},
                     {"UTF-8", "\xc3("},
                     {"IRA", "\xfc"}})
        EXPECT_FALSE(SimCs_decode(bad.first, bad.second, out)) << bad.first << " " << bad.second;
}

} // namespace
