#!/usr/bin/python3
"""Builds the simulated Nokia 7210's storage (sim/data/nokia-7210-phone) the
way libgammu's dummy driver keeps a phone: files, phonebook cards and messages,
written through python3-gammu on an empty dummy phone and copied out.

usage: make_phone.py OUTDIR
"""
import datetime
import os
import shutil
import sys
import tempfile

import gammu

MIDI = (b"MThd\x00\x00\x00\x06\x00\x00\x00\x01\x00\x60"
        b"MTrk\x00\x00\x00\x0c\x00\x90\x3c\x40\x60\x80\x3c\x40\x00\xff\x2f\x00")
# A 8x8 one-bit BMP with a diagonal line of ink.
BMP = bytes.fromhex(
    "424d5e000000000000003e000000280000000800000008000000010001000000"
    "000020000000130b0000130b00000200000002000000000000ffffff00"
    "7f000000bf000000df000000ef000000f7000000fb000000fd000000fe000000")
JPEG = b"\xff\xd8\xff\xe0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00\xff\xd9"

FILES = [
    # (folder path, name, content); folders are made on the way
    ("Gallery/Graphics", "Logo.bmp", BMP),
    ("Gallery/Images", "Beach.jpg", JPEG),
    ("Gallery/Images/Holiday/2004", "Sunset.jpg", JPEG + b"sunset"),
    ("Gallery/Tones", "Ringer", MIDI),            # a MIDI file without extension
    ("Gallery/Tones", "Klingelt\u00f6ne.mid", MIDI),  # a non-ASCII name
    ("Notes", "readme.txt", b"Phone files for the tests.\n"),
]

CONTACTS = {
    "ME": [
        [("Text_Name", "Alice Example"), ("Number_Mobile", "+358401234567"),
         ("Number_General", "+35891234567"), ("Text_Email", "alice@example.com"),
         ("Text_Note", "Met at the fair"), ("Text_URL", "http://example.com/alice")],
        [("Text_Name", "Bob Work"), ("Number_General", "+44201234567")],
        [("Text_Name", "Caf\u00e9 M\u00fcller"), ("Number_Fax", "+4930123456"),
         ("Text_Postal", "Hauptstr. 1, Berlin")],
    ],
    "SM": [
        [("Text_Name", "Voicemail"), ("Number_General", "+358401111111")],
        [("Text_Name", "Taxi"), ("Number_General", "0100100")],
    ],
}

WHEN = datetime.datetime(2004, 5, 17, 14, 30, 0)


def sms(folder, pdu, state, number, text, **extra):
    m = {"Folder": folder, "Type": pdu, "State": state, "Number": number, "Text": text,
         "SMSC": {"Location": 0, "Number": "+358405202000", "Format": "Text", "Validity": "NA"},
         "Coding": "Default_No_Compression", "DateTime": WHEN, "SMSCDateTime": WHEN}
    m.update(extra)
    return m


def main(out):
    work = tempfile.mkdtemp(prefix="nokia-phone-")
    try:
        store = os.path.join(work, "phone")
        os.makedirs(store)
        rc = os.path.join(work, "gammurc")
        with open(rc, "w") as f:
            f.write("[gammu]\ndevice = %s\nconnection = none\nmodel = dummy\n" % store)
        sm = gammu.StateMachine()
        sm.ReadConfig(Filename=rc)
        sm.Init()
        made = {""}
        for folder, name, data in FILES:
            parts = folder.split("/")
            for i in range(len(parts)):
                path = "/".join(parts[:i + 1])
                if path not in made:
                    sm.AddFolder("/".join(parts[:i]), parts[i])
                    made.add(path)
            f = {"ID_FullName": folder, "Name": name, "Buffer": data, "Used": len(data),
                 "Folder": 0, "Type": "Other", "Protected": 0, "ReadOnly": 0, "Hidden": 0,
                 "System": 0, "Level": 0, "Modified": WHEN}
            while not f.get("Finished"):
                f = sm.AddFilePart(f)
        for memory, cards in CONTACTS.items():
            for i, entries in enumerate(cards, 1):
                sm.SetMemory({"MemoryType": memory, "Location": i,
                              "Entries": [{"Type": t, "Value": v} for t, v in entries]})
        # Folders: 1 SIM inbox, 2 SIM outbox, 3 phone inbox, 4 phone outbox, 5 templates.
        sm.AddSMS(sms(1, "Deliver", "UnRead", "+358407654321", "Meeting moved to 3pm"))
        sm.AddSMS(sms(1, "Deliver", "Read", "+358401112222", "Caf\u00e9 at noon?",
                      Coding="Unicode_No_Compression"))
        sm.AddSMS(sms(2, "Submit", "Sent", "+358409998888", "On my way"))
        sm.AddSMS(sms(3, "Status_Report", "Read", "+358409998888", "", MessageReference=42,
                      DeliveryStatus=0))
        for part in (1, 2):
            sm.AddSMS(sms(3, "Deliver", "Read", "+358405556666",
                          "Part %d of a long message" % part,
                          UDH={"Type": "ConcatenatedMessages", "ID8bit": 7, "ID16bit": -1,
                               "PartNumber": part, "AllParts": 2,
                               "Text": bytes([5, 0, 3, 7, 2, part])}))
        sm.AddSMS(sms(4, "Submit", "UnSent", "+358403334444", "Draft in the phone"))
        sm.AddSMS(sms(5, "Submit", "UnSent", "", "Call me back"))
        sm.Terminate()
        if os.path.exists(out):
            shutil.rmtree(out)
        shutil.copytree(store, out, ignore=shutil.ignore_patterns("operations.log"))
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    main(sys.argv[1])
