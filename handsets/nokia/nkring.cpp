// The Nokia plug-ins' ring-tone record in the block (kept there, handed out
// by none): tones read and written as tone files through NokiaCore's ringtone
// operations, and tones played on the phone. Stands on nkutil.h and the tone records.
#include "handsets/nokia/nkring.h"

#include <string.h>

#include <memory>
#include <new>
#include <string>

#include "base/stdout.h"
#include "base/strutil.h"
#include "msoth/kit/storekit.h"
#include "msoth/msmedia.h"

// getCtrl's op codes (play a place, play a supplied file, stop). PLACEHOLDERS is how many leading
// places getRowInfo fills, SHOWN caps the bytes read to size a note tone, and NAME_UNITS is the
// UCS-2 length of a written tone's name.
enum { TONE_PLAY = 501, TONE_PLAY_FILE = 502, TONE_STOP = 503, PLACEHOLDERS = 10, SHOWN = 4096, NAME_UNITS = 21 };

// The most tone places a phone of these families has: NokiaCore tells no
// capacity, and a core that never answers "empty" must not keep a count or
// a listing going for ever (the phonebook walks stop at their capacity too).
enum { TONE_PLACES = 255 };

// Per-instance ring state held in NkPlugState::ring, made by NkRing_attach and deleted by
// NkRing_detach.
struct NkRingState {
    // rd holds the last tone read from the phone, and wr holds the tone file being written or
    // played; the cleanup test expects both names removed.
    NkTmp rd{"rtone.tmp", nullptr}, wr{"ttone.tmp", nullptr};
    // Last place listBeg read; 0 until the first listing.
    int cursor = 0;
    // Place and item given to writeBeg and used by writeEnd.
    int writeLocation = 0;
    MsToneItem writeItem{};
    // getRowInfo counts places once and keeps the result in rows for the rest of this state's
    // life.
    bool rowsKnown = false;
    int rows = 0;
};

