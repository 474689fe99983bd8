// SMS TPDU encoder and decoder (3GPP TS 23.040) for the SMS terminal and the
// SMS object. Stands on the base library's GSM field codecs.
#include "gsmat/smspdu.h"

#include <cstring>

#include "base/qelerr.h"
#include "msoth/gsmutil.h"

namespace {

// Scratch size for the user-data encoder: the length octet plus the largest user data.
// SmsPdu_encUserData refuses any smaller out buffer.
constexpr int kUdBuf = 1 + SMSPDU_UD_MAX; // length octet and the user data
// Bounds both the septets encoded and the UDL accepted when decoding 7-bit data.
constexpr int kMaxSeptets = 160;
constexpr int kTimeOctets = 7;

// First-octet bits.
constexpr int kBitMoreOrReject = 0x04; // TP-MMS / TP-RD
// The same bit in each kind: TP-SRR in a SUBMIT, TP-SRI in a DELIVER, TP-SRQ in a STATUS-REPORT.
constexpr int kBitSrr = 0x20;          // TP-SRR / TP-SRI / TP-SRQ
constexpr int kBitUdhi = 0x40;
constexpr int kBitReplyPath = 0x80;

// The ways user data is carried: GSM 7-bit septets, raw octets, or UTF-16 big-endian octets.
enum Alphabet { kGsm7, kData8, kUcs2 };

// How each data-coding group (the scheme's high nibble, 3GPP TS 23.038 4)
// names its alphabet: by bits 2 and 3, by bit 2 alone (group 1111), or fixed
// (the message-waiting groups).
enum GroupRule { kByBits, kByBit2, kFixed7, kFixedUcs2 };
// Indexed by group: 0 to 11 read bits 2 and 3, 12 and 13 are GSM 7-bit, 14 is UCS-2 and 15 reads
// bit 2.
constexpr GroupRule kGroupRule[16] = {
    kByBits, kByBits, kByBits,    kByBits, kByBits, kByBits, kByBits, kByBits, // general, auto-deletion
    kByBits, kByBits, kByBits,    kByBits,                                     // reserved groups
    kFixed7, kFixed7, kFixedUcs2, kByBit2, // waiting discard/store, UCS-2 store, class
};
constexpr Alphabet kByBitsAlphabet[4] = {kGsm7, kData8, kUcs2, kData8}; // 11 reserved: kept as octets
constexpr int kCompressed = 0x20; // general groups: compressed text is kept as octets

// Used by the decoder to size and read the user data. Examples: 0x08 gives UCS-2 by bits 2 and 3;
// 0x24, group 2 with the compressed bit, gives octets; 0xE1 gives UCS-2 from group 14; 0xF4 gives
// octets by bit 2 of group 15.
Alphabet alphabetOf(int dcs) {
    int group = (dcs >> 4) & 0xF;
    switch (kGroupRule[group]) {
    case kByBits:
        if (group < 8 && (dcs & kCompressed)) return kData8;
        return kByBitsAlphabet[(dcs >> 2) & 3];
    case kByBit2: return (dcs & 0x04) ? kData8 : kGsm7;
    case kFixed7: return kGsm7;
    case kFixedUcs2: return kUcs2;
    }
    return kData8;
}

// The three ASCII characters whose GSM codes differ from ASCII.
struct GsmSwap {
    char ascii;
    char gsm;
};
constexpr GsmSwap kAsciiToGsm[] = {{'$', 0x02}, {'@', 0x00}, {'_', 0x11}};

// Fill bits that bring a header of hdr octets to the next septet boundary.
int fillBitsAfter(int hdr) { return (7 - (hdr * 8) % 7) % 7; }

// Flag bits shared by all encoders. replyBit is the bit replyPath sets: the reply-path bit for
// SUBMIT and DELIVER, the SRQ bit for a STATUS-REPORT.
int firstOctetFlags(const SmsPduRec *rec, int replyBit) {
    return (rec->flagBit2 ? kBitMoreOrReject : 0) | (rec->replyPath ? replyBit : 0) | (rec->udhi ? kBitUdhi : 0);
}

// Appends the user data (encoded into a full-size scratch first so that a
// short buf is told apart from data that does not fit).
int appendUserData(const SmsPduRec *rec, uint8_t *buf, int size, int pos, int dcsPos) {
    uint8_t ud[kUdBuf];
    uint8_t dcs = 0;
    int n = SmsPdu_encUserData(rec, ud, sizeof ud, &dcs);
    // Fails with ERR_ARG both when the data cannot be encoded and when buf lacks room, and nothing
    // is copied in either case.
    if (n < 0 || pos + n > size) return ERR_ARG;
    // The caller left the DCS octet as a zero placeholder at dcsPos. It is filled only now,
    // because the encoder picks the alphabet code from the text.
    buf[dcsPos] = dcs;
    memcpy(buf + pos, ud, n);
    return pos + n;
}

int appendNo(const SmsPduRec *rec, uint8_t *buf, int size, int pos) {
    char number[SMSPDU_NUMBER_SIZE];
    // A local copy with a forced terminator keeps a number array that is full to its end from
    // being read past it.
    memcpy(number, rec->number, sizeof number);
    number[sizeof number - 1] = 0;
    int n = GsmUtil_encNo(number, GSMNO_TP, buf + pos, size - pos);
    return n < 0 ? ERR_ARG : pos + n;
}

int appendTime(const int32_t t[7], uint8_t *buf, int size, int pos) {
    // Room for the seven time-stamp octets is checked before the encoder writes; a time it cannot
    // encode fails the whole PDU.
    if (pos + kTimeOctets > size || GsmUtil_encObsTime(t, buf + pos) < 0) return ERR_ARG;
    return pos + kTimeOctets;
}

// Each encoder starts here: null input or no room is refused, and buf is zeroed, so unwritten
// fields, the DCS placeholder among them, are 0.
bool prepare(const SmsPduRec *rec, uint8_t *buf, int size) {
    if (!rec || !buf || size <= 0) return false;
    memset(buf, 0, size);
    return true;
}

// Reads the fixed-size fields of a TPDU without ever passing its end.
struct Reader {
    const uint8_t *p;
    int len;
    int pos;
    bool has(int n) const { return pos + n <= len; }
    // Unchecked read; every caller makes sure with has() first.
    int octet() { return p[pos++]; }
    // Decodes the address at pos into out. pos moves only when octets were consumed, and a
    // negative result goes back for the caller to refuse.
    int number(char *out) {
        int n = GsmUtil_decNo(p + pos, len - pos, GSMNO_TP, out, SMSPDU_NUMBER_SIZE);
        if (n > 0) pos += n;
        return n;
    }
    bool time(int32_t t[7]) {
        if (!has(kTimeOctets)) return false;
        // A time stamp with a stray semi-octet still carries the message;
        // its values are kept as read.
        GsmUtil_decObsTime(p + pos, t);
        pos += kTimeOctets;
        return true;
    }
};

// The first octet's flags: replyBit lands in replyPath, srrBit in srr.
int readFlags(SmsPduRec *rec, Reader &r, int replyBit, int srrBit) {
    int first = r.octet();
    rec->flagBit2 = (first & kBitMoreOrReject) ? 1 : 0;
    rec->replyPath = (first & replyBit) ? 1 : 0;
    // With srrBit 0, as a STATUS-REPORT passes, srr stays 0.
    rec->srr = (first & srrBit) ? 1 : 0;
    return first;
}

// rec is zeroed before the input checks, so a failed decode leaves no field of an earlier message.
bool startDecode(SmsPduRec *rec, const uint8_t *tpdu, int len) {
    if (!rec) return false;
    memset(rec, 0, sizeof *rec);
    return tpdu && len >= 1;
}

} // namespace

