// SMS PDUs as the simulated handset needs them (3GPP TS 23.040): reads the
// three kinds to show them in text mode and to check what a host writes, builds SUBMIT, DELIVER and STATUS-REPORT. Standard library only.
#include "sim/simpdu.h"

#include <cctype>
#include <cstdio>

#include "sim/simcs.h"
#include "sim/simprofile.h"

namespace {

// A bounded reader: every take past the end fails the whole decode.
struct Cursor {
    // Holds only a reference, so the string must outlive the Cursor.
    const std::string &b;
    size_t at = 0;
    bool ok = true;
    explicit Cursor(const std::string &bytes) : b(bytes) {}
    // Past the end, it clears ok and returns 0, so a caller may read several fields and check ok
    // once.
    int octet() {
        if (at >= b.size()) {
            ok = false;
            return 0;
        }
        return (unsigned char)b[at++];
    }
    // The remaining count is worked out without underflow even when at is past the end; a failure
    // also moves at to the end, so every later take fails too.
    std::string take(size_t n) {
        if (n > b.size() - std::min(at, b.size())) {
            ok = false;
            at = b.size();
            return {};
        }
        std::string s = b.substr(at, n);
        at += n;
        return s;
    }
};

// The low nibble comes first: octet 0x21 gives "12"; a nibble of 15 is filler and ends the string.
std::string semiOctets(const std::string &octets, size_t digits) {
    static const char map[] = "0123456789*#abc";
    std::string out;
    for (size_t i = 0; i < digits && i / 2 < octets.size(); i++) {
        int d = i % 2 ? ((unsigned char)octets[i / 2] >> 4) : ((unsigned char)octets[i / 2] & 15);
        if (d == 15) break;
        out += map[d];
    }
    return out;
}

// Septets are laid LSB-first after fillBits leading zero bits; 8 septets (56 bits) fill exactly 7
// octets, and 1 septet leaves 1 unused bit in its octet.
std::string pack7(const std::string &septets, int fillBits) {
    std::string out;
    int bits = fillBits;
    unsigned acc = 0;
    for (unsigned char s : septets) {
        acc |= (unsigned)(s & 0x7F) << bits;
        bits += 7;
        while (bits >= 8) {
            out += (char)(acc & 0xFF);
            acc >>= 8;
            bits -= 8;
        }
    }
    if (bits > 0) out += (char)(acc & 0xFF);
    return out;
}

// A septet may straddle two octets, so a 16-bit window is read; decoding stops early at the end of
// the data.
std::string unpack7(const std::string &octets, size_t startBit, size_t count) {
    std::string out;
    for (size_t i = 0; i < count; i++) {
        size_t bit = startBit + i * 7;
        size_t o = bit / 8;
        if (o >= octets.size()) break;
        unsigned v = (unsigned char)octets[o];
        if (o + 1 < octets.size()) v |= (unsigned)(unsigned char)octets[o + 1] << 8;
        out += (char)((v >> (bit % 8)) & 0x7F);
    }
    return out;
}

// The length counts semi-octets, so 5 digits take 3 octets; the take runs before ok is checked,
// and more than 20 digits is refused.
bool readAddress(Cursor &c, std::string &number, int &type) {
    int digits = c.octet();
    type = c.octet();
    std::string octets = c.take((size_t)(digits + 1) / 2);
    if (!c.ok || digits > 20) return false;
    if ((type & 0x70) == 0x50) {
        // Alphanumeric originator: 7-bit packed, the length counts semi-octets.
        number = SimCs_toUtf8(SimCs_fromGsm(unpack7(octets, 0, (size_t)digits * 4 / 7)));
    } else {
        number = ((type & 0x70) == 0x10 ? "+" : "") + semiOctets(octets, (size_t)digits);
    }
    return true;
}

// Each of the first six octets holds two swapped BCD digits (0x51 reads as 15), and a nibble above
// 9 is refused; the zone is printed as its raw count.
bool readTime(Cursor &c, std::string &text) {
    std::string o = c.take(7);
    if (!c.ok) return false;
    int v[6];
    for (int i = 0; i < 6; i++) {
        unsigned char b = (unsigned char)o[(size_t)i];
        if ((b & 0x0F) > 9 || (b >> 4) > 9) return false;
        v[i] = (b & 0x0F) * 10 + (b >> 4);
    }
    bool neg = (unsigned char)o[6] & 0x08;
    // Zone digits are swapped like the others; the sign is bit 3 of the octet.
    int zone = ((unsigned char)o[6] & 0x07) * 10 + ((unsigned char)o[6] >> 4);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d/%02d/%02d,%02d:%02d:%02d%c%02d", v[0], v[1], v[2], v[3], v[4], v[5],
                  neg ? '-' : '+', zone % 100);
    text = buf;
    return true;
}

