// Nokia logos and pictures on the scripted core: kinds and sizes by model,
// reading and writing through the picture files, the operator's network
// code, deleting, and listings that pass over empty slots.
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "handsets/nokia/core/testing/nktest.h"
#include "handsets/nokia/testing/nkplugfix.h"
#include "msoth/msitf.h"
#include "msoth/msmedia.h"

namespace {


MsLogoItem item(int kind) {
    MsLogoItem it;
    memset(&it, 0, sizeof it);
    it.kind = kind;
    return it;
}

NkBitmap bitmap(int type, int location, int w, int h) {
    NkBitmap b;
    memset(&b, 0, sizeof b);
    b.type = type;
    b.location = location;
    b.width = w;
    b.height = h;
    b.points[0] = 0x80; // the top left point
    return b;
}

std::string readAll(MsRecItf *itf) {
    std::string out;
    char buf[5];
    int n;
    while ((n = MsRecItf_read(itf, buf, sizeof buf)) > 0) out.append(buf, n);
    return out;
}

// Each case opens one model with the file system off, and with pictures off for the model marked
// noPicture. It then checks the logo record's kinds mask, the size row for each kind, the default
// limit, the row counts for pictures and startup logos, and the supported-operation bits.
TEST(NokiaLogo, KindsAndSizesByModel) {
    struct Case {
        const char *plug, *code;
        bool noPicture;
        int kinds;
        int pictures;
        // Each size row is written as "kind:WIDTHxHEIGHT", joined by single spaces in the order
        // the record lists them.
        std::string rows; // kind:width x height
        // The four values expected in the info's default limit, compared one by one.
        int def[4];
    } cases[] = {
        {"Nokia6110", "NSM-5", false, 0x0D, 17, "1:84x48 8:84x48 4:72x14", {0, 1, 84, 48}},
        {"Nokia6110", "NSE-1", false, 0x05, 11, "1:84x48 4:72x14", {0, 1, 84, 48}},
        {"Nokia7110", "NSE-5", false, 0x0C, 11, "8:96x65 4:72x21", {0, 1, 96, 65}},
        {"Nokia6510", "NPM-9", true, 0x0C, 11, "8:96x65 4:72x21", {0, 1, 96, 65}},
        {"Nokia9110", "RAE-3", false, 0x0D, 11, "1:640x220 8:640x220 4:72x14", {0, 1, 640, 220}},
        {"Nokia7110", "NPE-3", false, 0x0D, 11, "1:96x60 8:96x60 4:72x14", {0, 1, 96, 60}},
        {"Nokia6110", "NAM-1", false, 0x0D, 11, "1:96x65 8:96x65 4:72x14", {0, 1, 96, 65}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.code);
        // Both flag lists end in 0. Models marked noPicture also get NK_F_NOPICTURE.
        const int f[] = {NK_F_NOFILESYSTEM, NK_F_NOPICTURE, 0};
        const int f29[] = {NK_F_NOFILESYSTEM, 0};
        NkPlugged p(k.plug, "x", k.code, k.noPicture ? f : f29);
        MsRecItf *logo = p.itf<MsRecItf>(MSITF_LOGO);
        MsLogoInfo info;
        ASSERT_EQ(MsRecItf_getExtInfo(logo, &info), 0);
        EXPECT_EQ(info.kinds, k.kinds);
        std::string rows;
        // Builds the same "kind:WxH" string from the reported limits, so the comparison below
        // covers the count, the order and every size at once.
        for (int i = 0; i < info.limitCount; i++)
            rows += (i ? " " : "") + std::to_string(info.limits[i].kind) + ":" + std::to_string(info.limits[i].width) +
                    "x" + std::to_string(info.limits[i].height);
        EXPECT_EQ(rows, k.rows);
        EXPECT_EQ(info.limits[0].format, MSLOGO_FMT_WBMP);
        for (int i = 0; i < 4; i++) EXPECT_EQ(info.defLimit[i], k.def[i]);
        // A null info pointer is answered with ERR_NOTSUPP, not ERR_ARG.
        EXPECT_EQ(MsRecItf_getExtInfo(logo, nullptr), ERR_NOTSUPP);
        // Kind 0x101 is asked as the pictures row and kind 8 as the startup logo row. Each
        // selector starts from a zeroed item.
        MsLogoItem pic = item(0x101), start = item(8);
        int c, u, f0, l;
        EXPECT_EQ(MsRecItf_getRowInfo(logo, &pic, &c, &u, &f0, &l), 0);
        // Packs capacity, used and last into one number, so all three must equal the picture
        // count. For 11 pictures, 11*10101 = 111111, which is 11, 11 and 11. This holds only while
        // each value stays below 100.
        EXPECT_EQ(c * 10000 + u * 100 + l, k.pictures * 10101);
        EXPECT_EQ(f0, 1);
        EXPECT_EQ(MsRecItf_getRowInfo(logo, &start, &c, &u, &f0, &l), 0);
        // For the startup logo only the sum of the four values is pinned, at 4.
        EXPECT_EQ(c + u + f0 + l, 4);
        int bits = 0;
        EXPECT_EQ(MsRecItf_getOpSupp(logo, &bits), 0);
        // Every model in the table reports the same supported-operation bits, 13.
        EXPECT_EQ(bits, 13);
    }
}

// Uses the Nokia7110 NSE-5 model, which has 11 picture slots. The test reads a startup logo and
// the edge cases of picture indexes, then writes an operator logo with the network code, then
// deletes each kind of logo.
TEST(NokiaLogo, ReadWriteAndDelete) {
    // The plug-in's temporary picture files, such as rlogo.tmp checked below, are made in this
    // temporary working directory.
    NkPlugFix_TempCwd tmp;
    NkPlugged p("Nokia7110", "7110", "NSE-5");
    MsRecItf *logo = p.itf<MsRecItf>(MSITF_LOGO);
    // Reading: the startup logo ignores the index; picture 0 is out of range.
    NkBitmap startup = bitmap(NK_BMP_STARTUP, 1, 8, 2);
    // Queues the startup bitmap as the scripted core's answer for record 86, which the read below
    // consumes.
    NkScript_pushRecord(86, &startup);
    MsLogoItem sel = item(8);
    // Index 99 is passed on purpose. The startup logo takes location 1 whatever the index, as the
    // "getBitmap 3 1" call shows.
    ASSERT_EQ(MsRecItf_readBeg(logo, &sel, 99), 1);
    EXPECT_NE(NkPlugFix_calls().find("getBitmap 3 1"), std::string::npos);
    EXPECT_EQ(sel.format, 8 + 256);
    std::string file = readAll(logo);
    // The plug-in hands back the logo as a six-byte picture file, and the item's size must match
    // the bytes actually read.
    EXPECT_EQ(file, std::string("\0\0\x08\x02\x7F\xFF", 6)) << "a WBMP of the logo";
    EXPECT_EQ((int)file.size(), sel.size);
    struct stat sb;
    // The temporary file must exist and be readable and writable by its owner only, mode 0600.
    ASSERT_EQ(stat("rlogo.tmp", &sb), 0);
    EXPECT_EQ(sb.st_mode & 0777, 0600u);
    MsLogoItem pic = item(1);
    // Picture indexes start at 1, so 0 is a range error. Index 12 is beyond the 11 slots but reads
    // as nothing (0), not as an error, and so does a slot with no bitmap queued.
    EXPECT_EQ(MsRecItf_readBeg(logo, &pic, 0), ERR_RANGE);
    EXPECT_EQ(MsRecItf_readBeg(logo, &pic, 12), 0) << "past the last picture";
    EXPECT_EQ(MsRecItf_readBeg(logo, &pic, 3), 0) << "an empty slot";
    MsLogoItem saver = item(2);
    EXPECT_EQ(MsRecItf_readBeg(logo, &saver, 1), ERR_NOTSUPP);
    // Scripts a timeout for record 86, which the plug-in maps to ERR_TIMEOUT.
    NkScript_setResult(86, NK_ERR_TIMEOUT, 1);
    EXPECT_EQ(MsRecItf_readBeg(logo, &pic, 3), ERR_TIMEOUT);
    // Writing an operator logo takes the network the phone is in.
    MsLogoItem op = item(4);
    // Operator logos cannot be inserted: a write with insert set is refused before the network is
    // asked.
    EXPECT_EQ(MsRecItf_writeBeg(logo, &op, 1, 1), ERR_NOTSUPP);
    NkNetworkInfo net = {};
    snprintf(net.netCode, sizeof net.netCode, "262 01");
    // Queues the network answer (record 31) whose code the written operator logo must carry.
    NkScript_pushRecord(31, &net);
    ASSERT_EQ(MsRecItf_writeBeg(logo, &op, 1, 0), 0);
    std::string wbmp("\0\0\x08\x02\x00\xFF", 6);
    ASSERT_EQ(MsRecItf_write(logo, wbmp.data(), (int)wbmp.size()), (int)wbmp.size());
    int index = 0;
    ASSERT_EQ(MsRecItf_writeEnd(logo, &index), 0);
    EXPECT_EQ(index, 1);
    NkBitmap w;
    // Copies the last bitmap the plug-in sent with record 87, the write.
    NkScript_lastRecord(87, &w, sizeof w);
    EXPECT_EQ(w.type, NK_BMP_OPERATOR);
    EXPECT_STREQ(w.netCode, "262 01");
    // Width and height packed as width*100+height: 802 is 8 by 2, taken from the written picture
    // file.
    EXPECT_EQ(w.width * 100 + w.height, 802);
    EXPECT_EQ(w.points[0], 0xFF) << "black first row";
    // The first writeEnd closed the write, so a second one finds nothing open.
    EXPECT_EQ(MsRecItf_writeEnd(logo, &index), ERR_NOTOPEN);
    NkScript_setResult(31, NK_ERR_NOTCONNECTED, 1);
    // A not-connected answer to the network query maps to ERR_NOLINK, and the write is not opened.
    EXPECT_EQ(MsRecItf_writeBeg(logo, &op, 1, 0), ERR_NOLINK);
    EXPECT_EQ(MsRecItf_writeBeg(logo, &pic, 0, 0), ERR_RANGE);
    // Deleting picture 3 clears that slot alone.
    struct Del {
        int kind, index;
        int result, type, location;
    } dels[] = {{1, 3, 0, NK_BMP_PICTURE, 3}, {8, 5, 0, NK_BMP_STARTUP, 1}, {4, 2, 0, NK_BMP_OPERATOR, 1},
                {2, 1, ERR_NOTSUPP, 0, 0},   {0x40, 1, ERR_ARG, 0, 0},         {1, 0, ERR_RANGE, 0, 0}};
    for (const Del &d : dels) {
        SCOPED_TRACE(d.kind);
        NkScript_clearCalls();
        MsLogoItem s = item(d.kind);
        EXPECT_EQ(MsRecItf_del(logo, &s, d.index), d.result);
        if (d.result) {
            // A refused delete must send no setBitmap at all.
            EXPECT_EQ(NkPlugFix_count(NkPlugFix_calls(), "setBitmap"), 0);
            continue;
        }
        NkScript_lastRecord(87, &w, sizeof w);
        EXPECT_EQ(w.type, d.type);
        EXPECT_EQ(w.location, d.location);
        // Every successful delete writes the slot back as the default bitmap.
        EXPECT_EQ(w.defaultBitmap, 1);
    }
}

// On Nokia6110 NSE-3 the scripted core answers all 11 picture locations. Only locations 2 and 7
// have a width, so the listing must return exactly those two and pass over the others.
TEST(NokiaLogo, ListingPassesOverEmptySlots) {
    NkPlugFix_TempCwd tmp;
    NkPlugged p("Nokia6110", "6110", "NSE-3");
    MsRecItf *logo = p.itf<MsRecItf>(MSITF_LOGO);
    MsLogoItem pic = item(1);
    for (int loc = 1; loc <= 11; loc++) {
        // Slots given width 0 stand for empty pictures.
        NkBitmap b = bitmap(NK_BMP_PICTURE, loc, loc == 2 || loc == 7 ? 8 : 0, 2);
        NkScript_pushRecord(86, &b);
    }
    std::vector<int> got;
    int index = 0, r;
    // The first call starts the listing and later calls continue it. Each item is drained before
    // the next call, and the loop stops at the first result other than 1.
    for (int first = 1; (r = MsRecItf_listBeg(logo, &pic, &index, first)) == 1; first = 0) {
        got.push_back(index);
        // Each listed picture reads back as six bytes.
        EXPECT_EQ(readAll(logo).size(), 6u);
    }
    EXPECT_EQ(r, 0);
    EXPECT_EQ(got, (std::vector<int>{2, 7}));
    MsLogoItem start = item(8);
    EXPECT_EQ(MsRecItf_listBeg(logo, &start, &index, 1), ERR_NOTSUPP);
    EXPECT_EQ(MsRecItf_listBeg(logo, nullptr, &index, 1), ERR_ARG);
    // Result 1001 on record 86 surfaces as ERR_CLOSED, and the location is set to -1.
    NkScript_setResult(86, 1001, 1);
    EXPECT_EQ(MsRecItf_listBeg(logo, &pic, &index, 1), ERR_CLOSED);
    EXPECT_EQ(index, -1);
}

} // namespace