// TP-MTI from the first octet's low two bits; tpdu[0] is read unchecked, so callers must pass at
// least one octet.
int SmsPdu_getType(const uint8_t *tpdu) { return tpdu[0] & 3; }

// ' ' to '?' covers digits and common punctuation. Any other character, such as '[' or a byte of a
// UTF-8 letter, makes SmsPdu_encUserData send the text as UCS-2.
int SmsPdu_isGsmChar(int c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= ' ' && c <= '?') || c == '\n' || c == '\r' ||
           c == '@' || c == '_';
}

// A null text counts as GSM, and a negative len means measure up to the terminator.
int SmsPdu_isGsmStr(const char *text, int len) {
    if (!text) return 1;
    if (len < 0) len = static_cast<int>(strlen(text));
    for (int i = 0; i < len; i++)
        if (!SmsPdu_isGsmChar(static_cast<unsigned char>(text[i]))) return 0;
    return 1;
}

// Rewrites in place and returns 1 if anything changed. The result is no longer ASCII, which is why
// the encoder converts a copy.
int SmsPdu_asciiToGsm(char *text, int len) {
    int changed = 0;
    for (int i = 0; i < len; i++)
        for (const GsmSwap &s : kAsciiToGsm)
            if (text[i] == s.ascii) {
                text[i] = s.gsm;
                changed = 1;
                break;
            }
    return changed;
}