// Fields start every 3 characters (0, 3, ..., 18) and are written swapped, so "05" becomes 0x50;
// the sign sits at character 17.
std::string timeOctets(const std::string &t) {
    // "yy/MM/dd,hh:mm:ss+zz"; a missing or non-digit part reads as 0.
    std::string out;
    for (size_t i = 0; i < 7; i++) {
        size_t p = i * 3;
        int v = 0;
        if (p + 1 < t.size() && std::isdigit((unsigned char)t[p]) && std::isdigit((unsigned char)t[p + 1]))
            v = (t[p] - '0') * 10 + (t[p + 1] - '0');
        unsigned char o = (unsigned char)((v % 10) << 4 | (v / 10));
        if (i == 6 && t.size() > 17 && t[17] == '-') o |= 0x08;
        out += (char)o;
    }
    return out;
}

// User data with the DCS it needs: 7-bit when the alphabet holds the text, else UCS-2.
std::string userData(const std::string &text, int &dcs) {
    // Uses 7-bit when the GSM alphabet holds the text in at most 160 septets, with the length
    // octet counting septets; otherwise it uses UCS-2, cut at 140 octets (70 characters), with
    // code points beyond 16 bits sent as '?' and the length octet counting octets.
    std::string septets;
    std::u32string cps = SimCs_fromUtf8(text);
    if (SimCs_toGsm(cps, septets) && septets.size() <= 160) {
        dcs = 0;
        return std::string(1, (char)septets.size()) + pack7(septets, 0);
    }
    dcs = 8;
    std::string ucs;
    for (char32_t c : cps) {
        if (ucs.size() >= 140) break;
        if (c > 0xFFFF) c = U'?';
        ucs += (char)(c >> 8);
        ucs += (char)(c & 0xFF);
    }
    return std::string(1, (char)ucs.size()) + ucs;
}

} // namespace

// A leading '+' gives type 0x91, otherwise 0x81; digits are swapped in pairs, with an F filler for
// an odd count and 15 for any other character. "+4930" gives 04 91 94 03. For an SMSC the length
// counts octets including the type, and an empty one is a lone 0 octet.
std::string SimPdu_address(const std::string &number, bool smsc) {
    std::string digits = number;
    int type = 0x81;
    if (!digits.empty() && digits[0] == '+') {
        digits = digits.substr(1);
        type = 0x91;
    }
    if (smsc && digits.empty()) return std::string(1, '\0');
    std::string octets;
    for (size_t i = 0; i < digits.size(); i += 2) {
        auto val = [](char ch) -> int {
            switch (ch) {
            case '*': return 10;
            case '#': return 11;
            default: return (ch >= '0' && ch <= '9') ? ch - '0' : 15;
            }
        };
        int lo = val(digits[i]);
        int hi = i + 1 < digits.size() ? val(digits[i + 1]) : 15;
        octets += (char)(hi << 4 | lo);
    }
    std::string out;
    out += (char)(smsc ? octets.size() + 1 : digits.size());
    out += (char)type;
    return out + octets;
}

// The first octet counts the octets after it, at most 11; the result includes the length octet
// itself, and -1 means the address runs past the PDU.
int SimPdu_smscLen(const std::string &pdu) {
    if (pdu.empty()) return -1;
    size_t n = (unsigned char)pdu[0];
    if (n > 11 || n + 1 > pdu.size()) return -1;
    return (int)n + 1;
}