namespace {

// Returns the ring state, or null when the block has no plug-in state (after tearDown) or no ring
// state is attached. Every operation then answers ERR_NOTOPEN.
NkRingState *toneOf(MsRecItf *itf, NkPlugState **st) {
    *st = NkUtil_stateOf(itf);
    return *st ? (*st)->ring : nullptr;
}

// Null-terminated code list for NkUtil_codeIn in writeEnd.
const char *const kNsm5[] = {"NSM-5", nullptr};

int getWorkStor(MsRecItf *itf, int *stor) {
    NkPlugState *st;
    if (!toneOf(itf, &st)) return ERR_NOTOPEN;
    // Always reports store 2, whatever setWorkStor was given.
    if (stor) *stor = 2;
    return 0;
}
int setWorkStor(MsRecItf *itf, int) {
    NkPlugState *st;
    return toneOf(itf, &st) ? 0 : ERR_NOTOPEN;
}
int getOpSupp(MsRecItf *itf, int *bits) {
    NkPlugState *st;
    if (!toneOf(itf, &st)) return ERR_NOTOPEN;
    // Read, write and list only.
    if (bits) *bits = MSOP_WRITE | MSOP_READ | MSOP_LIST;
    return 0;
}
int getExtInfo(MsRecItf *itf, void *out) {
    NkPlugState *st;
    if (!toneOf(itf, &st)) return ERR_NOTOPEN;
    if (!out) return ERR_ARG;
    Stdout_printf("support RTT\n");
    *static_cast<MsToneInfo *>(out) = MsToneInfo{1, 1};
    return 0;
}
int delOne(MsRecItf *itf, void *, int) {
    // Deletion is reported as done without any call to the phone.
    NkPlugState *st;
    return toneOf(itf, &st) ? 0 : ERR_NOTOPEN;
}

// Returns a zeroed tone, or null when allocation fails; callers turn null into ERR_NOMEM.
std::unique_ptr<NkRingtone> newTone() {
    std::unique_ptr<NkRingtone> t(new (std::nothrow) NkRingtone);
    if (t) memset(t.get(), 0, sizeof *t);
    return t;
}

// 1 with the tone at location in "rtone.tmp" open for reading; 0 for none.
int readAt(NkPlugState *st, NkRingState *s, MsToneItem *sel, int location) {
    // Drops any previous read file first, so rd never holds an older tone.
    NkTmp_remove(&s->rd);
    auto tone = newTone(), note = newTone();
    if (!tone || !note) return ERR_NOMEM;
    tone->location = location;
    int r = NkPhone_getRingtone(st->block, tone.get(), 0);
    if (r != NK_OK) {
        int e = NkUtil_map(st->block, r);
        // An empty or out-of-range place means no tone (0), not an error; other failures are
        // mapped and returned.
        return e == ERR_EMPTY || e == ERR_RANGE ? 0 : e;
    }
    bool midi = tone->format == NK_RING_MIDI;
    // A note-tone copy drives the size and name rules below; if conversion fails, the original
    // tone is copied in its place.
    if (NkTone_cvt(note.get(), tone.get(), NK_RING_NOTETONE) != NK_OK) *note = *tone;
    // rd is opened for writing and closed before NkTone_save writes the file by name, then
    // reopened for reading.
    if (int e = NkTmp_openWrite(&s->rd); e < 0) return e;
    NkTmp_close(&s->rd);
    // MIDI tones are saved as they are; all others are saved in their note-tone form.
    r = NkTone_save(s->rd.name, midi ? tone.get() : note.get());
    if (r != NK_OK) return NkUtil_map(st->block, r);
    if (int e = NkTmp_openRead(&s->rd); e < 0) return e;
    // Without sel only the file matters, as on getCtrl's play path.
    if (!sel) return 1;
    if (note->format == NK_RING_NOTETONE) {
        Stdout_printf("RING_NOTETONE\n");
        char buf[SHOWN];
        // A note tone's size is the saved file's length, capped at SHOWN bytes; rewind leaves the
        // file at its start for readFile.
        sel->size = (int32_t)fread(buf, 1, sizeof buf, s->rd.f);
        rewind(s->rd.f);
    } else {
        Stdout_printf(tone->format == NK_RING_MIDI ? "RING_MID\n" : "RING_NOKIABINARY\n");
        // Other formats report the tone's own length.
        sel->size = tone->length;
    }
    sel->format = midi ? MSTONE_MID : MSTONE_RTL;
    NkUtil_toUtf8(tone->name, sel->name, sizeof sel->name);
    // StrUtil_striend gives 0 when the name already ends in ".rtx" (writeEnd strips on 0). The
    // length test leaves room for four characters and the terminator, so "Bells" becomes
    // "Bells.rtx".
    if (note->format == NK_RING_NOTETONE && StrUtil_striend(sel->name, ".rtx") != 0 &&
        strlen(sel->name) + 4 < sizeof sel->name) {
        strcat(sel->name, ".rtx");
        Stdout_printf("added '.rtx' prefix to tone file %s\n", sel->name);
    }
    return 1;
}

int readBeg(MsRecItf *itf, void *sel, int location) {
    NkPlugState *st;
    NkRingState *s = toneOf(itf, &st);
    if (!s) return ERR_NOTOPEN;
    return readAt(st, s, static_cast<MsToneItem *>(sel), location);
}

int listBeg(MsRecItf *itf, void *sel, int *index, int first) {
    NkPlugState *st;
    NkRingState *s = toneOf(itf, &st);
    if (!s) return ERR_NOTOPEN;
    // first restarts at place 1, and each later call moves one place on.
    s->cursor = first ? 1 : s->cursor + 1;
    // Past TONE_PLACES the listing ends as empty, e.g. the call after place 255 returns 0.
    if (s->cursor > TONE_PLACES) return 0;
    // A 0 from readAt for an empty place also ends the listing, so tones after a gap are not
    // listed.
    int r = readAt(st, s, static_cast<MsToneItem *>(sel), s->cursor);
    if (r == 1 && index) *index = s->cursor;
    return r;
}

int readFile(MsRecItf *itf, void *buf, int len) {
    NkPlugState *st;
    NkRingState *s = toneOf(itf, &st);
    if (!s) return ERR_NOTOPEN;
    // Reads the data of the last tone readAt left in rd.
    return NkTmp_read(&s->rd, buf, len);
}

// One note that stands for a tone the phone does not have.
void placeholder(NkRingtone *t, int location) {
    // Zeroed first, so the name and every other field start empty.
    memset(t, 0, sizeof *t);
    t->format = NK_RING_NOTETONE;
    t->location = location;
    t->count = 1;
    t->commands[0] = NkRingCommand{1, 0, 64, 0, 0, 0, 5, 242};
}

int getRowInfo(MsRecItf *itf, void *, int *capacity, int *used, int *first, int *last) {
    NkPlugState *st;
    NkRingState *s = toneOf(itf, &st);
    if (!s) return ERR_NOTOPEN;
    auto tone = newTone();
    if (!tone) return ERR_NOMEM;
    // First call only: fill the empty places among 1 to PLACEHOLDERS, then count readable places.
    if (!s->rowsKnown) {
        // Once per plug-in life: empty places among the first ten get a tone.
        for (int loc = 1; loc <= PLACEHOLDERS; loc++) {
            Stdout_printf("loop=%d\n", loc);
            memset(tone.get(), 0, sizeof *tone);
            tone->location = loc;
            int r = NkPhone_getRingtone(st->block, tone.get(), 0);
            int e = r == NK_OK ? 0 : NkUtil_map(st->block, r);
            // A fault error aborts before rowsKnown is set, so the next call starts over.
            if (e < 0 && NetUtil_isFaultErr(e)) return e;
            if (e == ERR_EMPTY || e == ERR_RANGE) {
                placeholder(tone.get(), loc);
                int maxLength = 0;
                // The write's result is not checked; a place that still fails just ends the count
                // below.
                NkPhone_setRingtone(st->block, tone.get(), &maxLength);
            }
        }
        int n = 0;
        // Counts consecutive readable places from 1, at most TONE_PLACES, and the first unreadable
        // place ends the count; e.g. tones at 1 to 12 give n = 12.
        for (; n < TONE_PLACES; n++) {
            memset(tone.get(), 0, sizeof *tone);
            tone->location = n + 1;
            int r = NkPhone_getRingtone(st->block, tone.get(), 0);
            if (r != NK_OK) {
                int e = NkUtil_map(st->block, r);
                // A fault returns without caching, as above.
                if (NetUtil_isFaultErr(e)) return e;
                break;
            }
        }
        s->rows = n;
        s->rowsKnown = true;
    }
    // Capacity and used are both rows, numbered 1 to rows; e.g. rows 12 gives capacity 12, used
    // 12, first 1, last 12.
    return StoreKit_rowInfo(capacity, used, first, last, s->rows, s->rows, 1, s->rows);
}

int writeBeg(MsRecItf *itf, void *sel, int location, int) {
    NkPlugState *st;
    NkRingState *s = toneOf(itf, &st);
    if (!s) return ERR_NOTOPEN;
    Stdout_printf("begin write\n");
    // Any read file is dropped before a write starts.
    NkTmp_remove(&s->rd);
    // Places start at 1.
    if (location < 1) return ERR_ARG;
    // A null selection zeroes the item, so writeEnd keeps the name found in the tone file.
    if (sel) s->writeItem = *static_cast<MsToneItem *>(sel);
    else memset(&s->writeItem, 0, sizeof s->writeItem);
    s->writeLocation = location;
    // Opens wr, which writeFile appends to and writeEnd loads.
    return NkTmp_openWrite(&s->wr);
}

int writeFile(MsRecItf *itf, const void *buf, int len) {
    NkPlugState *st;
    NkRingState *s = toneOf(itf, &st);
    if (!s) return ERR_NOTOPEN;
    return NkTmp_write(&s->wr, buf, len);
}

int writeEnd(MsRecItf *itf, int *index) {
    NkPlugState *st;
    NkRingState *s = toneOf(itf, &st);
    if (!s) return ERR_NOTOPEN;
    // wr must still be open from writeBeg; a writeEnd without it is refused.
    if (!s->wr.f) return ERR_NOTOPEN;
    NkTmp_close(&s->wr);
    auto tone = newTone();
    if (!tone) return ERR_NOMEM;
    // The whole written file is parsed as a tone file, and a parse failure is mapped and returned.
    int r = NkTone_load(s->wr.name, tone.get());
    if (r != NK_OK) return NkUtil_map(st->block, r);
    tone->location = s->writeLocation;
    Stdout_printf("ToneId: %d\n", tone->location);
    // Only named RTL items rename the tone; all others keep the name from the file.
    if (s->writeItem.format == MSTONE_RTL && s->writeItem.name[0]) {
        char name[81];
        // Cut to fit name's 81 bytes as UTF-8. "Bells.rtx" is stripped to "Bells" before
        // conversion to at most NAME_UNITS UCS-2 units.
        NkUtil_cutUtf8(name, sizeof name, s->writeItem.name);
        if (StrUtil_striend(name, ".rtx") == 0) {
            name[strlen(name) - 4] = 0;
            Stdout_printf("delete '.rtx' prefix from tone file %s\n", name);
        }
        Stdout_printf("rtx tone name: %s\n", name);
        NkUtil_toUcs2(name, tone->name, NAME_UNITS);
    }
    Stdout_printf("write begin\n");
    int maxLength = 0;
    r = NkPhone_setRingtone(st->block, tone.get(), &maxLength);
    // For phones with code NSM-5, NK_ERR_LOCATION counts as success; for all other codes it is
    // mapped as an error.
    if (r == NK_ERR_LOCATION && NkUtil_codeIn(st->block, kNsm5)) {
        // The 5210 answers so for a tone it has taken.
        Stdout_printf("5210 ME.error=%d\n", r);
        Stdout_printf("error not deal.\n");
        r = NK_OK;
    }
    if (r != NK_OK) return NkUtil_map(st->block, r);
    Stdout_printf("write ok\n");
    // Reports the place written, which is the one writeBeg was given.
    if (index) *index = tone->location;
    return 0;
}

// Stops playback with fixed arguments; NK_OK maps to 0.
int stop(NkPlugState *st) {
    int r = st->block->ops2->playTone(&st->block->link, 65025, 0, 0);
    return r == NK_OK ? 0 : NkUtil_map(st->block, r);
}

// Plays a tone file's notes on the phone, then stops.
int playFile(NkPlugState *st, NkRingState *s, const void *data, int len) {
    // Null data or a negative length is refused.
    if (!data || len < 0) return ERR_ARG;
    // The data goes through wr and is loaded back as a tone file, so anything NkTone_load can read
    // can be played.
    if (int r = NkTmp_openWrite(&s->wr); r < 0) return r;
    int w = NkTmp_write(&s->wr, data, len);
    NkTmp_close(&s->wr);
    if (w < 0) return w;
    auto tone = newTone(), note = newTone();
    if (!tone || !note) return ERR_NOMEM;
    int r = NkTone_load(s->wr.name, tone.get());
    if (r != NK_OK) return NkUtil_map(st->block, r);
    // MIDI tones are refused here, since only note commands are played.
    if (tone->format == NK_RING_MIDI) return ERR_NOTSUPP;
    r = NkTone_cvt(note.get(), tone.get(), NK_RING_NOTETONE);
    if (r != NK_OK) return NkUtil_map(st->block, r);
    // At most NK_RING_NOTES commands are played, and the i == 0 flag marks only the first one.
    for (int i = 0; i < note->count && i < NK_RING_NOTES; i++) {
        r = NkTone_play(&st->block->link, &note->commands[i], i == 0);
        if (r != NK_OK) return NkUtil_map(st->block, r);
    }
    return stop(st);
}

int getCtrl(MsRecItf *itf, int op, void *buf, int len) {
    NkPlugState *st;
    NkRingState *s = toneOf(itf, &st);
    if (!s) return ERR_NOTOPEN;
    // TONE_STOP and TONE_PLAY_FILE need no place; TONE_PLAY reads an int place from buf.
    if (op == TONE_STOP) return stop(st);
    if (op == TONE_PLAY_FILE) return playFile(st, s, buf, len);
    if (op != TONE_PLAY) return ERR_NOTSUPP;
    if (!buf) return ERR_ARG;
    // Reads the tone at that place into rd without a selection; an empty place gives ERR_NOITEM.
    int r = readAt(st, s, nullptr, *static_cast<int *>(buf));
    if (r < 0) return r;
    if (r == 0) return ERR_NOITEM;
    char data[1024];
    // Up to 1024 bytes of the saved file are played, and n is also what a successful call returns.
    int n = NkTmp_read(&s->rd, data, sizeof data);
    NkTmp_close(&s->rd);
    if (n < 0) return n;
    if (int e = playFile(st, s, data, n); e < 0) return e;
    // After the notes and the stop comes one more playTone call with fixed arguments; its failure
    // is mapped.
    int p = NkPhone_playTone(st->block, 65025, 10, 0);
    if (p != NK_OK) return NkUtil_map(st->block, p);
    return n;
}

// Bound by NkRing_attach to the block's tone record. readFile fills the slot after listBeg and the
// one after readBeg, so listing and single reads both take their data from rd.
const MsRecItf kTone = {nullptr,  getWorkStor, setWorkStor, getOpSupp, getExtInfo, getRowInfo,
                        listBeg,  readFile,    readBeg,     readFile,  writeBeg,   writeFile,
                        writeEnd, delOne,      nullptr,     nullptr,   getCtrl,    nullptr};

} // namespace

// Creates the ring state and binds kTone with the block as self, so each call can find the plug-in
// state through the block.
int NkRing_attach(NkPlugState *st) {
    NkRingState *s = new (std::nothrow) NkRingState();
    if (!s) return ERR_NOMEM;
    st->ring = s;
    StoreKit_bindRec(reinterpret_cast<MsRecItf *>(&st->block->tone), kTone, st->block);
    return 0;
}

void NkRing_detach(NkPlugState *st) {
    // A second detach does nothing, since the pointer is nulled below.
    if (!st->ring) return;
    // Closes both temporary files; tearDown unlinks the files themselves.
    NkTmp_close(&st->ring->rd);
    NkTmp_close(&st->ring->wr);
    delete st->ring;
    st->ring = nullptr;
}