// Minutes to a relative TP-VP code, rounded up to the next step a code can express. 60 gives
// 64/5-1 = 11; 721 gives 30/30+143 = 144; 1440 gives 749/30+143 = 167; 2000 gives 3439/1440+166 =
// 168.
int SmsPdu_encValidity(int minutes) {
    // Zero or negative minutes get a fixed default code.
    if (minutes <= 0) return 0xA9;
    if (minutes <= 720) return (minutes + 4) / 5 - 1;
    if (minutes <= 1440) return (minutes - 691) / 30 + 143;
    // Beyond 43200 minutes the largest code is used.
    if (minutes > 43200) return 0xFF;
    return (minutes + 1439) / 1440 + 166;
}

int SmsPdu_encUserData(const SmsPduRec *rec, uint8_t *out, int size, uint8_t *dcs) {
    // out must hold kUdBuf octets, and textLen must lie within 0 to SMSPDU_TEXT_MAX.
    if (!rec || !out || size < kUdBuf || rec->textLen < 0 || rec->textLen > SMSPDU_TEXT_MAX) return ERR_ARG;
    int hdr = 0;
    if (rec->udhi) {
        hdr = rec->udhLen;
        // The header's first octet is its length without itself, so a udhLen of 6 needs udh[0]
        // equal to 5.
        if (hdr < 1 || hdr > SMSPDU_UDH_MAX || rec->udh[0] + 1 != hdr) return ERR_ARG;
        memcpy(out + 1, rec->udh, hdr);
    }
    uint8_t *data = out + 1 + hdr;
    int room = SMSPDU_UD_MAX - hdr;
    int len = rec->textLen;
    int code, udl, octets;
    // eightBit data goes as octets with DCS code 4. Otherwise a text of GSM characters goes as
    // septets with code 0, and any other text as UCS-2 with code 8.
    if (rec->eightBit) {
        code = 4;
        if (len > room) return ERR_ARG;
        memcpy(data, rec->text, len);
        octets = len;
        udl = hdr + len;
    } else if (SmsPdu_isGsmStr(rec->text, len)) {
        code = 0;
        if (len > kMaxSeptets) return ERR_ARG;
        char septets[kMaxSeptets];
        memcpy(septets, rec->text, len);
        SmsPdu_asciiToGsm(septets, len);
        int fill = hdr ? fillBitsAfter(hdr) : 0;
        octets = GsmUtil_enc7BitStr(reinterpret_cast<uint8_t *>(septets), len, fill, data, room);
        if (octets < 0) return ERR_ARG;
        // UDL counts septets, header and fill included. With a 6-octet header, fill is (7-48%7)%7
        // = 1, so ten characters give (48+1)/7+10 = 17.
        udl = (hdr * 8 + fill) / 7 + len;
    } else {
        code = 8;
        uint8_t ucs2[2 * SMSPDU_TEXT_MAX + 4]; // no UTF-8 byte gives more than two octets
        octets = GsmUtil_utf8ToUtf16Be(rec->text, len, ucs2, sizeof ucs2);
        if (octets > room) return ERR_ARG;
        memcpy(data, ucs2, octets);
        // For octets and UCS-2, UDL counts octets, header included.
        udl = hdr + octets;
    }
    out[0] = static_cast<uint8_t>(udl);
    // The alphabet code is ORed with rec->dataCoding, so bits set in that field are kept beside
    // it.
    if (dcs) *dcs = static_cast<uint8_t>(code | rec->dataCoding);
    return 1 + hdr + octets;
}

