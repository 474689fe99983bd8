/*
 * Cross-checks our vCard and vCalendar output against libical's MIME parser. One test checks that
 * libical accepts the test corpus. Two others write with Vpi_put, Vpi_putBin and the Vcard writers
 * into a TextBuf, parse the text with libical, and compare values. parse() flattens each top-level
 * object into a multimap from slash-joined property paths to values. The error handler fills
 * g_errors, which parse() clears and re-registers, so the list must be checked right after each
 * parse.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

extern "C" {
#include <libical/vcc.h>
#include <libical/vobject.h>
}

#include "base/absfile.h"
#include "base/membuf.h"
#include "base/vpi.h"
#include "msoth/vcard.h"
#include "platform/testing/testbufs.h"

namespace {
// libical's parser reports through a global handler; a non-empty list fails the check.
std::vector<std::string> g_errors;
// A null message is stored as an empty string, which does not contain the ignored phrase, so it
// still counts as an error.
void onError(char *s) {
    std::string e = s ? s : "";
    // It reports this at the end of every well-formed input.
    if (e.find("pop on empty Object Stack") == std::string::npos) g_errors.push_back(e);
}

// Wide values go through fakeCString, whose narrow copy is freed with deleteStr once copied. Any
// other value type, including a property that only has subproperties, yields "".
std::string str(VObject *o) {
    if (vObjectValueType(o) == VCVT_USTRINGZ) {
        char *s = fakeCString(vObjectUStringZValue(o));
        std::string r = s;
        deleteStr(s);
        return r;
    }
    if (vObjectValueType(o) == VCVT_STRINGZ) return vObjectStringZValue(o);
    return "";
}

// name -> values of one object's direct properties (and, one level down, its components').
using Props = std::multimap<std::string, std::string>;
// Depth-first walk that builds keys such as "N/F" or "VEVENT/AALARM/RUNTIME". Because Props is a
// multimap, repeated properties such as two TELs keep all their values, though find() returns only
// one of them.
void collect(VObject *o, const std::string &prefix, Props &out) {
    VObjectIterator it;
    initPropIterator(&it, o);
    while (moreIteration(&it)) {
        VObject *p = nextVObject(&it);
        std::string name = prefix + vObjectName(p);
        out.emplace(name, str(p));
        collect(p, name + "/", out);
    }
}

std::vector<Props> parse(const std::string &text) {
    g_errors.clear();
    registerMimeErrorHandler(onError);
    VObject *list = Parse_MIME(text.data(), text.size());
    std::vector<Props> out;
    for (VObject *o = list; o; o = nextVObjectInList(o)) {
        Props p;
        // The empty key holds the object's own name, for example VCALENDAR.
        p.emplace("", vObjectName(o));
        collect(o, "", p);
        out.push_back(p);
    }
    // Props holds std::string copies, so freeing the whole parsed list here leaves the results
    // valid.
    cleanVObjects(list);
    return out;
}

using Buf = TextBuf;
} // namespace

TEST(VcardPeer, LibicalAcceptsTheCorpus) {
    for (const char *name : {"contacts.vcf", "calendar.vcs"}) {
        g_errors.clear();
        registerMimeErrorHandler(onError);
        std::string path = std::string(QEL_SOURCE_DIR) + "/msoth/testdata/" + name;
        VObject *list = Parse_MIME_FromFileName(path.data());
        ASSERT_NE(list, nullptr) << name;
        int n = 0;
        for (VObject *o = list; o; o = nextVObjectInList(o)) ++n;
        EXPECT_EQ(n, std::string(name) == "contacts.vcf" ? 3 : 1) << name;
        // gtest evaluates the streamed g_errors.front() only when the check fails, so an empty
        // list is never indexed.
        EXPECT_TRUE(g_errors.empty()) << name << ": " << g_errors.front();
        cleanVObjects(list);
    }
}

// libical reads the vCalendar our property writer writes: charsets,
// quoted-printable with soft breaks, values longer than a line, alarms.
TEST(VcardPeer, LibicalReadsOurVcalendar) {
    Buf b;
    std::string longText;
    // Thirty words and "end": word0 to word9 are 6 characters each with the space (60), word10 to
    // word29 are 7 each (140), plus 3 gives 203 characters. That is longer than one line, so the
    // writer must fold it and libical must unfold it exactly.
    for (int i = 0; i < 30; ++i) longText += "word" + std::to_string(i) + " ";
    longText += "end";
    const struct {
        int id;
        const char *value;
    } lines[] = {{VPI_BEGIN, "VCALENDAR"},
                 {VPI_VERSION, "1.0"},
                 {VPI_BEGIN, "VEVENT"},
                 {VPI_DTSTART, "20040506T100000Z"},
                 {VPI_DTEND, "20040506T110000Z"},
                 {VPI_SUMMARY, "K\xC3\xB6ln trip"},
                 {VPI_DESCRIPTION, "first\r\nsecond = 2"},
                 {VPI_LOCATION, longText.c_str()},
                 {VPI_AALARM, "20040506T094500Z;;;Go"},
                 {VPI_END, "VEVENT"},
                 {VPI_BEGIN, "VTODO"},
                 {VPI_DUE, "20040507"},
                 {VPI_SUMMARY, "todo"},
                 {VPI_END, "VTODO"},
                 {VPI_END, "VCALENDAR"}};
    for (const auto &l : lines) ASSERT_EQ(Vpi_put(b.af, l.id, nullptr, l.value, 0), 0);
    auto objs = parse(b.text());
    // Only one top-level object is expected, the VCALENDAR, with VEVENT and VTODO as its
    // components.
    ASSERT_EQ(objs.size(), 1u) << b.text();
    EXPECT_TRUE(g_errors.empty()) << g_errors.front() << "\n" << b.text();
    Props &p = objs[0];
    // A missing property yields "(none)", so the comparison fails with a readable value instead of
    // dereferencing end().
    auto one = [&](const std::string &k) {
        auto it = p.find(k);
        return it == p.end() ? std::string("(none)") : it->second;
    };
    EXPECT_EQ(one("VEVENT/SUMMARY"), "K\xC3\xB6ln trip");
    // The CRLF and the literal "=" must both survive quoted-printable, where "=" is the escape
    // character.
    EXPECT_EQ(one("VEVENT/DESCRIPTION"), "first\r\nsecond = 2");
    EXPECT_EQ(one("VEVENT/LOCATION"), longText);
    // libical reads the first field of the AALARM value as its RUNTIME subproperty.
    EXPECT_EQ(one("VEVENT/AALARM/RUNTIME"), "20040506T094500Z");
    EXPECT_EQ(one("VTODO/SUMMARY"), "todo");
}

// ... and the vCards our vCard writer writes, with a picture.
TEST(VcardPeer, LibicalReadsOurVcard) {
    Buf b, photo;
    std::string gif = "GIF89a";
    // The payload is "GIF89a" followed by the bytes 0 to 199 (206 bytes), including NUL and high
    // bytes, so it can only pass through a binary encoding.
    for (int i = 0; i < 200; ++i) gif += static_cast<char>(i);
    AbsFile_write(photo.af, gif.data(), static_cast<int>(gif.size()));
    Vcard *vc = Vcard_new(b.af);
    Vcard_addBeg(vc);
    Vcard_addName(vc, "M\xC3\xBCller;Hans");
    Vcard_addTel(vc, VCARD_CELL | VCARD_VOICE, "+49 1");
    Vcard_addMail(vc, VCARD_INTERNET, "h@example.org");
    Vcard_addNote(vc, "two\r\nlines");
    VpiParams gifType;
    Vpi_clearParams(&gifType);
    Vpi_addParam(&gifType, VPI_PK_TYPE, VPI_TYPE_GIF);
    // The picture is written straight onto the same stream between Vcard writer calls, outside the
    // Vcard object.
    ASSERT_EQ(Vpi_putBin(b.af, VPI_PHOTO, &gifType, photo.af, 0), 0);
    Vcard_addOrganize(vc, "Acme");
    Vcard_addEnd(vc);
    Vcard_delete(vc);
    auto objs = parse(b.text());
    ASSERT_EQ(objs.size(), 1u) << b.text();
    EXPECT_TRUE(g_errors.empty()) << g_errors.front() << "\n" << b.text();
    Props &p = objs[0];
    auto one = [&](const std::string &k) {
        auto it = p.find(k);
        return it == p.end() ? std::string("(none)") : it->second;
    };
    EXPECT_EQ(one("N/F"), "M\xC3\xBCller");
    // libical splits the N value at its semicolon into the F and G subproperties.
    EXPECT_EQ(one("N/G"), "Hans");
    EXPECT_EQ(one("TEL"), "+49 1");
    // Each type bit must appear as its own TEL parameter.
    EXPECT_TRUE(p.count("TEL/CELL") && p.count("TEL/VOICE"));
    EXPECT_EQ(one("NOTE"), "two\r\nlines");
    EXPECT_TRUE(p.count("PHOTO/ENCODING"));
    EXPECT_EQ(one("ORG/ORGNAME"), "Acme"); // the line after the picture is still its own
}