// The two low bits of the first octet give the kind: 0 DELIVER, 1 SUBMIT, 2 STATUS-REPORT, 3
// refused; a status report stops after its status octet.
bool SimPdu_decode(const std::string &pdu, SimPdu &r, std::string &err) {
    r = SimPdu();
    int sl = SimPdu_smscLen(pdu);
    if (sl < 0) return err = "service-centre address runs past the PDU", false;
    if (sl > 1) {
        Cursor s(pdu);
        s.octet();
        int type = s.octet();
        r.smsc = ((type & 0x70) == 0x10 ? "+" : "") + semiOctets(pdu.substr(2, (size_t)sl - 2), (size_t)(sl - 2) * 2);
    }
    std::string tpdu = pdu.substr((size_t)sl);
    r.tpduLen = tpdu.size();
    Cursor c(tpdu);
    r.firstOctet = c.octet();
    r.kind = r.firstOctet & 3;
    r.udhi = r.firstOctet & 0x40;
    if (!c.ok) return err = "empty TPDU", false;
    if (r.kind == 2) {
        r.mr = c.octet();
        if (!readAddress(c, r.number, r.numberType)) return err = "recipient address runs past the PDU", false;
        if (!readTime(c, r.scts) || !readTime(c, r.dt))
            return err = "time stamp runs past the PDU or is malformed", false;
        r.st = c.octet();
        if (!c.ok) return err = "status missing", false;
        return true;
    }
    if (r.kind == 3) return err = "reserved message type", false;
    if (r.kind == 1) r.mr = c.octet();
    if (!readAddress(c, r.number, r.numberType)) return err = "address runs past the PDU", false;
    r.pid = c.octet();
    r.dcs = c.octet();
    if (r.kind == 0) {
        if (!readTime(c, r.scts)) return err = "time stamp runs past the PDU or is malformed", false;
    } else {
        // VPF 2 is a one-octet relative period; 1 and 3 take 7 octets, which are skipped.
        int vpf = (r.firstOctet >> 3) & 3;
        if (vpf == 2)
            r.vp = c.octet();
        else if (vpf != 0)
            c.take(7);
    }
    r.udl = c.octet();
    if (!c.ok) return err = "user data length missing", false;
    std::string ud = c.take(tpdu.size() - std::min(c.at, tpdu.size()));
    // For the general group, bits 2 and 3 choose the alphabet; group 0xF0 uses bit 2 for 8-bit
    // versus 7-bit, and any other group is read as 7-bit.
    int alphabet = (r.dcs & 0xC0) == 0 || (r.dcs & 0xF0) == 0xF0 ? (r.dcs >> 2) & 3 : 0;
    if ((r.dcs & 0xF0) == 0xF0) alphabet = (r.dcs & 4) ? 1 : 0;
    size_t hdr = 0;
    if (r.udhi) {
        if (ud.empty() || (size_t)(unsigned char)ud[0] + 1 > ud.size())
            return err = "user-data header runs past the PDU", false;
        hdr = (size_t)(unsigned char)ud[0] + 1;
    }
    if (alphabet == 0) {
        // The length counts septets here: 160 septets need 140 octets.
        size_t need = ((size_t)r.udl * 7 + 7) / 8;
        if (need > ud.size()) return err = "user data shorter than its length", false;
        // A 6-octet header (48 bits) plus fill takes 7 septets, so the text starts at bit 49.
        size_t skip = (hdr * 8 + 6) / 7; // header septets, fill bits included
        if (skip > (size_t)r.udl) return err = "user-data header longer than the user data", false;
        r.text = SimCs_toUtf8(SimCs_fromGsm(unpack7(ud, skip * 7, (size_t)r.udl - skip)));
    } else {
        // For 8-bit and UCS-2 the length counts octets, header included.
        if ((size_t)r.udl > ud.size() || (size_t)r.udl < hdr) return err = "user data shorter than its length", false;
        std::string data = ud.substr(hdr, (size_t)r.udl - hdr);
        if (alphabet == 2) {
            std::u32string t;
            // UCS-2 is big-endian pairs; an odd trailing byte is dropped.
            for (size_t i = 0; i + 1 < data.size(); i += 2)
                t += (char32_t)(((unsigned char)data[i] << 8) | (unsigned char)data[i + 1]);
            r.text = SimCs_toUtf8(t);
        } else {
            // 8-bit data is not text, so it is given as hex.
            r.eightBit = true;
            r.text = SimProfile_toHex(data);
        }
    }
    return true;
}

// The first octet 0x11 marks a SUBMIT with a one-octet relative validity period, and 0x20 asks for
// a status report; PID is 0.
std::string SimPdu_submit(const std::string &smsc, const std::string &da, const std::string &text, int mr, bool srr) {
    int dcs;
    std::string ud = userData(text, dcs);
    std::string t;
    t += (char)(0x11 | (srr ? 0x20 : 0));
    t += (char)(mr & 0xFF);
    t += SimPdu_address(da, false);
    t += '\0';
    t += (char)dcs;
    t += (char)0xA7; // one day
    return SimPdu_address(smsc, true) + t + ud;
}

std::string SimPdu_deliver(const std::string &smsc, const std::string &oa, const std::string &text,
                           const std::string &scts) {
    int dcs;
    std::string ud = userData(text, dcs);
    std::string t;
    t += (char)0x04; // no more messages to send
    t += SimPdu_address(oa, false);
    t += '\0';
    t += (char)dcs;
    t += timeOctets(scts);
    return SimPdu_address(smsc, true) + t + ud;
}

// 0x06 puts 2 in the two low bits, which SimPdu_decode reads as a STATUS-REPORT; there is no user
// data.
std::string SimPdu_statusReport(const std::string &smsc, int mr, const std::string &ra, const std::string &scts,
                                const std::string &dt, int st) {
    std::string t;
    t += (char)0x06;
    t += (char)(mr & 0xFF);
    t += SimPdu_address(ra, false);
    t += timeOctets(scts);
    t += timeOctets(dt);
    t += (char)st;
    return SimPdu_address(smsc, true) + t;
}