// SUBMIT layout: first octet, TP-MR, destination, TP-PID, TP-DCS, one relative TP-VP octet, then
// user data.
int SmsPdu_encSubmit(const SmsPduRec *rec, uint8_t *buf, int size) {
    if (!prepare(rec, buf, size) || size < 2) return ERR_ARG;
    // TP-MTI 01 with a relative validity period (TP-VPF 10).
    buf[0] = static_cast<uint8_t>(0x11 | firstOctetFlags(rec, kBitReplyPath) | (rec->srr ? kBitSrr : 0));
    buf[1] = rec->mr;
    int pos = appendNo(rec, buf, size, 2);
    if (pos < 0 || pos + 3 > size) return ERR_ARG;
    buf[pos] = rec->pid;
    int dcsPos = pos + 1;
    buf[pos + 2] = static_cast<uint8_t>(SmsPdu_encValidity(rec->vp));
    return appendUserData(rec, buf, size, pos + 3, dcsPos);
}

// DELIVER's TP-MTI is 00, so the first octet holds only flags. It is followed by originator,
// TP-PID, TP-DCS, service-centre time stamp and user data.
int SmsPdu_encDeliver(const SmsPduRec *rec, uint8_t *buf, int size) {
    if (!prepare(rec, buf, size)) return ERR_ARG;
    buf[0] = static_cast<uint8_t>(firstOctetFlags(rec, kBitReplyPath) | (rec->srr ? kBitSrr : 0));
    int pos = appendNo(rec, buf, size, 1);
    if (pos < 0 || pos + 2 > size) return ERR_ARG;
    buf[pos] = rec->pid;
    int dcsPos = pos + 1;
    pos = appendTime(rec->scts, buf, size, pos + 2);
    return pos < 0 ? pos : appendUserData(rec, buf, size, pos, dcsPos);
}

// Encoded reports carry TP-MR, recipient, two time stamps and TP-ST, with no TP-PI or user data.
// rec->srr is not written.
int SmsPdu_encStatusReport(const SmsPduRec *rec, uint8_t *buf, int size) {
    if (!prepare(rec, buf, size) || size < 2) return ERR_ARG;
    // TP-MTI 10; the qualifier (TP-SRQ) rides on replyPath.
    buf[0] = static_cast<uint8_t>(0x02 | firstOctetFlags(rec, kBitSrr));
    buf[1] = rec->mr;
    int pos = appendNo(rec, buf, size, 2);
    if (pos >= 0) pos = appendTime(rec->scts, buf, size, pos);
    if (pos >= 0) pos = appendTime(rec->dt, buf, size, pos);
    if (pos < 0 || pos + 1 > size) return ERR_ARG;
    buf[pos] = rec->st;
    return pos + 1;
}

// Any other kind is refused without touching buf.
int SmsPdu_encode(int kind, const SmsPduRec *rec, uint8_t *buf, int size) {
    switch (kind) {
    case SMSPDU_DELIVER: return SmsPdu_encDeliver(rec, buf, size);
    case SMSPDU_SUBMIT: return SmsPdu_encSubmit(rec, buf, size);
    case SMSPDU_STATUS_REPORT: return SmsPdu_encStatusReport(rec, buf, size);
    }
    return ERR_ARG;
}

