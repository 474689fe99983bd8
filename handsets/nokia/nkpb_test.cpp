// The Nokia phonebook, contacts and caller groups on the scripted core:
// vCards to entries and back, the walks over a memory with and without
// getNextMemory, storage rules, field lists and the group records.
#include <gtest/gtest.h>
#include <string.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "handsets/nokia/core/testing/nktest.h"
#include "handsets/nokia/testing/nkplugfix.h"
#include "msoth/msitf.h"

namespace {

// Test builder for one phone memory entry: the entry is zeroed and given its memory type and
// location, and sub() appends sub-entries one after another.
struct Entry {
    std::unique_ptr<NkMemEntry> e = std::make_unique<NkMemEntry>();
    Entry(int memType, int location) {
        // Zeroing leaves count at 0, so the first sub() fills slot 0, and every text field not set
        // stays empty.
        memset(e.get(), 0, sizeof *e);
        e->memoryType = memType;
        e->location = location;
    }
    // Each call takes the next slot and raises count by one. It returns *this so calls can be
    // chained, as in the round-trip test.
    Entry &sub(int type, const std::string &text, int number = 0) {
        NkMemSub &s = e->entries[e->count++];
        s.type = type;
        s.number = number;
        NkTest_put(s.text, text);
        return *this;
    }
};

// Renders each sub-entry as "type=text;" so a whole entry can be compared as one string. Group
// sub-entries also get '#' and their number, so an empty-text group numbered 3 ends in "=#3;".
std::string subsOf(const NkMemEntry &e) {
    std::string out;
    for (int i = 0; i < e.count; i++)
        out += std::to_string(e.entries[i].type) + "=" + NkTest_utf8(e.entries[i].text) +
               (e.entries[i].type == NK_PBK_GROUP ? "#" + std::to_string(e.entries[i].number) : "") + ";";
    return out;
}

// A scratch folder as the current one: the contacts go through files there.

std::string readAll(MsRecItf *itf) {
    std::string out;
    // Reading in 7-byte pieces splits a card over many reads, which checks that the reader resumes
    // where it stopped. A negative return also ends the loop, with the text read so far.
    char buf[7]; // small pieces: the reader keeps its place
    int n;
    while ((n = MsRecItf_read(itf, buf, sizeof buf)) > 0) out.append(buf, n);
    return out;
}

// Runs the begin, write and end steps in order and stops at the first negative result. On success,
// out receives what writeEnd reports. The last argument of writeBeg is 0; the phonebook refuses 1
// as an insert.
int writeCard(MsRecItf *itf, int location, const std::string &card, int *out) {
    int r = MsRecItf_writeBeg(itf, nullptr, location, 0);
    if (r < 0) return r;
    r = MsRecItf_write(itf, card.data(), (int)card.size());
    if (r < 0) return r;
    return MsRecItf_writeEnd(itf, out);
}

// Reads the last record scripted under 38 into a zeroed entry. The tests call it after a write to
// see the entry that was sent.
NkMemEntry lastSet() {
    NkMemEntry e;
    memset(&e, 0, sizeof e);
    NkScript_lastRecord(38, &e, sizeof e);
    return e;
}

// Each case writes a card at location 7. In the expected strings, "N:Smith;Anna" becomes "Anna
// Smith" and TEL;WORK;FAX takes the same type as TEL;FAX. Number punctuation is stripped, so
// "12+3*#p1w2" keeps only "123*#p1w2". ADR parts are joined by a space, and an empty TEL is
// dropped for contacts but kept for the phonebook.
TEST(NokiaPb, CardsBecomeEntries) {
    NkPlugFix_TempCwd tmp;
    NkPlugged p("Nokia6510", "7210", "NHL-4");
    MsRecItf *card = p.itf<MsRecItf>(MSITF_CARD);
    MsRecItf *pb = p.itf<MsRecItf>(MSITF_PB);
    struct Case {
        MsRecItf *itf;
        std::string card;
        int result;
        std::string subs;
    } cases[] = {
        {card,
         "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Smith;Anna\r\nTEL:1\r\nTEL;CELL:2\r\nTEL;WORK:3\r\nTEL;FAX:4\r\n"
         "TEL;HOME:5\r\nTEL;WORK;FAX:6\r\nEND:VCARD\r\n",
         0, "15=Anna Smith;1=1;2=2;3=3;4=4;5=5;4=6;"},
        {card, "BEGIN:VCARD\r\nVERSION:2.1\r\nGRP:9\r\nEND:VCARD\r\n", ERR_EMPTY, ""},
        {card, "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Solo\r\nTEL:+49 (30) 123-45 67\r\nTEL:12+3*#p1w2\r\nEND:VCARD\r\n", 0,
         "15=Solo;1=+49301234567;1=123*#p1w2;"},
        {card,
         "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Ed\r\nEMAIL:e@x.org\r\nNOTE:n\r\nURL:http://x\r\nADR:;;Main St "
         "1;Town;;;\r\nTEL:\r\nEND:VCARD\r\n",
         0, "15=Ed;10=e@x.org;8=n;12=http://x;9=Main St 1 Town;"},
        {pb, "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Ed\r\nTEL:\r\nEND:VCARD\r\n", 0, "15=Ed;1=;"},
        {pb, "BEGIN:VCARD\r\nVERSION:2.1\r\nNOTE:only a note\r\nEND:VCARD\r\n", 0, "8=only a note;"},
        {pb, "BEGIN:VCARD\r\nVERSION:2.1\r\nEND:VCARD\r\n", ERR_EMPTY, ""},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.card);
        NkScript_clearCalls();
        int loc = -1;
        int r = writeCard(k.itf, 7, k.card, &loc);
        EXPECT_EQ(r, k.result);
        std::string calls = NkPlugFix_calls();
        // A card that yields nothing, such as one with only GRP or no fields, must not reach the
        // phone at all.
        EXPECT_EQ(NkPlugFix_count(calls, "setMemory"), k.result == 0 ? 1 : 0) << "nothing erased by an empty card";
        // Failed cases have no entry to inspect.
        if (k.result != 0) continue;
        EXPECT_EQ(loc, 7);
        NkMemEntry e = lastSet();
        EXPECT_EQ(e.location, 7);
        // Contacts write to the ME memory and the phonebook to SM.
        EXPECT_EQ(e.memoryType, k.itf == card ? NK_MEM_ME : NK_MEM_SM);
        EXPECT_EQ(subsOf(e), k.subs);
    }
    // A group within the range is kept with its number, one outside is dropped.
    EXPECT_EQ(writeCard(card, 3, "BEGIN:VCARD\r\nN:G\r\nGRP:2\r\nEND:VCARD\r\n", nullptr), 0);
    // Groups run from 1 to 5 here (see the row info in CallerGroups), so 2 is kept.
    EXPECT_EQ(subsOf(lastSet()), "15=G;14=#2;");
    EXPECT_EQ(writeCard(card, 3, "BEGIN:VCARD\r\nN:G\r\nGRP:6\r\nEND:VCARD\r\n", nullptr), 0);
    EXPECT_EQ(subsOf(lastSet()), "15=G;");
    // writeEnd without a writeBeg before it.
    EXPECT_EQ(MsRecItf_writeEnd(card, nullptr), ERR_NOTOPEN) << "no file open";
    EXPECT_EQ(MsRecItf_writeBeg(pb, nullptr, 1, 1), ERR_NOTSUPP) << "no inserts";
}

