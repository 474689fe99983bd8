/*
 * Feeds XML text through ObxFldDec_getBeg with its log output captured, then drains
 * ObxFldDec_getItem into a vector. The tests cover which elements and attribute spellings count,
 * how long texts and names are handled, malformed input, entity handling, and reuse of one decoder
 * for a second listing.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/obex/obxflddec.h"
#include "base/qelerr.h"
#include "platform/testing/testbufs.h"

namespace {
struct Decoded {
    int rc;
    std::vector<ObxFldEntry> entries;
};

// Collects entries until getItem stops returning 1, then checks that one more call still gives 0
// rather than an error.
Decoded decode(const std::string &xml) {
    TextBuf src;
    src.set(xml);
    ObxFldDec *dec = ObxFldDec_new();
    Decoded d;
    {
        LogCapture quiet;
        d.rc = ObxFldDec_getBeg(dec, src.af);
    }
    ObxFldEntry e;
    while (ObxFldDec_getItem(dec, &e) == 1) d.entries.push_back(e);
    EXPECT_EQ(ObxFldDec_getItem(dec, &e), 0);
    ObxFldDec_delete(dec);
    return d;
}

// The SYSTEM DTD named here is never loaded, so a listing that starts with it still parses.
const char *kHead = "<?xml version=\"1.0\"?>\n"
                    "<!DOCTYPE folder-listing SYSTEM \"obex-folder-listing.dtd\">\n";
} // namespace

TEST(ObxFldDec, ReadsFoldersAndFilesAndSkipsEverythingElse) {
    // parent-folder and note are ignored; FILE matches case-insensitively; "x12" has no leading
    // digits, so its size becomes 0; created has no 'T' at index 8, so that date stays all zero.
    Decoded d =
        decode(std::string(kHead) + "<folder-listing version=\"1.0\"><parent-folder/>"
                                    "<folder name=\"Pictures\" modified=\"20040102T030405Z\" user-perm=\"RW\"/>"
                                    "<file name=\"a &amp; b.txt\" size=\"1234\" type=\"text/plain\" xml:lang=\"en\""
                                    " created=\"20041231\" owner=\"me\" group=\"us\" group-perm=\"R\" other-perm=\"\"/>"
                                    "<FILE Name=\"caps.jpg\" SIZE=\"x12\"/><note name=\"no\"/></folder-listing>");
    ASSERT_EQ(d.rc, 0);
    ASSERT_EQ(d.entries.size(), 3u);
    const ObxFldEntry &f = d.entries[0], &a = d.entries[1], &c = d.entries[2];
    EXPECT_EQ(f.type, 'D');
    EXPECT_STREQ(f.name, "Pictures");
    EXPECT_EQ(f.modified.year, 2004);
    EXPECT_EQ(f.modified.month, 1);
    EXPECT_EQ(f.modified.day, 2);
    EXPECT_EQ(f.modified.hour, 3);
    EXPECT_EQ(f.modified.minute, 4);
    EXPECT_EQ(f.modified.second, 5);
    EXPECT_EQ(f.modified.utc, 0);
    EXPECT_STREQ(f.userPerm, "RW");
    EXPECT_EQ(a.type, 'F');
    EXPECT_STREQ(a.name, "a & b.txt");
    EXPECT_EQ(a.size, 1234);
    EXPECT_STREQ(a.mimeType, "text/plain");
    EXPECT_STREQ(a.lang, "en");
    EXPECT_STREQ(a.owner, "me");
    EXPECT_STREQ(a.group, "us");
    EXPECT_STREQ(a.groupPerm, "R");
    const Iso8601Date zero{};
    EXPECT_EQ(memcmp(&a.created, &zero, sizeof zero), 0); // a date without its time
    EXPECT_EQ(c.type, 'F');
    EXPECT_STREQ(c.name, "caps.jpg");
    EXPECT_EQ(c.size, 0);
}

TEST(ObxFldDec, AttributeSpellingsAreTheListedOnesOnly) {
    struct Case {
        const char *attr;
        const char *name;
    } cases[] = {{"name", "x"}, {"Name", "x"}, {"NAME", "x"}, {"nAme", ""}, {"naMe", ""}};
    for (const Case &c : cases) {
        Decoded d = decode(std::string("<folder-listing><file ") + c.attr + "=\"x\"/></folder-listing>");
        ASSERT_EQ(d.entries.size(), 1u) << c.attr;
        EXPECT_STREQ(d.entries[0].name, c.name) << c.attr;
    }
    // The first spelling present wins.
    Decoded d = decode("<folder-listing><file NAME=\"upper\" name=\"lower\"/></folder-listing>");
    // Spellings are tried in list order, not in attribute order, so "name" wins even though NAME
    // comes first.
    EXPECT_STREQ(d.entries.at(0).name, "lower");
}

// Texts are cut on a character boundary; a name never is: cut, it would
// stand for another file, so its entry is left out.
TEST(ObxFldDec, LongTextsAreCutOnACharacterBoundaryAndLongNamesLeftOut) {
    std::string e40;
    for (int i = 0; i < 40; ++i) e40 += "\xC3\xA9"; // 80 bytes of two-byte characters
    std::string fits(255, 'n');
    // The first name is 256 bytes and cannot fit with its terminator in 256, so that entry is left
    // out; the 255-byte name fits exactly.
    Decoded d = decode("<folder-listing><file name=\"" + fits + "Z\"/><file name=\"" + fits + "\" owner=\"" + e40 +
                       "\" user-perm=\"RWDXYZAB\"/></folder-listing>");
    ASSERT_EQ(d.entries.size(), 1u);
    EXPECT_EQ(d.entries[0].name, fits);
    // owner holds at most 63 bytes, but byte 63 is the second half of an é, so the cut steps back
    // to 62.
    EXPECT_EQ(strlen(d.entries[0].owner), 62u); // 63 would split a character
    EXPECT_EQ(e40.compare(0, 62, d.entries[0].owner), 0);
    // userPerm has 8 bytes, so the eight letters are cut to seven plus the terminator.
    EXPECT_STREQ(d.entries[0].userPerm, "RWDXYZA");
}

TEST(ObxFldDec, MalformedListingsAreParseErrorsWithNothingHandedOut) {
    const char *cases[] = {
        "<folder-listing><file name=\"a\"/>",                             // cut short
        "<folder-listing><file name=\"a\"/></folder-listing><x/>",        // two roots
        "\x01\x02<folder-listing/>",                                      // junk in front
        "<folder-listing><file name=\"a\" name=\"b\"/></folder-listing>", // repeated attribute
        "",
    };
    for (const char *xml : cases) {
        Decoded d = decode(xml);
        // Every case fails as ERR_PARSE, and since the packed stream is dropped on failure,
        // getItem hands out nothing.
        EXPECT_EQ(d.rc, ERR_PARSE) << xml;
        EXPECT_TRUE(d.entries.empty()) << xml;
    }
}

TEST(ObxFldDec, NoEntityIsFetchedOrExpandedWithoutBound) {
    // An external entity: never read (the file would hold a name).
    Decoded ext = decode("<?xml version=\"1.0\"?><!DOCTYPE l [<!ENTITY x SYSTEM \"/etc/hostname\">]>"
                         "<folder-listing><file name=\"&x;\"/></folder-listing>");
    // The loop accepts either no entry or an entry with an empty name; what it rules out is the
    // file's text appearing as a name.
    for (const ObxFldEntry &e : ext.entries) EXPECT_STREQ(e.name, "");
    // Exponential expansion is refused rather than followed.
    std::string bomb = "<?xml version=\"1.0\"?><!DOCTYPE l [<!ENTITY a \"aaaaaaaaaa\">";
    const char *prev = "a";
    const char *names[] = {"b", "c", "d", "e", "f", "g", "h", "i"};
    for (const char *n : names) {
        bomb += std::string("<!ENTITY ") + n + " \"";
        for (int i = 0; i < 10; ++i) bomb += std::string("&") + prev + ";";
        bomb += "\">";
        prev = n;
    }
    // Each level repeats the one before ten times, so &i; would expand to 10 × 10^8 = 10^9
    // letters; the test expects the parse to stop with ERR_PARSE instead.
    bomb += "]><folder-listing><file name=\"&i;\"/></folder-listing>";
    EXPECT_EQ(decode(bomb).rc, ERR_PARSE);
}

TEST(ObxFldDec, ItemsOnlyAfterAListingAndANewListingReplacesTheOld) {
    ObxFldDec *dec = ObxFldDec_new();
    ObxFldEntry e;
    // Before any getBeg there is no listing, so the answer is ERR_NOTOPEN rather than 0.
    EXPECT_EQ(ObxFldDec_getItem(dec, &e), ERR_NOTOPEN);
    TextBuf src;
    LogCapture quiet;
    src.set("<folder-listing><file name=\"one\"/><file name=\"two\"/></folder-listing>");
    ASSERT_EQ(ObxFldDec_getBeg(dec, src.af), 0);
    ASSERT_EQ(ObxFldDec_getItem(dec, &e), 1);
    src.set("<folder-listing><folder name=\"three\"/></folder-listing>");
    // The unread "two" from the first listing is discarded; only the new listing's single entry
    // follows.
    ASSERT_EQ(ObxFldDec_getBeg(dec, src.af), 0);
    ASSERT_EQ(ObxFldDec_getItem(dec, &e), 1);
    EXPECT_STREQ(e.name, "three");
    EXPECT_EQ(ObxFldDec_getItem(dec, &e), 0);
    ObxFldDec_delete(dec);
}
