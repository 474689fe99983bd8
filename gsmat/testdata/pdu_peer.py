#!/usr/bin/python3
"""SMS PDUs from and for an independent peer: python3-gammu (Debian package).

  pdu_peer.py gen [OUT]     regenerate the vectors (default pdu_vectors.txt
                            beside this script): SUBMITs encoded by gammu's
                            encoder, DELIVERs and STATUS-REPORTs from classic
                            published examples or built around user data that
                            gammu encoded; every expected field is what gammu's
                            decoder reads from the PDU.
  pdu_peer.py decode FILE   decode the "name hex-tpdu" lines of FILE with
                            gammu's decoder, one result line each.

Lines are space-separated key=value fields: name, kind (0 DELIVER, 1 SUBMIT,
2 STATUS-REPORT), pdu (TPDU in hex, no service-centre address), number,
text (hex of the UTF-8 text, or of the octets when eightbit=1), udh (hex of
the header, length octet first), eightbit, mr, st, vpmin (validity in minutes),
scts and dt (year,month,day,hour,minute,second).
"""
import binascii
import os
import sys

import gammu

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_OUT = os.path.join(HERE, "pdu_vectors.txt")

KINDS = {"Deliver": 0, "Submit": 1, "Status_Report": 2}
UNITS = {"M": 1, "H": 60, "D": 1440, "W": 10080}


def validity_minutes(text):
    if text == "Max":
        return 63 * UNITS["W"]
    if text and text[-1] in UNITS and text[:-1].isdigit():
        return int(text[:-1]) * UNITS[text[-1]]
    return None


def stamp(dt):
    return ",".join(str(v) for v in (dt.year, dt.month, dt.day, dt.hour, dt.minute, dt.second))


def peer_decode(tpdu):
    """Gammu's reading of a TPDU (it wants a service-centre address first)."""
    d = gammu.DecodePDU(b"\x00" + tpdu, SMSC=True)
    kind = KINDS[d["Type"]]
    text = d["Text"]
    eight = d["Coding"] == "8bit"
    if eight:
        data = bytes(text)
    else:
        # python-gammu hands back as many characters as the message has
        # septets, so escape pairs leave NULs and junk behind the text.
        if d["Coding"] == "Default_No_Compression" and "\x00" in text:
            text = text[: text.index("\x00")]
        data = text.encode("utf-8")
    f = {
        "kind": kind,
        "number": d["Number"],
        "text": binascii.hexlify(data).decode(),
        "udh": binascii.hexlify(d["UDH"]["Text"]).decode(),
        "eightbit": int(eight),
    }
    if kind == 1:
        f["mr"] = d["MessageReference"]
        v = validity_minutes(d["SMSC"]["Validity"])
        if v is not None:
            f["vpmin"] = v
    if kind == 0:
        f["scts"] = stamp(d["DateTime"])
    if kind == 2:
        # The peer words a report's outcome as text of its own ("Delivered").
        f["text"] = ""
        f["mr"] = d["MessageReference"]
        f["st"] = d["DeliveryStatus"]
        f["scts"] = stamp(d["DateTime"])
        f["dt"] = stamp(d["SMSCDateTime"])
    return f


def line(name, fields):
    out = ["name=" + name] + ["%s=%s" % (k, v) for k, v in fields.items()]
    for tok in out:
        assert " " not in tok, tok
    return " ".join(out)


def gammu_submits(entries, number, validity="Max", unicode=False, ident="ConcatenatedTextLong"):
    """TPDUs of gammu's own encoder for one text (several when it splits it)."""
    info = {"Class": -1, "Unicode": unicode, "Entries": [{"ID": ident, "Buffer": entries}]}
    out = []
    for m in gammu.EncodeSMS(info):
        m["Number"] = number
        m["SMSC"] = {"Location": 0, "Number": "", "Validity": validity}
        pdu = gammu.EncodePDU(m)
        out.append(pdu[1 + pdu[0]:])  # drop gammu's service-centre address
    return out


def gammu_submit_8bit(data, number, validity="1D"):
    m = gammu.EncodeSMS({"Class": -1, "Entries": [{"ID": "ConcatenatedTextLong", "Buffer": "x"}]})[0]
    m.update({"Number": number, "Coding": "8bit", "Text": data,
              "SMSC": {"Location": 0, "Number": "", "Validity": validity}})
    pdu = gammu.EncodePDU(m)
    return pdu[1 + pdu[0]:]


def submit_user_data(tpdu):
    """DCS and user data (UDL first) of a gammu SUBMIT with a relative validity."""
    alen = 2 + (tpdu[2] + 1) // 2
    pos = 2 + alen  # first octet, MR, address
    return tpdu[0] & 0x40, tpdu[pos + 1], tpdu[pos + 3:]