// An entry scripted under 36 is read out as a vCard through both interfaces. It is then written
// back and must give the same sub-entries in the same order.
TEST(NokiaPb, EntriesBecomeCardsAndReadBack) {
    NkPlugFix_TempCwd tmp;
    NkPlugged p("Nokia6510", "7210", "NHL-4");
    MsRecItf *card = p.itf<MsRecItf>(MSITF_CARD);
    MsRecItf *pb = p.itf<MsRecItf>(MSITF_PB);
    Entry e(NK_MEM_ME, 4);
    e.sub(NK_PBK_NAME, "Ann; Lee")
        .sub(NK_PBK_MOBILE, "+4917")
        .sub(NK_PBK_GENERAL, "030")
        .sub(NK_PBK_POSTAL, "Main St")
        .sub(NK_PBK_EMAIL, "a@b.c")
        .sub(NK_PBK_GROUP, "", 3);
    for (MsRecItf *itf : {card, pb}) {
        // Pushed again on each pass, since each readBeg uses up one scripted answer.
        NkScript_pushRecord(36, e.e.get());
        // readBeg returns 1 when a card is ready to read.
        EXPECT_EQ(MsRecItf_readBeg(itf, nullptr, 4), 1) << "an item is ready";
        std::string text = readAll(itf);
        // The semicolon in the name is escaped. Written back, "Ann\; Lee" stays one name, "Ann;
        // Lee", unlike the unescaped "Smith;Anna" in the first test.
        EXPECT_NE(text.find("N:Ann\\; Lee"), std::string::npos) << text;
        EXPECT_NE(text.find("TEL;CELL:+4917"), std::string::npos) << text;
        EXPECT_NE(text.find(":030"), std::string::npos) << text;
        EXPECT_NE(text.find("EMAIL"), std::string::npos) << text;
        EXPECT_NE(text.find("Main St"), std::string::npos) << text;
        EXPECT_NE(text.find(":3\r\n"), std::string::npos) << text;
        // Written back, the same entry.
        EXPECT_EQ(writeCard(itf, 4, text, nullptr), 0);
        EXPECT_EQ(subsOf(lastSet()), "15=Ann; Lee;2=+4917;1=030;9=Main St;10=a@b.c;14=#3;");
    }
    // An empty location: contacts say so, the phonebook reads no item.
    EXPECT_EQ(MsRecItf_readBeg(card, nullptr, 9), ERR_EMPTY);
    EXPECT_EQ(MsRecItf_readBeg(pb, nullptr, 9), 0);
    // The third argument 2 makes exactly the next two reads fail, one through each interface. Both
    // map the core timeout to ERR_TIMEOUT.
    NkScript_setResult(36, NK_ERR_TIMEOUT, 2);
    EXPECT_EQ(MsRecItf_readBeg(card, nullptr, 9), ERR_TIMEOUT);
    EXPECT_EQ(MsRecItf_readBeg(pb, nullptr, 9), ERR_TIMEOUT);
}