// ud starts at the TP-UDL octet, and len counts it. For 7-bit data UDL counts septets, so 160
// septets need (1120+7)/8 = 140 octets. A UDL over the limit or data past len is ERR_PARSE.
int SmsPdu_decUserData(const uint8_t *ud, int len, SmsPduRec *rec, int firstOctet, int dcs) {
    if (!ud || !rec || len < 1) return ERR_PARSE;
    int udl = ud[0];
    const uint8_t *data = ud + 1;
    Alphabet alphabet = alphabetOf(dcs);
    int octets = alphabet == kGsm7 ? (udl * 7 + 7) / 8 : udl;
    if (udl > (alphabet == kGsm7 ? kMaxSeptets : SMSPDU_UD_MAX) || octets > len - 1) return ERR_PARSE;
    rec->dcs = static_cast<uint8_t>(dcs);
    int hdr = 0;
    if (firstOctet & kBitUdhi) {
        if (octets < 1) return ERR_PARSE;
        hdr = data[0] + 1;
        if (hdr > octets || hdr > SMSPDU_UDH_MAX) return ERR_PARSE;
        rec->udhi = 1;
        rec->udhLen = static_cast<uint8_t>(hdr);
        memcpy(rec->udh, data, hdr);
    }
    rec->eightBit = 0;
    switch (alphabet) {
    case kGsm7: {
        int fill = hdr ? fillBitsAfter(hdr) : 0;
        // Septets left after the header and its fill bits; a header longer than UDL gives a
        // negative count.
        int count = udl - (hdr * 8 + fill) / 7;
        if (count < 0) return ERR_PARSE;
        uint8_t septets[kMaxSeptets];
        int n = GsmUtil_dec7BitStr(data + hdr, octets - hdr, fill, count, septets, sizeof septets);
        rec->textLen = GsmUtil_gsmToUtf8(septets, n, rec->text, sizeof rec->text);
        break;
    }
    case kUcs2: rec->textLen = GsmUtil_utf16BeToUtf8(data + hdr, octets - hdr, rec->text, sizeof rec->text); break;
    case kData8:
        rec->eightBit = 1;
        // Octets after the header are kept as they are, with a terminator added.
        rec->textLen = octets - hdr;
        memcpy(rec->text, data + hdr, rec->textLen);
        rec->text[rec->textLen] = 0;
        break;
    }
    return 0;
}

int SmsPdu_decSubmit(SmsPduRec *rec, const uint8_t *tpdu, int len) {
    if (!startDecode(rec, tpdu, len)) return ERR_PARSE;
    Reader r{tpdu, len, 0};
    int first = readFlags(rec, r, kBitReplyPath, kBitSrr);
    if (!r.has(1)) return ERR_PARSE;
    rec->mr = static_cast<uint8_t>(r.octet());
    if (r.number(rec->number) < 0 || !r.has(2)) return ERR_PARSE;
    rec->pid = static_cast<uint8_t>(r.octet());
    int dcs = r.octet();
    // TP-VPF: 10 relative (one octet), 01 enhanced and 11 absolute (seven).
    static constexpr int kVpOctets[4] = {0, kTimeOctets, 1, kTimeOctets};
    // TP-VPF from bits 3 and 4; example: a first octet of 0x11 gives vpf 2, one relative octet.
    int vpf = (first >> 3) & 3;
    if (!r.has(kVpOctets[vpf])) return ERR_PARSE;
    // Only a relative period is kept, as its raw code; enhanced and absolute periods are stepped
    // over.
    if (vpf == 2) rec->vp = tpdu[r.pos];
    r.pos += kVpOctets[vpf];
    return SmsPdu_decUserData(tpdu + r.pos, len - r.pos, rec, first, dcs);
}

int SmsPdu_decDeliver(SmsPduRec *rec, const uint8_t *tpdu, int len) {
    if (!startDecode(rec, tpdu, len)) return ERR_PARSE;
    Reader r{tpdu, len, 0};
    int first = readFlags(rec, r, kBitReplyPath, kBitSrr);
    // DELIVER has no TP-MR, so the address follows the first octet directly.
    if (r.number(rec->number) < 0 || !r.has(2)) return ERR_PARSE;
    rec->pid = static_cast<uint8_t>(r.octet());
    int dcs = r.octet();
    if (!r.time(rec->scts)) return ERR_PARSE;
    return SmsPdu_decUserData(tpdu + r.pos, len - r.pos, rec, first, dcs);
}

