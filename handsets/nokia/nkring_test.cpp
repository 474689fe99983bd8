// The ring-tone record the Nokia plug-ins keep in the block, on the scripted
// core: placeholder tones for empty places once, tones read as RTTTL or MIDI
// files, written back under their names, and played note by note.
#include <gtest/gtest.h>
#include <string.h>

#include <memory>
#include <string>

#include "handsets/nokia/core/testing/nktest.h"
#include "handsets/nokia/testing/nkplugfix.h"
#include "msoth/msitf.h"
#include "msoth/msmedia.h"

namespace {

// Builds a zeroed note-tone record with two commands that differ only in their fifth field; the
// play test expects them back as the playNote calls for 1 and 3.
std::unique_ptr<NkRingtone> noteTone(const std::string &name) {
    std::unique_ptr<NkRingtone> t(new NkRingtone());
    // Zeroing first leaves every unused command slot and every name byte after the text at zero.
    memset(t.get(), 0, sizeof *t);
    t->format = NK_RING_NOTETONE;
    NkTest_put(t->name, name);
    t->count = 2;
    t->commands[0] = NkRingCommand{1, 0, 16, 0, 1, 0, 5, 120};
    t->commands[1] = NkRingCommand{1, 0, 16, 0, 3, 0, 5, 120};
    return t;
}

// Reads until MsRecItf_read answers 0 or an error; with a buffer of 9 bytes, any tone longer than
// that comes in several reads.
std::string readAll(MsRecItf *itf) {
    std::string out;
    char buf[9];
    int n;
    while ((n = MsRecItf_read(itf, buf, sizeof buf)) > 0) out.append(buf, n);
    return out;
}

// Slot 74 answers empty ten times and then returns the three pushed tones; the test expects ten
// placeholder writes and a count of three.
TEST(NokiaRing, PlaceholdersOnceThenTheCount) {
    NkPlugged p("Nokia7110", "7110", "NSE-5");
    MsRecItf *ring = reinterpret_cast<MsRecItf *>(&p.b->tone);
    NkScript_setResult(74, NK_ERR_EMPTY, 10);
    auto t = noteTone("t");
    for (int i = 0; i < 3; i++) NkScript_pushRecord(74, t.get());
    int c, u, f, l;
    ASSERT_EQ(MsRecItf_getRowInfo(ring, nullptr, &c, &u, &f, &l), 0);
    // Packs the four answers into one number, so 3313 means capacity 3, used 3, first 1 and last
    // 3.
    EXPECT_EQ(c * 1000 + u * 100 + f * 10 + l, 3000 + 300 + 10 + 3);
    std::string calls = NkPlugFix_calls();
    EXPECT_EQ(NkPlugFix_count(calls, "setRingtone"), 10) << calls;
    NkRingtone w;
    NkScript_lastRecord(75, &w, sizeof w);
    EXPECT_EQ(w.count, 1);
    // Packs duration, scale and note of the last placeholder written into one value to compare at
    // once.
    EXPECT_EQ(w.commands[0].duration * 1000 + w.commands[0].scale * 100 + w.commands[0].note, 64500);
    EXPECT_EQ(w.commands[0].tempo, 242);
    // Clearing the call log makes any phone call made by the second getRowInfo show up in the
    // check below.
    NkScript_clearCalls();
    ASSERT_EQ(MsRecItf_getRowInfo(ring, nullptr, &c, &u, &f, &l), 0);
    EXPECT_EQ(c, 3);
    EXPECT_EQ(NkPlugFix_calls(), "") << "known for the plug-in's life";
}

// A core that never answers "empty": the count and a listing stop at the
// most tone places a phone has instead of asking for ever.
TEST(NokiaRing, TheCountAndTheListingStopAtTheCapacity) {
    NkPlugFix_TempCwd tmp;
    NkPlugged p("Nokia7110", "7110", "NSE-5");
    MsRecItf *ring = reinterpret_cast<MsRecItf *>(&p.b->tone);
    // For the next 5000 calls slot 74 answers OK, never empty, so only the capacity of 255 can end
    // the count.
    NkScript_setResult(74, NK_OK, 5000);
    int c = 0, u = 0, f = 0, l = 0;
    ASSERT_EQ(MsRecItf_getRowInfo(ring, nullptr, &c, &u, &f, &l), 0);
    EXPECT_EQ(c, 255);
    EXPECT_EQ(u, 255);
    EXPECT_EQ(l, 255);
    EXPECT_EQ(NkPlugFix_count(NkPlugFix_calls(), "getRingtone"), 10 + 255);
    NkScript_clearCalls();
    MsToneItem sel{};
    sel.listInfoOnly = 1;
    int index = 0, listed = 0, r;
    // The listed < 1000 guard ends a listing that never stops, so the test fails instead of
    // hanging.
    for (int first = 1; (r = MsRecItf_listBeg(ring, &sel, &index, first)) == 1 && listed < 1000; first = 0) listed++;
    EXPECT_EQ(r, 0);
    EXPECT_EQ(listed, 255);
}

TEST(NokiaRing, ReadWriteAndPlay) {
    NkPlugFix_TempCwd tmp;
    NkPlugged p("Nokia6110", "5210", "NSM-5");
    MsRecItf *ring = reinterpret_cast<MsRecItf *>(&p.b->tone);
    auto t = noteTone("Intro");
    NkScript_pushRecord(74, t.get());
    MsToneItem sel{};
    // Place 2 returns the pushed note tone as an RTTTL file named after the tone with ".rtx"
    // added.
    ASSERT_EQ(MsRecItf_readBeg(ring, &sel, 2), 1);
    EXPECT_STREQ(sel.name, "Intro.rtx");
    EXPECT_EQ(sel.format, MSTONE_RTL);
    std::string text = readAll(ring);
    EXPECT_EQ((int)text.size(), sel.size);
    // rfind with position 0 only matches at the start, so this checks that the text begins with
    // "Intro:".
    EXPECT_EQ(text.rfind("Intro:", 0), 0u) << text;
    // MIDI stays MIDI.
    std::unique_ptr<NkRingtone> midi(new NkRingtone());
    memset(midi.get(), 0, sizeof *midi);
    midi->format = NK_RING_MIDI;
    // The first eight bytes of a MIDI header chunk, handed back unchanged as the file.
    memcpy(midi->data, "MThd\0\0\0\6", 8);
    midi->length = 8;
    NkScript_pushRecord(74, midi.get());
    ASSERT_EQ(MsRecItf_readBeg(ring, &sel, 3), 1);
    EXPECT_EQ(sel.format, MSTONE_MID);
    EXPECT_EQ(sel.size, 8);
    EXPECT_EQ(readAll(ring), std::string("MThd\0\0\0\6", 8));
    EXPECT_EQ(MsRecItf_readBeg(ring, &sel, 4), 0) << "an empty place";
    // Writing: the name without ".rtx"; the 5210's answer 24 is its way of saying yes.
    EXPECT_EQ(MsRecItf_writeBeg(ring, &sel, 0, 0), ERR_ARG);
    MsToneItem wsel{};
    wsel.format = MSTONE_RTL;
    strcpy(wsel.name, "Mine.rtx");
    ASSERT_EQ(MsRecItf_writeBeg(ring, &wsel, 5, 0), 0);
    ASSERT_EQ(MsRecItf_write(ring, text.data(), (int)text.size()), (int)text.size());
    // Slot 75 answers NK_ERR_LOCATION once, yet writeEnd still reports success at place 5.
    NkScript_setResult(75, NK_ERR_LOCATION, 1);
    int index = 0;
    ASSERT_EQ(MsRecItf_writeEnd(ring, &index), 0);
    EXPECT_EQ(index, 5);
    NkRingtone w;
    NkScript_lastRecord(75, &w, sizeof w);
    EXPECT_EQ(NkTest_utf8(w.name), "Mine");
    EXPECT_EQ(w.location, 5);
    // The RTTTL text read from "Intro" turns back into its two commands.
    EXPECT_EQ(w.count, 2);
    // Playing a file: each note, then the stop on the second table.
    NkScript_clearCalls();
    // Control 502 plays the file text: one playNote per command, then one stopTone.
    EXPECT_EQ(MsRecItf_getCtrl(ring, 502, text.data(), (int)text.size()), 0);
    EXPECT_EQ(NkPlugFix_calls(), "playNote 1 16 1\nplayNote 3 16 0\nstopTone 65025 0 0\n");
    NkScript_clearCalls();
    EXPECT_EQ(MsRecItf_getCtrl(ring, 503, nullptr, 0), 0);
    EXPECT_EQ(NkPlugFix_calls(), "stopTone 65025 0 0\n");
    int where = 9;
    // Nothing is scripted for place 9, so asking for it gives ERR_NOITEM.
    EXPECT_EQ(MsRecItf_getCtrl(ring, 501, &where, 0), ERR_NOITEM);
    EXPECT_EQ(MsRecItf_getCtrl(ring, 600, &where, 0), ERR_NOTSUPP);
    EXPECT_EQ(MsRecItf_delAll(ring), ERR_NOTSUPP);
}

} // namespace