// A memory of 500 locations with five used, as the scripted phone answers both ways.
void scriptMemory(int capacity, const std::vector<int> &used, bool next) {
    // Status holds the used and free counts, so capacity equals used plus free.
    NkMemStatus st = {NK_MEM_ME, (int)used.size(), capacity - (int)used.size()};
    NkScript_pushRecord(35, &st);
    // Without getNextMemory, record 37 answers "not implemented" on every call.
    if (!next) NkScript_setResult(37, NK_ERR_NOTIMPLEMENTED, -1);
    size_t u = 0;
    // used must be ascending. Scripting stops after the last used location, so with 500 used last,
    // all 500 locations are scripted.
    for (int loc = 1; loc <= capacity && u < used.size(); loc++) {
        Entry e(NK_MEM_ME, loc);
        if (loc == used[u]) {
            e.sub(NK_PBK_NAME, "n" + std::to_string(loc));
            if (next) NkScript_pushRecord(37, e.e.get());
            u++;
        } else if (!next) {
            e.e->count = 0;
        }
        // Without getNextMemory, every location up to the last used one gets a plain read answer,
        // empty or not. With it, only the used entries are scripted, under 37.
        if (!next) NkScript_pushRecord(36, e.e.get());
    }
}

// Both walk modes and both interfaces must list exactly the used locations, in order, each with
// its own name in the card.
TEST(NokiaPb, WalksListEveryUsedEntryAndStop) {
    NkPlugFix_TempCwd tmp;
    const std::vector<int> used = {1, 100, 250, 400, 500};
    for (bool next : {true, false}) {
        for (int itfNo : {MSITF_PB, MSITF_CARD}) {
            SCOPED_TRACE(std::to_string(next) + " " + std::to_string(itfNo));
            NkPlugged p("Nokia6510", "7210", "NHL-4");
            MsRecItf *itf = p.itf<MsRecItf>(itfNo);
            if (itfNo == MSITF_PB) {
                // The phonebook is put on SIM storage before the walk; the call must succeed.
                ASSERT_EQ(MsRecItf_setWorkStor(itf, MS_STOR_SM), 0);
            }
            scriptMemory(500, used, next);
            std::vector<int> got;
            int loc = 0, r;
            // first is 1 on the first call and 0 after it. listBeg returns 1 while it puts a
            // location into loc.
            for (int first = 1; (r = MsRecItf_listBeg(itf, nullptr, &loc, first)) == 1; first = 0) {
                got.push_back(loc);
                EXPECT_NE(readAll(itf).find("n" + std::to_string(loc)), std::string::npos);
            }
            EXPECT_EQ(r, 0) << "the end of a listing is no failure";
            EXPECT_EQ(got, used);
            std::string calls = NkPlugFix_calls();
            // The trailing space keeps "getMemory " from also matching "getMemoryStatus".
            int phoneCalls = NkPlugFix_count(calls, "getMemory ") + NkPlugFix_count(calls, "getNextMemory ") +
                             NkPlugFix_count(calls, "getMemoryStatus ");
            // Without getNextMemory: the status, the one call that finds it missing, 500 locations.
            EXPECT_LE(phoneCalls, next ? 2 * (int)used.size() + 1 : 502) << calls.substr(0, 400);
            // Once ended, the listing stays at 0.
            EXPECT_EQ(MsRecItf_listBeg(itf, nullptr, &loc, 0), 0) << "still ended";
        }
    }
}