int SmsPdu_decStatusReport(SmsPduRec *rec, const uint8_t *tpdu, int len) {
    if (!startDecode(rec, tpdu, len)) return ERR_PARSE;
    Reader r{tpdu, len, 0};
    // Here the 0x20 bit is TP-SRQ and lands in replyPath.
    int first = readFlags(rec, r, kBitSrr, 0);
    if (!r.has(1)) return ERR_PARSE;
    rec->mr = static_cast<uint8_t>(r.octet());
    if (r.number(rec->number) < 0 || !r.time(rec->scts) || !r.time(rec->dt) || !r.has(1)) return ERR_PARSE;
    rec->st = static_cast<uint8_t>(r.octet());
    // A report may end after TP-ST; it then returns 0 with piPresent left 0.
    if (!r.has(1)) return 0;
    rec->piPresent = 1;
    int pi = r.octet();
    // Further TP-PI octets (bit 7) carry nothing we read. A TP-PI with its
    // reserved bits set is padding some centres append, not parameters.
    for (int more = pi; (more & 0x80) && r.has(1);) more = r.octet();
    if (pi & 0x78) return 0;
    // Without a DCS octet the scheme stays 0, which reads as GSM 7-bit.
    int dcs = 0;
    if (pi & 0x01) {
        if (!r.has(1)) return ERR_PARSE;
        rec->pid = static_cast<uint8_t>(r.octet());
    }
    if (pi & 0x02) {
        if (!r.has(1)) return ERR_PARSE;
        dcs = r.octet();
    }
    // User data is read only when TP-PI bit 2 announces TP-UDL.
    if (!(pi & 0x04)) return 0;
    return SmsPdu_decUserData(tpdu + r.pos, len - r.pos, rec, first, dcs);
}

int SmsPdu_decode(int *kind, SmsPduRec *rec, const uint8_t *tpdu, int len) {
    if (!tpdu || len < 1) return ERR_PARSE;
    int k = SmsPdu_getType(tpdu);
    // kind is set before decoding, so it is reported even when the decode fails.
    if (kind) *kind = k;
    switch (k) {
    case SMSPDU_DELIVER: return SmsPdu_decDeliver(rec, tpdu, len);
    case SMSPDU_SUBMIT: return SmsPdu_decSubmit(rec, tpdu, len);
    case SMSPDU_STATUS_REPORT: return SmsPdu_decStatusReport(rec, tpdu, len);
    }
    // The reserved type 3 leaves rec zeroed and returns ERR_ARG rather than ERR_PARSE.
    if (rec) memset(rec, 0, sizeof *rec);
    return ERR_ARG;
}

int SmsPdu_skipSca(const uint8_t *pdu, int len) {
    int n = GsmUtil_getNoPduLen(pdu, len, GSMNO_SC);
    // A PDU with nothing after the service-centre address is ERR_PARSE; otherwise the returned
    // length is where the TPDU starts.
    return n < 0 || n >= len ? ERR_PARSE : n;
}

// Copies the text as a terminated string of at most size-1 bytes and returns the count copied; bad
// arguments give 0.
int SmsPdu_copyText(const SmsPduRec *rec, char *out, int size) {
    if (!rec || !out || size <= 0) return 0;
    int n = rec->textLen < size - 1 ? rec->textLen : size - 1;
    if (n < 0) n = 0;
    // Back off over UTF-8 continuation bytes so no character is split.
    if (!rec->eightBit && n < rec->textLen)
        while (n > 0 && (static_cast<uint8_t>(rec->text[n]) & 0xC0) == 0x80) n--;
    memcpy(out, rec->text, n);
    out[n] = 0;
    return n;
}
