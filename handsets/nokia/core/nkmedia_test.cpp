// Picture and tone files of NokiaCore, read back by netpbm's converters and
// by our own readers.
#include "handsets/nokia/core/nkmedia.h"
#include "handsets/nokia/core/testing/nktest.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// A plain PBM ("P1") as width, height and its ink points (1 = black).
struct Pbm {
    int w = 0, h = 0;
    std::string bits;
};

// Reads the magic word, width and height, then keeps only the '0' and '1' characters, so bits
// holds w*h digits row by row with whitespace dropped; on empty text w and h stay 0 and bits stays
// empty.
Pbm plainPbm(const std::string &text) {
    std::istringstream in(text);
    std::string magic;
    Pbm p;
    in >> magic >> p.w >> p.h;
    char c;
    while (in >> c)
        if (c == '0' || c == '1') p.bits += c;
    return p;
}

// Points are packed one bit each, most significant bit first, with no padding at row ends: for
// width 10, point (9,0) is bit index 9, so byte 1 shifted right by 6.
bool point(const NkBitmap &b, int x, int y) {
    int i = y * b.width + x;
    return (b.points[i / 8] >> (7 - i % 8)) & 1;
}

TEST(NokiaCorePicture, SavedWbmpShowsItsInkBlackToNetpbm) {
    NkTestDir d;
    NkMultiBitmap *m = new NkMultiBitmap();
    m->count = 1;
    NkBitmap &b = m->bitmap[0];
    b.width = 72; // the operator logo's size
    b.height = 14;
    int ink = 0;
    for (int y = 0; y < b.height; y++)
        for (int x = 0; x < b.width; x++)
            if ((x + 2 * y) % 7 == 0) {
                int i = y * b.width + x;
                // Uses the same bit order that point() reads: i = 75 is byte 9, mask 0x80 >> 3 =
                // 0x10.
                b.points[i / 8] |= (uint8_t)(0x80 >> (i % 8));
                ink++;
            }
    std::string path = d.path + "/rlogo.tmp";
    ASSERT_EQ(NkPic_save(path.c_str(), m), NK_OK);
    // The path is quoted for the shell, so it must not contain a single quote. The pipeline ends
    // in plain PBM so that plainPbm can parse it.
    Pbm p = plainPbm(NkTest_run("wbmptopbm '" + path + "' | pnmtoplainpnm"));
    ASSERT_EQ(p.w, 72);
    ASSERT_EQ(p.h, 14);
    int black = 0;
    for (int y = 0; y < p.h; y++)
        for (int x = 0; x < p.w; x++) {
            bool on = p.bits[y * p.w + x] == '1';
            black += on;
            EXPECT_EQ(on, point(b, x, y)) << x << "," << y;
        }
    EXPECT_EQ(black, ink);
    // And our reader gives the same points back.
    NkMultiBitmap *back = new NkMultiBitmap();
    // The type is set before loading and checked afterwards, because loading is expected to keep
    // the caller's type.
    back->bitmap[0].type = NK_BMP_OPERATOR;
    ASSERT_EQ(NkPic_load(path.c_str(), back), NK_OK);
    EXPECT_EQ(back->bitmap[0].type, NK_BMP_OPERATOR) << "the caller's type stays";
    EXPECT_EQ(back->bitmap[0].width, 72);
    // Compares the whole points array, not only the 126 bytes that 72 by 14 points use. The reader
    // must therefore leave the unused bytes at the zero that new NkMultiBitmap() gives.
    EXPECT_EQ(memcmp(back->bitmap[0].points, b.points, sizeof b.points), 0);
    delete m;
    delete back;
}

TEST(NokiaCorePicture, BmpFilesOfEveryDepthLoadAsNetpbmSeesThem) {
    NkTestDir d;
    std::string pbm = d.path + "/in.pbm";
    std::ofstream(pbm) << "P1\n10 4\n1000000001\n0100000010\n0011111100\n0000000000\n";
    // At 10 points wide, every depth needs BMP row padding: 2 bytes pad to 4, 5 to 8, 10 to 12 and
    // 30 to 32.
    const char *makers[] = {"ppmtobmp -bpp 1", "ppmtobmp -bpp 4", "ppmtobmp -bpp 8", "ppmtobmp -bpp 24"};
    for (const char *maker : makers) {
        std::string bmp = d.path + "/pic.bmp";
        NkTest_run("pnmtopnm '" + pbm + "' 2>/dev/null | " + maker + " > '" + bmp + "' 2>/dev/null");
        Pbm seen =
            plainPbm(NkTest_run("bmptopnm '" + bmp + "' 2>/dev/null | ppmtopgm | pgmtopbm -threshold | pnmtoplainpnm"));
        ASSERT_EQ(seen.w, 10) << maker;
        NkMultiBitmap *m = new NkMultiBitmap();
        ASSERT_EQ(NkPic_load(bmp.c_str(), m), NK_OK) << maker;
        ASSERT_EQ(m->bitmap[0].width, 10);
        ASSERT_EQ(m->bitmap[0].height, 4);
        for (int y = 0; y < 4; y++)
            for (int x = 0; x < 10; x++)
                EXPECT_EQ(point(m->bitmap[0], x, y), seen.bits[y * 10 + x] == '1') << maker << " " << x << "," << y;
        delete m;
    }
}