// The status claims 3 used out of 10, but only location 1 has an entry. The walk must stop at
// capacity instead of hunting for the missing two.
TEST(NokiaPb, WalkEndsAtCapacityAndOnLinkFaults) {
    NkPlugFix_TempCwd tmp;
    NkPlugged p("Nokia6230", "6230", "RH-12");
    MsRecItf *card = p.itf<MsRecItf>(MSITF_CARD);
    // The phone claims more used entries than it shows and answers "empty" for ever.
    NkMemStatus st = {NK_MEM_ME, 3, 7};
    NkScript_pushRecord(35, &st);
    NkScript_setResult(37, NK_ERR_NOTIMPLEMENTED, -1);
    Entry one(NK_MEM_ME, 1);
    one.sub(NK_PBK_NAME, "only");
    NkScript_pushRecord(36, one.e.get());
    int loc = 0;
    EXPECT_EQ(MsRecItf_listBeg(card, nullptr, &loc, 1), 1);
    EXPECT_EQ(loc, 1);
    // From here every read answers empty, for ever.
    NkScript_setResult(36, NK_ERR_EMPTY, -1);
    EXPECT_EQ(MsRecItf_listBeg(card, nullptr, &loc, 0), 0);
    // 3 used + 7 free gives 10 locations, so 10 reads in all.
    EXPECT_EQ(NkPlugFix_count(NkPlugFix_calls(), "getMemory "), 10) << "ten locations, no more";
    // Garbled frames are passed over three times; a lost link ends the walk with its fault.
    struct Case {
        // Three garbled frames are followed by a good read (1); a fourth turns into ERR_FORMAT.
        // Result 1001 ends with ERR_CLOSED, and NK_ERR_UNKNOWN ends the walk with 0 and no item.
        int result, times, want;
    } cases[] = {{NK_ERR_FRAME, 3, 1}, {NK_ERR_FRAME, 4, ERR_FORMAT}, {1001, 1, ERR_CLOSED}, {NK_ERR_UNKNOWN, 1, 0}};
    for (const Case &k : cases) {
        // Packs the result and the count into one trace value.
        SCOPED_TRACE(k.result * 10 + k.times);
        // Clears the scripted answers and results so that nothing carries over from the case
        // before.
        NkScript_reset();
        NkScript_pushRecord(35, &st);
        NkScript_setResult(36, k.result, k.times);
        NkScript_pushRecord(36, one.e.get());
        EXPECT_EQ(MsRecItf_listBeg(card, nullptr, &loc, 1), k.want);
    }
}