def deliver_around(submit, oa_hex, scts_hex, first=0x04):
    """A DELIVER that carries a gammu SUBMIT's data coding and user data."""
    udhi, dcs, ud = submit_user_data(submit)
    return bytes([first | udhi]) + bytes.fromhex(oa_hex) + bytes([0, dcs]) + bytes.fromhex(scts_hex) + ud


def vectors():
    v = []
    intl = "+420123456789"
    for name, text, kw in [
        ("gammu-submit-7bit", "Hello world", {}),
        ("gammu-submit-7bit-basic-latin", "Grüße à Köln: ΔΦΓ £¥ ¿¡ §", {"validity": "1D"}),
        ("gammu-submit-7bit-escapes", "Price 5€ [a] {b} ~c^ |d| \\e", {"validity": "1W"}),
        ("gammu-submit-national", "national number", {"number": "0123456789"}),
        ("gammu-submit-ucs2", "Привет мир", {"unicode": True, "validity": "6H"}),
        ("gammu-submit-ucs2-surrogates", "Hi 😀 there", {"unicode": True}),
        ("gammu-submit-concat8", "x" * 150 + "y" * 50, {}),
        ("gammu-submit-concat16", "0123456789" * 20, {"ident": "ConcatenatedTextLong16bit"}),
        ("gammu-submit-ucs2-concat", "Ж" * 80, {"unicode": True}),
        ("gammu-submit-160", "A" * 160, {"validity": "1H"}),
    ]:
        number = kw.pop("number", intl)
        for i, tpdu in enumerate(gammu_submits(text, number, **kw)):
            v.append(("%s-%d" % (name, i + 1), tpdu))
    v.append(("gammu-submit-8bit", gammu_submit_8bit(b"\x01\x02\xff\x00\x80" * 4, intl)))

    # Classic published examples.
    v.append(("classic-deliver-how-are-you",
              bytes.fromhex("040B911346610089F60000208062917314080CC8F71D14969741F977FD07")))
    v.append(("classic-deliver-alnum-sender",
              bytes.fromhex("240DD0E474D81C0EBB010000111011315214000BE474D81C0EBB5DE3771B")))
    v.append(("classic-submit-hellohello",
              bytes.fromhex("11000B916407281553F80000AA0AE8329BFD4697D9EC37")))
    v.append(("classic-status-report",
              bytes.fromhex("06D60B911326880736F4111011719551401110117195714000")))
    v.append(("classic-status-report-failed",
              bytes.fromhex("06450C91947106004034211062214511012110622145110246")))

    # DELIVERs around user data of gammu's encoder.
    oa = "0C91" + "241032547698"  # +420123456789
    scts = "21301201543580"       # 2012-03-10 21:45:53, zone +08 quarter hours
    for name, text, kw in [
        ("deliver-escapes", "Hi [all] {x} 5€ ~^|\\", {}),
        ("deliver-basic-latin", "Çà Ñ Ü ß ΩΠΨΣΘΞ @$_", {}),
        ("deliver-ucs2", "日本語のテキスト", {"unicode": True}),
        ("deliver-concat16", "z" * 170, {"ident": "ConcatenatedTextLong16bit"}),
        ("deliver-concat8-escapes", "[" * 90 + "€" * 20, {}),
    ]:
        for i, tpdu in enumerate(gammu_submits(text, intl, **kw)):
            v.append(("%s-%d" % (name, i + 1), deliver_around(tpdu, oa, scts)))
    v.append(("deliver-8bit", deliver_around(gammu_submit_8bit(bytes(range(0, 256, 2)), intl), oa, scts)))
    return v


def gen(out_path):
    rows = []
    for name, tpdu in vectors():
        f = {"pdu": binascii.hexlify(tpdu).decode()}
        f.update(peer_decode(tpdu))
        rows.append(line(name, f))
    with open(out_path, "w") as fh:
        fh.write("# Regenerate with: /usr/bin/python3 gsmat/testdata/pdu_peer.py gen\n")
        fh.write("\n".join(rows) + "\n")
    print("wrote %d vectors to %s" % (len(rows), out_path))


def decode(path):
    with open(path) as fh:
        for raw in fh:
            parts = raw.split()
            if len(parts) != 2:
                continue
            name, hexpdu = parts
            try:
                print(line(name, peer_decode(binascii.unhexlify(hexpdu))))
            except Exception as e:  # the peer refused it: say so on the line
                print(line(name, {"error": type(e).__name__}))


def main(argv):
    if len(argv) >= 2 and argv[1] == "gen":
        gen(argv[2] if len(argv) > 2 else DEFAULT_OUT)
    elif len(argv) == 3 and argv[1] == "decode":
        decode(argv[2])
    else:
        sys.stderr.write(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