TEST(NokiaCorePicture, FilesThatAreNoPictureOrTooBigAreRefused) {
    NkTestDir d;
    const struct {
        const char *name;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"text", "hello world"},
        {"wbmp-short", std::string("\0\0\x10\x08\xff", 5)},
        {"wbmp-huge", std::string("\0\0\x81\x00\x81\x00", 6) + std::string(4096, '\xff')},
        {"bmp-short", "BM1234"},
    };
    for (const auto &c : cases) {
        std::string path = d.path + "/" + c.name;
        // The file is written in binary mode and the strings are built with explicit lengths, so
        // embedded zero bytes reach the file.
        std::ofstream(path, std::ios::binary) << c.bytes;
        NkMultiBitmap *m = new NkMultiBitmap();
        // Each case only has to give something other than NK_OK.
        EXPECT_NE(NkPic_load(path.c_str(), m), NK_OK) << c.name;
        delete m;
    }
    NkMultiBitmap *m = new NkMultiBitmap();
    // A missing file must give this exact code.
    EXPECT_EQ(NkPic_load((d.path + "/missing").c_str(), m), NK_ERR_CANTOPENFILE);
    m->count = 1;
    // 200 × 200 = 40000 points is 5000 bytes, more than the 864 in points.
    m->bitmap[0].width = 200; // more points than the record holds
    m->bitmap[0].height = 200;
    EXPECT_NE(NkPic_save((d.path + "/out").c_str(), m), NK_OK);
    delete m;
}

TEST(NokiaCoreTone, NoteTonesTravelAsRtttlAndMidiAsItIs) {
    NkTestDir d;
    const char *rtttl = "Ring:d=4,o=5,b=125:8c6,8e6,g6,p,2c.7";
    std::string path = d.path + "/ttone.tmp";
    std::ofstream(path) << rtttl;
    NkRingtone *t = new NkRingtone();
    ASSERT_EQ(NkTone_load(path.c_str(), t), NK_OK);
    EXPECT_EQ(t->format, NK_RING_NOTETONE);
    ASSERT_EQ(t->count, 5);
    const struct {
        int note, duration, scale, spec;
    } want[] = {{1, 8, 4, 0}, {5, 8, 4, 0}, {8, 16, 4, 0}, {0, 16, 3, 0}, {1, 32, 5, 1}};
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(t->commands[i].note, want[i].note) << i;
        EXPECT_EQ(t->commands[i].duration, want[i].duration) << i;
        EXPECT_EQ(t->commands[i].durationSpec, want[i].spec) << i;
        // A pause's scale is not compared.
        if (want[i].note) { EXPECT_EQ(t->commands[i].scale, want[i].scale) << i; }
        EXPECT_EQ(t->commands[i].tempo, 125);
    }
    std::string out = d.path + "/rtone.tmp";
    ASSERT_EQ(NkTone_save(out.c_str(), t), NK_OK);
    // Saving writes every duration explicitly (4g6, 4p) and puts the dot after the octave, so the
    // text differs from the input while the commands compared below stay equal.
    EXPECT_EQ(NkTest_run("cat '" + out + "'"), "Ring:d=4,o=5,b=125:8c6,8e6,4g6,4p,2c7.");
    NkRingtone *again = new NkRingtone();
    ASSERT_EQ(NkTone_load(out.c_str(), again), NK_OK);
    // memcmp covers all 255 commands, so the unused ones must stay zero in both records.
    EXPECT_EQ(memcmp(again->commands, t->commands, sizeof t->commands), 0);
    // MIDI stays MIDI, byte for byte; a note-tone conversion leaves it so.
    const std::string midi = std::string("MThd\0\0\0\x06\0\0\0\x01\0\x60", 14) + "MTrk";
    std::ofstream(path, std::ios::binary) << midi;
    // Loads into the record that already holds the note tone, so format must change to MIDI.
    ASSERT_EQ(NkTone_load(path.c_str(), t), NK_OK);
    EXPECT_EQ(t->format, NK_RING_MIDI);
    NkRingtone *cvt = new NkRingtone();
    ASSERT_EQ(NkTone_cvt(cvt, t, NK_RING_NOTETONE), NK_OK);
    ASSERT_EQ(NkTone_save(out.c_str(), cvt), NK_OK);
    // The saved file must equal the original MIDI bytes even after conversion to a note tone.
    EXPECT_EQ(NkTest_run("cat '" + out + "'"), midi);
    // A default ofstream truncates the file, so only this text remains.
    std::ofstream(path) << "no tone here";
    EXPECT_NE(NkTone_load(path.c_str(), t), NK_OK);
    delete t;
    delete again;
    delete cvt;
}

} // namespace