// Contacts clear each used location with a setMemory whose logged form ends in 0, and nothing else
// is written. The phonebook uses deleteMemory instead, once per used location.
TEST(NokiaPb, DeleteAllClearsUsedEntriesAndStopsOnALinkFault) {
    NkPlugFix_TempCwd tmp;
    for (bool next : {true, false}) {
        SCOPED_TRACE(next);
        NkPlugged p("Nokia6510", "7210", "NHL-4");
        MsRecItf *card = p.itf<MsRecItf>(MSITF_CARD);
        scriptMemory(50, {3, 9, 50}, next);
        EXPECT_EQ(MsRecItf_delAll(card), 0);
        std::string calls = NkPlugFix_calls();
        EXPECT_EQ(NkPlugFix_count(calls, "setMemory 1 3 0"), 1) << calls;
        EXPECT_EQ(NkPlugFix_count(calls, "setMemory 1 9 0"), 1);
        EXPECT_EQ(NkPlugFix_count(calls, "setMemory 1 50 0"), 1);
        EXPECT_EQ(NkPlugFix_count(calls, "setMemory"), 3);
        NkScript_reset();
        scriptMemory(50, {3, 9, 50}, next);
        // Every write now times out, so delAll gives up after the first one and returns that
        // fault.
        NkScript_setResult(38, NK_ERR_TIMEOUT, -1);
        EXPECT_EQ(MsRecItf_delAll(card), ERR_TIMEOUT);
        EXPECT_EQ(NkPlugFix_count(NkPlugFix_calls(), "setMemory"), 1) << "stops at the first link fault";
        MsRecItf *pb = p.itf<MsRecItf>(MSITF_PB);
        NkScript_reset();
        scriptMemory(50, {3, 9}, next);
        EXPECT_EQ(MsRecItf_delAll(pb), 0);
        EXPECT_EQ(NkPlugFix_count(NkPlugFix_calls(), "deleteMemory"), 2);
    }
}

// Asking the phonebook for ME storage succeeds only for NSE-3. After a refusal, storage reads as
// SM, except on RH-12 where it reads 0. SM is accepted everywhere.
TEST(NokiaPb, StorageRulesAndRowInfo) {
    struct Case {
        const char *plug, *code;
        int meResult, storAfter;
    } cases[] = {
        {"Nokia6230", "RH-12", ERR_NOTSUPP, 0}, {"Nokia6510", "NHL-4", ERR_NOTSUPP, MS_STOR_SM},
        {"Nokia7110", "NPE-3", ERR_NOTSUPP, MS_STOR_SM}, {"Nokia6110", "NSE-3", 0, MS_STOR_ME},
        {"Nokia6110", "NSE-1", ERR_NOTSUPP, MS_STOR_SM}, {"Nokia6110", "NHM-5", ERR_NOTSUPP, MS_STOR_SM},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(std::string(k.plug) + k.code);
        NkPlugged p(k.plug, "x", k.code);
        MsRecItf *pb = p.itf<MsRecItf>(MSITF_PB);
        EXPECT_EQ(MsRecItf_setWorkStor(pb, MS_STOR_ME), k.meResult);
        int stor = 0;
        EXPECT_EQ(MsRecItf_getWorkStor(pb, &stor), 0);
        EXPECT_EQ(stor, k.storAfter);
        EXPECT_EQ(MsRecItf_setWorkStor(pb, MS_STOR_SM), 0);
        NkMemStatus st = {NK_MEM_SM, 12, 238};
        NkScript_pushRecord(35, &st);
        int c, u, f, l;
        // Row info comes from the status: 12 used + 238 free gives a count of 250, first 1 and
        // last 250.
        EXPECT_EQ(MsRecItf_getRowInfo(pb, nullptr, &c, &u, &f, &l), 0);
        EXPECT_EQ(c, 250);
        EXPECT_EQ(u, 12);
        EXPECT_EQ(f, 1);
        EXPECT_EQ(l, 250);
        // The status request is logged as "getMemoryStatus 2".
        EXPECT_NE(NkPlugFix_calls().find("getMemoryStatus 2"), std::string::npos);
    }
}

