/*
 * Checks the SMS TPDU codec against a vector file, against a Python peer decoder run as a
 * subprocess, and against hand-built TPDUs for edge cases. Small helpers turn hex into bytes and
 * back, parse space-separated key=value lines, and build records. Both the vector file and the
 * peer's output use that line format. expectSame then compares such a line field by field with a
 * record. The peer test writes our encoded TPDUs to a temporary file, runs the script on it, and
 * matches its output back by case name.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "base/qelerr.h"
#include "gsmat/smspdu.h"

namespace {

using Fields = std::map<std::string, std::string>;
using Bytes = std::vector<uint8_t>;

// Two hex digits per octet, in either case. A trailing odd digit is dropped.
Bytes unhex(const std::string &h) {
    Bytes out;
    for (size_t i = 0; i + 1 < h.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoi(h.substr(i, 2), nullptr, 16)));
    return out;
}

// Lower-case hex, so it matches the lower-case vector and peer strings it is compared with.
std::string hex(const void *data, int n) {
    static const char *d = "0123456789abcdef";
    const auto *p = static_cast<const uint8_t *>(data);
    std::string s;
    for (int i = 0; i < n; i++) {
        s += d[p[i] >> 4];
        s += d[p[i] & 15];
    }
    return s;
}

// Splits on whitespace and keeps only tokens holding "=". Only the first "=" splits, so "a=b=c"
// maps a to "b=c", and a later duplicate key overwrites an earlier one.
Fields parseLine(const std::string &line) {
    Fields f;
    std::istringstream in(line);
    std::string tok;
    while (in >> tok) {
        size_t eq = tok.find('=');
        if (eq != std::string::npos) f[tok.substr(0, eq)] = tok.substr(eq + 1);
    }
    return f;
}

// Joins year through second and leaves out the zone at index 6, so zone differences never fail a
// comparison. For example, {2011,1,11,13,25,41,4} gives "2011,1,11,13,25,41".
std::string stamp(const int32_t t[7]) {
    std::string s;
    for (int i = 0; i < 6; i++) s += (i ? "," : "") + std::to_string(t[i]);
    return s;
}

// Minutes a relative TP-VP octet stands for (3GPP TS 23.040 9.2.3.12.1).
int vpMinutes(int v) {
    // Octets 0..143 are 5-minute steps: 11 gives (11+1)*5 = 60.
    if (v <= 143) return (v + 1) * 5;
    // Octets 144..167 are 12 hours plus 30-minute steps: 144 gives 750.
    if (v <= 167) return 720 + (v - 143) * 30;
    // Octets 168..196 are whole days counted from two: 169 gives 3*1440 = 4320.
    if (v <= 196) return (v - 166) * 1440;
    // Octets 197..255 are weeks counted from five: 255 gives 63 weeks.
    return (v - 192) * 10080;
}

// What the peer read (or what a vector says) against our record.
void expectSame(const Fields &f, int kind, const SmsPduRec &rec) {
    // An error line lacks the other keys, and at() would throw on them, so this stops the helper
    // first.
    ASSERT_EQ(f.count("error"), 0u) << "peer refused the PDU";
    EXPECT_EQ(std::stoi(f.at("kind")), kind);
    EXPECT_EQ(f.at("number"), rec.number);
    // Compared as hex over textLen bytes, so raw 8-bit data and text holding NULs compare exactly.
    EXPECT_EQ(f.at("text"), hex(rec.text, rec.textLen));
    // The peer prints an empty udh when there is no header, so the record's header bytes count
    // only under udhi.
    EXPECT_EQ(f.at("udh"), rec.udhi ? hex(rec.udh, rec.udhLen) : "");
    EXPECT_EQ(std::stoi(f.at("eightbit")), rec.eightBit);
    // Only the kinds that carry these keys print them, so a missing key skips its check.
    if (f.count("mr")) { EXPECT_EQ(std::stoi(f.at("mr")), rec.mr); }
    if (f.count("st")) { EXPECT_EQ(std::stoi(f.at("st")), rec.st); }
    if (f.count("scts")) { EXPECT_EQ(f.at("scts"), stamp(rec.scts)); }
    if (f.count("dt")) { EXPECT_EQ(f.at("dt"), stamp(rec.dt)); }
}

std::vector<Fields> loadVectors() {
    std::ifstream in(std::string(QEL_SOURCE_DIR) + "/gsmat/testdata/pdu_vectors.txt");
    std::vector<Fields> out;
    std::string line;
    while (std::getline(in, line))
        if (!line.empty() && line[0] != '#') out.push_back(parseLine(line));
    return out;
}

SmsPduRec textRec(const char *number, const std::string &text) {
    // Zero-initialised, so every field left unset (udhi, eightBit, vp, dataCoding, the stamps)
    // encodes as 0.
    SmsPduRec r{};
    snprintf(r.number, sizeof r.number, "%s", number);
    r.textLen = static_cast<int32_t>(text.size());
    // Not terminated here; the zero fill supplies the terminator.
    memcpy(r.text, text.data(), text.size());
    return r;
}

void setUdh(SmsPduRec &r, const std::string &udhHex) {
    Bytes u = unhex(udhHex);
    r.udhi = 1;
    // udhLen counts the whole header, its own length octet included: "050003aa0201" gives 6.
    r.udhLen = static_cast<uint8_t>(u.size());
    memcpy(r.udh, u.data(), u.size());
}

int decodeHex(const std::string &h, SmsPduRec *rec, int *kind = nullptr) {
    Bytes b = unhex(h);
    // A placeholder kind lets callers that want only the record pass no pointer.
    int k = -1;
    return SmsPdu_decode(kind ? kind : &k, rec, b.data(), static_cast<int>(b.size()));
}

} // namespace

// Vectors of an independent encoder (python3-gammu) and classic published
// examples decode to exactly what the peer's own decoder reads from them.
TEST(SmsPduPeer, DecodesThePeersVectors) {
    std::vector<Fields> vectors = loadVectors();
    ASSERT_FALSE(vectors.empty());
    for (const Fields &f : vectors) {
        SCOPED_TRACE(f.at("name"));
        Bytes pdu = unhex(f.at("pdu"));
        SmsPduRec rec;
        int kind = -1;
        // rec is not initialised here. The decoder clears it first, so any leftover value would
        // show up as a mismatch.
        ASSERT_EQ(SmsPdu_decode(&kind, &rec, pdu.data(), static_cast<int>(pdu.size())), 0);
        expectSame(f, kind, rec);
        // After decoding, vp holds the raw relative octet, so it is converted to minutes before
        // the comparison.
        if (f.count("vpmin")) { EXPECT_EQ(vpMinutes(rec.vp), std::stoi(f.at("vpmin"))); }
    }
}

// Every octet a TPDU announces must be there: each strict prefix of every
// vector is refused, and (copied to an exact-size buffer) never read past.
TEST(SmsPduPeer, EveryTruncationIsRefused) {
    for (const Fields &f : loadVectors()) {
        SCOPED_TRACE(f.at("name"));
        Bytes pdu = unhex(f.at("pdu"));
        // Every length from 0 (empty input) up to one octet short is tried, and each must be
        // refused.
        for (size_t n = 0; n < pdu.size(); n++) {
            // An exactly sized copy lets memory checkers catch any read past n.
            Bytes cut(pdu.begin(), pdu.begin() + n);
            SmsPduRec rec;
            int kind;
            EXPECT_EQ(SmsPdu_decode(&kind, &rec, cut.data(), static_cast<int>(n)), ERR_PARSE) << n;
        }
    }
}

// Our encoder's TPDUs as the peer's decoder reads them.
TEST(SmsPduPeer, PeerDecodesOurPdus) {
    struct Case {
        const char *name;
        int kind;
        SmsPduRec rec;
        int vpMin; // what the peer should read as validity, 0: not a SUBMIT
    };
    std::vector<Case> cases;
    // Each case stores a copy of r, so later edits to r leave earlier cases alone.
    auto add = [&](const char *name, int kind, SmsPduRec r, int vpMin = 0) { cases.push_back({name, kind, r, vpMin}); };

    SmsPduRec r = textRec("+4915112345678", "Hello, world! 100% sure? $5 @home _x");
    // 1440 minutes encodes as octet 167 (720 + 24*30), which reads back as exactly 1440.
    r.mr = 7, r.vp = 1440, r.srr = 1;
    add("submit-7bit", SMSPDU_SUBMIT, r, 1440);
    r = textRec("0171123456", "Gr\xC3\xBC\xC3\x9F"
                              "e [x] \xF0\x9F\x98\x80 \xE6\x97\xA5\xE6\x9C\xAC");
    // A vp of 0 selects the three-day default, octet 169.
    r.vp = 0;
    // Umlauts, a bracket, an emoji outside the BMP and CJK characters rule out 7-bit.
    add("submit-ucs2", SMSPDU_SUBMIT, r, 3 * 1440);
    r = textRec("+420123456789", "");
    // 140 octets fill the whole user-data field. 50000 minutes is above 30 days, so it clamps to
    // octet 255, which reads as 63 weeks.
    r.eightBit = 1, r.textLen = 140, r.vp = 50000;
    // i*3 wraps modulo 256, so many byte values appear, 0 included.
    for (int i = 0; i < 140; i++) r.text[i] = static_cast<char>(i * 3);
    add("submit-8bit-140", SMSPDU_SUBMIT, r, 63 * 10080);
    r = textRec("+420123456789", std::string(153, 'c'));
    // A 6-octet header is 48 bits plus one fill bit, which is 7 septets; that leaves exactly 153
    // septets for the text.
    setUdh(r, "050003aa0201");
    // 721 is just over 12 hours, so it rounds up to octet 144, read as 750 minutes.
    r.vp = 721;
    add("submit-concat8", SMSPDU_SUBMIT, r, 750);
    r = textRec("+420123456789", std::string(152, 'd'));
    // A 7-octet header is exactly 8 septets, so 152 text septets make 160.
    setUdh(r, "06080412340301");
    r.vp = 5;
    add("submit-concat16", SMSPDU_SUBMIT, r, 5);
    r = textRec("+420123456789", "\xD0\x96\xD0\xB8\xD0\xB2");
    setUdh(r, "050003aa0202");
    r.vp = 43200;
    add("submit-ucs2-concat", SMSPDU_SUBMIT, r, 30 * 1440);
    r = textRec("+420123456789", std::string(160, 'Z'));
    add("submit-160", SMSPDU_SUBMIT, r, 3 * 1440);

    r = textRec("+31641600986", "How are you? @$_");
    r.flagBit2 = 1;
    const int32_t when[7] = {2011, 1, 11, 13, 25, 41, 4};
    memcpy(r.scts, when, sizeof when);
    add("deliver-7bit", SMSPDU_DELIVER, r);
    // Alphanumeric originator. The braces are outside SmsPdu_isGsmChar, so they too would force
    // UCS-2.
    r = textRec("Bank", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 {}");
    memcpy(r.scts, when, sizeof when);
    add("deliver-alnum-ucs2", SMSPDU_DELIVER, r);
    r = textRec("+31628870634", "");
    // r keeps the number and the empty text; a STATUS-REPORT adds the mr and st fields.
    r.mr = 214, r.st = 0;
    memcpy(r.scts, when, sizeof when);
    const int32_t done[7] = {2011, 1, 11, 17, 59, 17, 0};
    memcpy(r.dt, done, sizeof done);
    add("status-report-delivered", SMSPDU_STATUS_REPORT, r);
    r.st = 0x46, r.mr = 69;
    add("status-report-expired", SMSPDU_STATUS_REPORT, r);

    // mkstemp fills in the X's of path and opens the file; the path is passed to the peer and then
    // unlinked.
    char path[] = "/tmp/smspdu_peer_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    std::string lines;
    for (const Case &c : cases) {
        uint8_t tpdu[SMSPDU_TPDU_MAX];
        int n = SmsPdu_encode(c.kind, &c.rec, tpdu, sizeof tpdu);
        ASSERT_GT(n, 0) << c.name;
        // One line per case, "name hexpdu", is what the peer script reads.
        lines += std::string(c.name) + " " + hex(tpdu, n) + "\n";
    }
    ASSERT_EQ(write(fd, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
    close(fd);

    std::string cmd = "/usr/bin/python3 " + std::string(QEL_SOURCE_DIR) + "/gsmat/testdata/pdu_peer.py decode " + path;
    FILE *p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::map<std::string, Fields> peer;
    char buf[4096];
    while (fgets(buf, sizeof buf, p)) {
        Fields f = parseLine(buf);
        // Indexed by name, so the order of the peer's output does not matter.
        peer[f["name"]] = f;
    }
    // The file is unlinked before the status check, so it is removed even when the peer failed.
    int status = pclose(p);
    unlink(path);
    ASSERT_EQ(status, 0) << "python3-gammu is part of the test setup (scripts/setup.sh)";

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(peer.count(c.name), 1u);
        const Fields &f = peer[c.name];
        expectSame(f, c.kind, c.rec);
        // Only SUBMIT cases set vpMin; the other kinds skip this check.
        if (c.vpMin) { EXPECT_EQ(std::stoi(f.at("vpmin")), c.vpMin); }
    }
}

TEST(SmsPduEncode, ValidityOctets) {
    // Boundaries: 0 gives 0xA9 (three days). 6 rounds up to octet 1 (10 minutes). 2880 is octet
    // 168, and 2881 rounds up to 169. Anything above 43200 clamps to 0xFF.
    const int cases[][2] = {{0, 0xA9},   {5, 0},      {6, 1},      {720, 143},   {721, 144},   {1440, 167},
                            {1441, 168}, {2880, 168}, {2881, 169}, {43200, 196}, {43201, 0xFF}};
    for (const auto &c : cases) EXPECT_EQ(SmsPdu_encValidity(c[0]), c[1]) << c[0];
}

TEST(SmsPduEncode, AlphabetChoiceAndLimits) {
    // 160 septets pack into ceil(160*7/8) = 140 octets, hence 141 with UDL 160. UCS-2 counts
    // octets: "a[b" is 6 plus the length octet. "~" is outside the GSM set, so 70 of them take 140
    // octets. The header "06..." claims six element octets where only five follow.
    struct {
        const char *what;
        std::string text;
        int eightBit;
        const char *udh;
        int rc; // octets written (UDL octet included) or the error
        int dcs;
        int udl;
    } cases[] = {
        {"160 GSM characters fill 140 octets", std::string(160, 'a'), 0, nullptr, 141, 0, 160},
        {"161 are too many", std::string(161, 'a'), 0, nullptr, ERR_ARG, 0, 0},
        {"a bracket makes UCS-2", "a[b", 0, nullptr, 7, 8, 6},
        {"$ and @ stay 7-bit", "Pay $5 @ 10", 0, nullptr, 11, 0, 11},
        {"70 UCS-2 characters fit", std::string(70, '~'), 0, nullptr, 141, 8, 140},
        {"71 do not", std::string(71, '~'), 0, nullptr, ERR_ARG, 0, 0},
        {"140 octets of data fit", std::string(140, '\x01'), 1, nullptr, 141, 4, 140},
        {"141 do not", std::string(141, '\x01'), 1, nullptr, ERR_ARG, 0, 0},
        {"header + 153 septets", std::string(153, 'x'), 0, "050003010201", 141, 0, 160},
        {"header + 154 septets", std::string(154, 'x'), 0, "050003010201", ERR_ARG, 0, 0},
        {"header + 134 data octets", std::string(134, 'x'), 1, "050003010201", 141, 4, 140},
        {"header length octet disagrees", "x", 0, "060003010201", ERR_ARG, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SmsPduRec r = textRec("", c.text);
        r.eightBit = c.eightBit;
        if (c.udh) setUdh(r, c.udh);
        uint8_t out[141];
        // A value no case expects, to show that dcs was really written.
        uint8_t dcs = 0xEE;
        int n = SmsPdu_encUserData(&r, out, sizeof out, &dcs);
        EXPECT_EQ(n, c.rc);
        if (n > 0) {
            EXPECT_EQ(dcs, c.dcs);
            EXPECT_EQ(out[0], c.udl);
        }
    }
    SmsPduRec r = textRec("", "Pay $5 @ 10_");
    r.dataCoding = 0x10; // message class bits ride along
    uint8_t out[141], dcs;
    // 7-bit scheme 0, since "$", "@" and "_" pass, OR-ed with 0x10 gives 0x10.
    ASSERT_GT(SmsPdu_encUserData(&r, out, sizeof out, &dcs), 0);
    EXPECT_EQ(dcs, 0x10);
    // A buffer under 141 octets is refused even though this text needs only 12.
    EXPECT_EQ(SmsPdu_encUserData(&r, out, 140, &dcs), ERR_ARG);
    char gsm[] = "$@_a";
    EXPECT_EQ(SmsPdu_asciiToGsm(gsm, 4), 1);
    EXPECT_EQ(hex(gsm, 4), "02001161");
    EXPECT_EQ(SmsPdu_isGsmStr("[", -1), 0);
    EXPECT_EQ(SmsPdu_isGsmStr("\xC3\xA9", -1), 0);
    EXPECT_EQ(SmsPdu_isGsmStr("Az 09 !\"#%&'()*+,-./:;<=>?\r\n$@_", -1), 1);
}

TEST(SmsPduEncode, KindsRoundTripThroughOurDecoder) {
    SmsPduRec s = textRec("+12345", "x");
    s.mr = 0x42, s.vp = 60, s.flagBit2 = 1, s.replyPath = 1, s.srr = 1, s.pid = 0x41;
    uint8_t buf[SMSPDU_TPDU_MAX];
    int n = SmsPdu_encode(SMSPDU_SUBMIT, &s, buf, sizeof buf);
    // Reads as: first octet 0xB5, MR 0x42, five digits of type 0x91 packed as 21 43 f5, PID 0x41,
    // DCS 0, VP 0x0b, UDL 1, then "x" as one septet, 0x78.
    EXPECT_EQ(hex(buf, n), "b54205912143f541000b0178");
    // (first octet 0xB5: TP-RP, TP-SRR, relative validity, TP-RD, SUBMIT)
    SmsPduRec d;
    int kind;
    ASSERT_EQ(SmsPdu_decode(&kind, &d, buf, n), 0);
    EXPECT_EQ(kind, SMSPDU_SUBMIT);
    // 60 minutes is (60/5) - 1 = 11, and the decoder keeps the octet, not the minutes.
    EXPECT_EQ(d.vp, 11);
    EXPECT_EQ(d.mr, 0x42);
    EXPECT_EQ(d.pid, 0x41);
    EXPECT_EQ(d.flagBit2 + d.replyPath + d.srr, 3);

    SmsPduRec sr = textRec("+12345", "");
    sr.mr = 9, sr.st = 0x20, sr.replyPath = 1;
    // A leap day and zone -16 (minus four hours, counted in quarter hours) test the day range and
    // negative zones.
    const int32_t t[7] = {2024, 2, 29, 23, 59, 58, -16};
    memcpy(sr.scts, t, sizeof t);
    memcpy(sr.dt, t, sizeof t);
    n = SmsPdu_encode(SMSPDU_STATUS_REPORT, &sr, buf, sizeof buf);
    // First octet, MR and ST make 3; address length, type and three digit octets make 5; the two
    // stamps make 14. There is no TP-PI octet, matching piPresent 0 below.
    EXPECT_EQ(n, 3 + 5 + 14);
    EXPECT_EQ(buf[0] & 3, 2);
    ASSERT_EQ(SmsPdu_decode(&kind, &d, buf, n), 0);
    EXPECT_EQ(kind, SMSPDU_STATUS_REPORT);
    EXPECT_EQ(d.st, 0x20);
    EXPECT_EQ(d.replyPath, 1);
    EXPECT_EQ(memcmp(d.dt, t, sizeof t), 0);
    EXPECT_EQ(d.piPresent, 0);

    EXPECT_EQ(SmsPdu_encode(3, &sr, buf, sizeof buf), ERR_ARG);
    // 21 octets is one short of the 22 this report needs.
    EXPECT_EQ(SmsPdu_encode(SMSPDU_STATUS_REPORT, &sr, buf, 21), ERR_ARG);
    // 21 digits, one more than an address may hold.
    SmsPduRec bad = textRec("+123456789012345678901", "x");
    EXPECT_EQ(SmsPdu_encode(SMSPDU_SUBMIT, &bad, buf, sizeof buf), ERR_ARG);
    SmsPduRec deliver = textRec("+1", "x");
    deliver.scts[1] = 13; // no month 13
    EXPECT_EQ(SmsPdu_encode(SMSPDU_DELIVER, &deliver, buf, sizeof buf), ERR_ARG);
}

// A UCS-2 text may hold U+0000: it is a character, and re-encoding keeps the
// text's length instead of ending there.
TEST(SmsPduEncode, Ucs2NulKeepsItsPlace) {
    // Both are SUBMITs with DCS 8. The first has UDL 4: U+0041, then U+0000. The second has UDL 6
    // and starts with the NUL, then "B" and "C".
    for (const char *tpdu : {"1100028121000800040041"
                             "0000",
                             "11000281210008000600000042"
                             "0043"}) {
        Bytes in = unhex(tpdu);
        SmsPduRec d;
        int kind = 0;
        ASSERT_EQ(SmsPdu_decode(&kind, &d, in.data(), (int)in.size()), 0) << tpdu;
        // Each of these UCS-2 units is one UTF-8 byte, NUL included, so the lengths are 2 and 3.
        EXPECT_EQ(d.textLen, in.back() == 0 ? 2 : 3) << tpdu;
        uint8_t buf[SMSPDU_TPDU_MAX];
        int n = SmsPdu_encode(kind, &d, buf, sizeof buf);
        // The user data with its length, at the end of both.
        std::string ud = std::string(tpdu).substr(strlen(tpdu) - 2 * (in.back() == 0 ? 5 : 7));
        std::string got = hex(buf, n);
        EXPECT_EQ(got.substr(got.size() - ud.size()), ud);
    }
}

TEST(SmsPduDecode, UserDataShapes) {
    // 0x05 and 0xF4 mark 8-bit data; 0xF0 and 0xC8 mark 7-bit; 0xE0 marks UCS-2, so 0x0414 becomes
    // d0 94; 0x20 keeps compressed data raw. First octets 0x19 and 0x09 carry 7 VP octets, while
    // 0x01 carries none. With one fill bit, 0x82 >> 1 = 0x41.
    struct {
        const char *what;
        const char *tpdu;
        int rc;
        const char *text; // hex of what lands in text
        int eightBit;
    } cases[] = {
        // 16-bit concatenation header: 7 octets = 8 septets, no fill bits; the
        // first text character survives.
        {"7-octet header, no fill",
         "440b911326880736f40000"
         "21106221451101"
         "09"
         "0608040001020141",
         0, "41", 0},
        // 8-bit concatenation header: 6 octets plus one fill bit.
        {"6-octet header, one fill",
         "440b911326880736f40000"
         "21106221451101"
         "08"
         "05000301020182",
         0, "41", 0},
        {"SUBMIT with absolute validity",
         "19000b911326880736f40000"
         "21106221451101"
         "0341e110",
         0, "414243", 0},
        {"SUBMIT with enhanced validity",
         "09000b911326880736f40000"
         "01000000000000"
         "01c1",
         0, "41", 0},
        {"SUBMIT without validity", "01000b911326880736f4000001c1", 0, "41", 0},
        {"DCS 5 is 8-bit data", "040b911326880736f40005211062214511010300ff01", 0, "00ff01", 1},
        {"class-0 8-bit group", "040b911326880736f400f4211062214511010300ff01", 0, "00ff01", 1},
        {"class group 7-bit",
         "040b911326880736f400f021106221451101"
         "01c1",
         0, "41", 0},
        {"message-waiting UCS-2 group", "040b911326880736f400e0211062214511010204 14", 0, "d094", 0},
        {"message-waiting 7-bit group",
         "040b911326880736f400c821106221451101"
         "01c1",
         0, "41", 0},
        {"compressed text kept as octets",
         "040b911326880736f4002021106221451101"
         "02c1c1",
         0, "c1c1", 1},
        {"UDL beyond the octets",
         "040b911326880736f4000021106221451101"
         "05c8329bfd",
         ERR_PARSE, "", 0},
        {"7-bit UDL above 160",
         "040b911326880736f4000021106221451101"
         "a1"
         "00",
         ERR_PARSE, "", 0},
        {"header beyond UDL",
         "440b911326880736f4000421106221451101"
         "03"
         "0a0000",
         ERR_PARSE, "", 0},
        {"header septets beyond UDL",
         "440b911326880736f4000021106221451101"
         "01"
         "0000",
         ERR_PARSE, "", 0},
        {"UDHI with no user data",
         "440b911326880736f4000021106221451101"
         "00",
         ERR_PARSE, "", 0},
        {"address longer than 20 digits", "0415911326880736f40000", ERR_PARSE, "", 0},
        {"TP-MTI 3", "03", ERR_ARG, "", 0},
        {"empty", "", ERR_PARSE, "", 0},
    };
    // Failures: 5 septets need 5 octets but only 4 follow; 0xA1 is 161 septets; a header length of
    // 10 exceeds UDL 3; a 1-octet header takes 2 septets against UDL 1; 0x15 is 21 digits.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::string h;
        for (const char *p = c.tpdu; *p; p++)
            if (*p != ' ') h += *p;
        SmsPduRec rec;
        EXPECT_EQ(decodeHex(h, &rec), c.rc);
        if (c.rc == 0) {
            EXPECT_EQ(hex(rec.text, rec.textLen), c.text);
            EXPECT_EQ(rec.eightBit, c.eightBit);
        }
    }
    SmsPduRec rec;
    ASSERT_EQ(decodeHex("19000b911326880736f40000"
                        "21106221451101"
                        "0341e110",
                        &rec),
              0);
    // vp stays 0 because absolute validity never lands in it.
    EXPECT_EQ(rec.vp, 0);
}

TEST(SmsPduDecode, StatusReportParameters) {
    // Reads as: first octet 6 (STATUS-REPORT with bit 2 set), MR 0xd6, address, SCTS, DT, ST 0.
    // The tail starts with TP-PI.
    const std::string base = "06d60b911326880736f4"
                             "11101171955140"
                             "11101171957140"
                             "00";
    // TP-PI bits 0, 1 and 2 announce PID, DCS and UDL, in that order. "07" reads 40, then 00, then
    // 2 septets: c3 30 unpack to 0x43 "C" and 0x61 "a".
    struct {
        const char *what;
        std::string tail;
        int rc;
        int pid;
        const char *text;
    } cases[] = {
        {"no parameters", "", 0, 0, ""},
        {"PID only",
         "01"
         "7f",
         0, 0x7f, ""},
        {"PID, DCS and 7-bit text",
         "07"
         "40"
         "00"
         "02c330",
         0, 0x40, "Ca"},
        {"UCS-2 text",
         "06"
         "08"
         "02"
         "00e9",
         0, 0, "\xC3\xA9"},
        {"reserved bits: padding, not parameters",
         "ff"
         "0000",
         0, 0, ""},
        {"announced PID missing", "01", ERR_PARSE, 0, ""},
        {"announced text cut short",
         "04"
         "05c8",
         ERR_PARSE, 0, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SmsPduRec rec;
        int kind;
        EXPECT_EQ(decodeHex(base + c.tail, &rec, &kind), c.rc);
        if (c.rc) continue;
        EXPECT_EQ(kind, SMSPDU_STATUS_REPORT);
        // Any tail supplies a TP-PI octet, the all-ones one included.
        EXPECT_EQ(rec.piPresent, c.tail.empty() ? 0 : 1);
        EXPECT_EQ(rec.pid, c.pid);
        EXPECT_EQ(std::string(rec.text, rec.textLen), c.text);
        EXPECT_EQ(rec.mr, 0xd6);
        EXPECT_STREQ(rec.number, "+31628870634");
    }
}

// A long 7-bit text of two-byte characters reaches the record whole, in UTF-8.
TEST(SmsPduDecode, SeptetsOfWideCharactersFitTheText) {
    SmsPduRec rec = textRec("+1", "");
    // 0x10 is Δ in the GSM default alphabet.
    std::vector<uint8_t> septets(160, 0x10); // Δ, two bytes in UTF-8
    // DELIVER from the one-digit address "1" (length 1, type 0x91, 0xF1), PID 0, DCS 0, seven SCTS
    // octets, UDL 160. The user data starts at offset 14.
    uint8_t tpdu[SMSPDU_TPDU_MAX] = {0x04, 0x01, 0x91, 0xF1, 0x00, 0x00, 0x11, 0x10, 0x11, 0x71, 0x95, 0x51, 0x40, 160};
    // Pack by hand: septet i lands at bit 7i.
    for (int i = 0; i < 160; i++) {
        int bit = 7 * i;
        tpdu[14 + bit / 8] |= static_cast<uint8_t>(septets[i] << (bit % 8));
        // A septet starting at bit offset 2..7 spills into the next octet. 160 septets are 1120
        // bits, which is 140 octets.
        if (bit % 8 > 1) tpdu[14 + bit / 8 + 1] |= static_cast<uint8_t>(septets[i] >> (8 - bit % 8));
    }
    int kind;
    ASSERT_EQ(SmsPdu_decode(&kind, &rec, tpdu, 14 + 140), 0);
    // 160 two-byte characters are exactly the 320 bytes the text holds; the terminator takes the
    // field's extra byte.
    EXPECT_EQ(rec.textLen, 320);
    EXPECT_EQ(std::string(rec.text, 4), "\xCE\x94\xCE\x94");
    EXPECT_EQ(rec.text[320], 0);

    // A 212-byte record field takes 105 whole characters, never half of one.
    char field[212];
    // 211 usable bytes hold 105 two-byte characters, 210 bytes in all.
    EXPECT_EQ(SmsPdu_copyText(&rec, field, sizeof field), 210);
    EXPECT_EQ(field[210], 0);
    rec.textLen = 4;
    memcpy(rec.text, "a\xE2\x82\xAC", 4); // a€
    // Size 4 leaves 3 bytes: "a" fits, but the three-byte euro sign does not.
    EXPECT_EQ(SmsPdu_copyText(&rec, field, 4), 1);
    EXPECT_EQ(SmsPdu_copyText(&rec, field, 5), 4);
    EXPECT_STREQ(field, "a\xE2\x82\xAC");
    rec.eightBit = 1;
    // 8-bit data ignores character boundaries: size - 1 = 3.
    EXPECT_EQ(SmsPdu_copyText(&rec, field, 4), 3);
}

// The +CMT handler and the PDU-mode listing find the TPDU behind the
// service-centre address by the address's length octet, whatever its type.
TEST(SmsPduDecode, ServiceCentreAddressIsSkippedByItsLength) {
    const std::string tpdu = "040b911346610089f60000208062917314080cc8f71d14969741f977fd07";
    struct {
        const char *sca;
        int rc;
    } cases[] = {
        {"07911326040000f0", 8},               // international
        {"0781132604000000", 8},               // unknown type
        {"06a11326040000", 7},                 // national, 6 octets
        {"00", 1},                             // the phone's own setting
        {"0191", 2},                           // type octet only
        {"0cd0e474d81c0ebb010000", ERR_PARSE}, // 12 octets: no such address
    };
    // The offset is 1 plus the length octet: 7 gives 8 and 0 gives 1, while 12 is refused.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sca);
        Bytes pdu = unhex(std::string(c.sca) + tpdu);
        int off = SmsPdu_skipSca(pdu.data(), static_cast<int>(pdu.size()));
        EXPECT_EQ(off, c.rc);
        if (off < 0) continue;
        SmsPduRec rec;
        int kind;
        ASSERT_EQ(SmsPdu_decode(&kind, &rec, pdu.data() + off, static_cast<int>(pdu.size()) - off), 0);
        EXPECT_STREQ(rec.number, "+31641600986");
        EXPECT_EQ(std::string(rec.text, rec.textLen), "How are you?");
    }
    Bytes onlySca = unhex("07911326040000f0");
    // With only an SCA no TPDU is left, and with len 0 even the length octet is missing.
    EXPECT_EQ(SmsPdu_skipSca(onlySca.data(), static_cast<int>(onlySca.size())), ERR_PARSE);
    EXPECT_EQ(SmsPdu_skipSca(onlySca.data(), 0), ERR_PARSE);
}