// Each field row is rendered as type/params/first max length, and the lists differ by family,
// product code and interface.
TEST(NokiaPb, FieldListsByFamilyAndProductCode) {
    struct Case {
        const char *plug, *code;
        int itf;
        std::string rows; // type/params/first length, ...
    } cases[] = {
        {"Nokia6510", "NHL-4", MSITF_CARD, "3/0/50 6/40/60 8/40/60 12/0/60 5/840/48 5/801/48 5/802/48 5/140/48 5/440/48 61/0/10"},
        {"Nokia7110", "NSE-5", MSITF_CARD, "3/0/50 6/40/60 8/40/60 5/840/48 5/801/48 5/802/48 5/140/48 5/440/48 61/0/10"},
        {"Nokia6230", "RH-12", MSITF_CARD, "3/0/50 6/40/60 8/40/60 12/0/60 5/840/48 5/801/48 5/802/48 5/140/48 5/440/48 61/0/10"},
        {"Nokia7110", "NSE-5", MSITF_GRP, "3/0/50 61/0/10"},
        {"Nokia6510", "NHL-4", MSITF_GRP, "3/0/10 61/0/10"},
        {"Nokia6110", "NSE-8", MSITF_PB, "3/0/16 5/880/30"},
        {"Nokia6110", "NHM-5", MSITF_PB, "3/0/13 5/880/20"},
        {"Nokia6110", "NSM-5", MSITF_PB, "3/0/18 5/880/30 61/0/10"},
        {"Nokia7110", "NSE-5", MSITF_PB, "3/0/14 5/880/48 61/0/50"},
        {"Nokia6510", "NHL-4J", MSITF_PB, "3/0/10 5/880/20 61/0/10"},
        {"Nokia6110", "NSM-2", MSITF_PB, "3/0/12 5/880/30 61/0/10"},
        {"Nokia6110", "NSE-3", MSITF_PB, "3/0/20 5/880/30 61/0/10"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(std::string(k.code) + " " + std::to_string(k.itf));
        NkPlugged p(k.plug, "x", k.code);
        MsRecItf *itf = p.itf<MsRecItf>(k.itf);
        // NSM-2's phonebook is switched to SIM first, so its list is the one for that storage.
        if (k.itf == MSITF_PB && !strcmp(k.code, "NSM-2")) MsRecItf_setWorkStor(itf, MS_STOR_SM);
        MsExtInfo info;
        // Filling with 0xEE makes any field left unset by getExtInfo show up; flag must be 1 and
        // reserved[0] 0.
        memset(&info, 0xEE, sizeof info);
        ASSERT_EQ(MsRecItf_getExtInfo(itf, &info), 0);
        EXPECT_EQ(info.flag, 1);
        EXPECT_EQ(info.reserved[0], 0);
        std::string rows;
        char row[48];
        for (int i = 0; i < info.fields.count; i++) {
            const VcfFieldInfo &f = info.fields.rows[i];
            // params are printed in hex.
            snprintf(row, sizeof row, "%s%d/%x/%d", i ? " " : "", f.type, f.params, f.max[0]);
            rows += row;
        }
        EXPECT_EQ(rows, k.rows);
    }
}

// A zeroed caller-group bitmap with its location and name.
NkBitmap group(int location, const std::string &name) {
    NkBitmap b;
    memset(&b, 0, sizeof b);
    b.type = NK_BMP_CALLERGROUP;
    b.location = location;
    NkTest_put(b.text, name);
    return b;
}

TEST(NokiaPb, CallerGroups) {
    NkPlugged p("Nokia6510", "7210", "NHL-4");
    MsRecItf *grp = p.itf<MsRecItf>(MSITF_GRP);
    int c, u, f, l;
    EXPECT_EQ(MsRecItf_getRowInfo(grp, nullptr, &c, &u, &f, &l), 0);
    // The four values are packed one per decimal digit: 5515 means count 5, used 5, first 1, last
    // 5.
    EXPECT_EQ(c * 1000 + u * 100 + f * 10 + l, 5515);
    for (int g = 1; g <= 5; g++) {
        NkBitmap b = group(g, "Group " + std::to_string(g));
        // One bitmap is pushed for each of the five groups the listing reads.
        NkScript_pushRecord(86, &b);
    }
    std::vector<std::string> names;
    int index = 0;
    for (int first = 1; MsRecItf_listBeg(grp, nullptr, &index, first) == 1; first = 0) {
        std::string card = readAll(grp);
        // Each card carries its group number on a line ending ":index".
        EXPECT_NE(card.find(":" + std::to_string(index) + "\r\n"), std::string::npos) << card;
        // The name runs from after "\r\nN:" to the next line break.
        size_t n = card.find("\r\nN:") + 4;
        names.push_back(card.substr(n, card.find("\r\n", n) - n));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Group 1", "Group 2", "Group 3", "Group 4", "Group 5"}));
    // Read: a group without a name, or out of range.
    NkBitmap unnamed = group(2, "");
    NkScript_pushRecord(86, &unnamed);
    // A group with no name reads as empty, and 6 is past the last group.
    EXPECT_EQ(MsRecItf_readBeg(grp, nullptr, 2), ERR_EMPTY);
    EXPECT_EQ(MsRecItf_readBeg(grp, nullptr, 6), ERR_RANGE);
    // Write: name and number from the card.
    struct Case {
        std::string card;
        int result, number;
        std::string name;
    } cases[] = {
        {"BEGIN:VCARD\r\nN:  Family\r\nGRP:4\r\nEND:VCARD\r\n", 0, 4, "Family"},
        {"BEGIN:VCARD\r\nN:Friends\r\nGRP:7\r\nEND:VCARD\r\n", ERR_RANGE, 0, ""},
        {"BEGIN:VCARD\r\nN:" + std::string(40, 'x') + "\r\nGRP:1\r\nEND:VCARD\r\n", 0, 1,
         std::string(31, 'x')},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.card);
        NkScript_clearCalls();
        // Before each write, a bitmap marked with a default name is scripted. The written bitmap
        // must have that mark cleared.
        NkBitmap old = group(k.number, "old");
        old.defaultName = 1;
        NkScript_pushRecord(86, &old);
        int got = 0;
        // The group number in the card decides the location. GRP:7 fails with ERR_RANGE even when
        // written at 1. Names are trimmed of leading spaces and cut to 31 characters.
        EXPECT_EQ(writeCard(grp, k.number ? k.number : 1, k.card, &got), k.result);
        if (k.result) {
            // A refused write sends no bitmap. Reset drops the bitmap that was pushed but not
            // used.
            EXPECT_EQ(NkPlugFix_count(NkPlugFix_calls(), "setBitmap"), 0);
            NkScript_reset();
            continue;
        }
        EXPECT_EQ(got, k.number);
        NkBitmap w;
        NkScript_lastRecord(87, &w, sizeof w);
        EXPECT_EQ(w.location, k.number);
        EXPECT_EQ(NkTest_utf8(w.text), k.name);
        EXPECT_EQ(w.defaultName, 0);
    }
    // Location 0 is refused as an argument.
    EXPECT_EQ(MsRecItf_writeBeg(grp, nullptr, 0, 0), ERR_ARG);
    // Delete: the default name comes back.
    NkBitmap named = group(3, "Work");
    NkScript_pushRecord(86, &named);
    // Deleting writes back the same location with the default-name mark set and empty text.
    EXPECT_EQ(MsRecItf_del(grp, nullptr, 3), 0);
    NkBitmap w;
    NkScript_lastRecord(87, &w, sizeof w);
    EXPECT_EQ(w.location, 3);
    EXPECT_EQ(w.defaultName, 1);
    EXPECT_EQ(w.text[0], 0);
    NkScript_reset();
    // Every bitmap read answers 1001, so delAll stops after the first read and returns ERR_CLOSED.
    NkScript_setResult(86, 1001, -1);
    EXPECT_EQ(MsRecItf_delAll(grp), ERR_CLOSED);
    EXPECT_EQ(NkPlugFix_count(NkPlugFix_calls(), "getBitmap"), 1) << "stops at the first link fault";
}

} // namespace
