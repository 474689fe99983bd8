// Vcard reader and writer: tables map property names to item kinds and type
// parameters to type bits; every line goes through the property codec.
// Stands on Vpi, the N and ADR records and AbsFile.
#include "msoth/vcard.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "base/qelerr.h"
#include "base/vpi.h"
#include "msoth/msitf.h" // the VcfFieldInfo row shared by the store interfaces (header only)

namespace {
const uint32_t kMagic = 0x56434152; // "VCAR"

struct KindRow {
    int kind;
    const char *name;
};
// kindOf matches names with strcmp, so case counts: "tel" reads as VCARD_OTHER. nameOf returns
// NULL for a kind not listed here, and put rejects that kind.
const KindRow kKinds[] = {{VCARD_OPEN, "BEGIN"}, {VCARD_CLOSE, "END"},   {VCARD_N, "N"},         {VCARD_BDAY, "BDAY"},
                          {VCARD_TEL, "TEL"},    {VCARD_EMAIL, "EMAIL"}, {VCARD_URL, "URL"},     {VCARD_ADR, "ADR"},
                          {VCARD_FN, "FN"},      {VCARD_ORG, "ORG"},     {VCARD_TITLE, "TITLE"}, {VCARD_NOTE, "NOTE"},
                          {VCARD_GRP, "GRP"}};

// Type bits, in the order they are written.
struct FlagRow {
    int flag;
    int typeValue;    // the parameter table's TYPE value, 0 when it has none
    const char *text; // the parameter's name
};
// put writes the type bits in this order. INTERNET has no TYPE value, so it is written as a text
// parameter and read only from one.
const FlagRow kFlags[] = {{VCARD_HOME, VPI_TYPE_HOME, "HOME"},    {VCARD_WORK, VPI_TYPE_WORK, "WORK"},
                          {VCARD_PREF, VPI_TYPE_PREF, "PREF"},    {VCARD_CELL, VPI_TYPE_CELL, "CELL"},
                          {VCARD_PAGER, VPI_TYPE_PAGER, "PAGER"}, {VCARD_FAX, VPI_TYPE_FAX, "FAX"},
                          {VCARD_VOICE, VPI_TYPE_VOICE, "VOICE"}, {VCARD_INTERNET, 0, "INTERNET"}};

// These are the TEL sub-kinds. A TEL carrying none of them gets VCARD_VOICE when voice is on, on
// both read and write.
const int kTelKinds = VCARD_CELL | VCARD_PAGER | VCARD_FAX | VCARD_VOICE;

int kindOf(const char *name) {
    for (const auto &k : kKinds)
        if (strcmp(k.name, name) == 0) return k.kind;
    return VCARD_OTHER;
}

const char *nameOf(int kind) {
    for (const auto &k : kKinds)
        if (k.kind == kind) return k.name;
    return nullptr;
}

// These kinds get VCARD_NOLOC on read when they have neither HOME nor WORK.
bool locationKind(int kind) {
    return kind == VCARD_TEL || kind == VCARD_EMAIL || kind == VCARD_URL || kind == VCARD_ADR;
}
} // namespace

// Every entry point checks magic before use. csCvt and voice start at 0 from calloc and change
// only through Vcard_ctrlCsCvt and Vcard_ctrlVoice.
struct Vcard {
    uint32_t magic;
    AbsFile *af;
    int csCvt;
    int voice;
};

Vcard *Vcard_new(AbsFile *af) {
    if (!af) return nullptr;
    Vcard *vc = static_cast<Vcard *>(calloc(1, sizeof(Vcard)));
    if (!vc) return nullptr;
    vc->magic = kMagic;
    vc->af = af;
    return vc;
}

void Vcard_delete(Vcard *vc) {
    if (!vc) return;
    vc->magic = 0;
    free(vc);
}

// Clears the outputs first, so a failed call leaves defaults. Returns 1 for a property, 0 at end
// of file, or a negative error. *len is the room on entry and the text length on exit.
int Vcard_get(Vcard *vc, int *type, int *flags, char *value, int *len, char *name, int nameSize) {
    if (type) *type = VCARD_OTHER;
    if (flags) *flags = 0;
    if (name && nameSize > 0) name[0] = 0;
    if (!vc || vc->magic != kMagic) return ERR_BADTAG;
    int room = len ? *len : 0;
    if (len) *len = 0;
    std::vector<char> scratch;
    // With no usable buffer, the value goes into a 256-byte scratch buffer and *len stays 0.
    if (!value || room <= 0) {
        scratch.resize(256);
        value = scratch.data();
        room = static_cast<int>(scratch.size());
    }
    VpiProp prop;
    VpiParams params;
    int r;
    do {
        // With conversion off, the codec reads in VPI_MODE_RAW.
        r = Vpi_get(vc->af, &prop, &params, value, room, nullptr, vc->csCvt ? 0 : VPI_MODE_RAW);
    } while (r == ERR_CONVERT); // a malformed line: skipped, the card goes on
    if (r == ERR_EOF) return 0;
    if (r < 0) return r;

    int kind = kindOf(prop.name);
    int bits = 0;
    // The scan stops at VPI_MAXPARAMS or at the first entry whose kind is 0.
    for (int i = 0; i < VPI_MAXPARAMS && params.e[i].kind; ++i) {
        const VpiParam &p = params.e[i];
        for (const auto &f : kFlags) {
            // One parameter can set a bit by TYPE value or by text compared without case. For
            // example, TEL;CELL;PREF gives CELL|PREF.
            if ((p.kind == VPI_PK_TYPE && f.typeValue && p.value == f.typeValue) ||
                (p.kind == VPI_PK_TEXT && strcasecmp(p.text, f.text) == 0))
                bits |= f.flag;
        }
    }
    // For example, EMAIL;INTERNET reads as INTERNET|NOLOC.
    if (locationKind(kind) && !(bits & (VCARD_HOME | VCARD_WORK))) bits |= VCARD_NOLOC;
    // For example, TEL;HOME with voice on reads as HOME|VOICE|... but not NOLOC, since HOME is
    // set.
    if (kind == VCARD_TEL && vc->voice && !(bits & kTelKinds)) bits |= VCARD_VOICE;

    if (type) *type = kind;
    if (flags) *flags = bits;
    if (len && value != scratch.data()) *len = static_cast<int>(strlen(value));
    if (name && nameSize > 0) {
        // The name is copied and cut to nameSize-1 bytes. strnlen keeps the copy within prop.name
        // even when it has no terminator.
        size_t n = strnlen(prop.name, sizeof prop.name);
        if (n >= static_cast<size_t>(nameSize)) n = static_cast<size_t>(nameSize - 1);
        memcpy(name, prop.name, n);
        name[n] = 0;
    }
    return 1;
}

namespace {
// Writes one property. Bits without a kFlags row, such as VCARD_NOLOC, are dropped. A NULL text is
// written as an empty value.
int put(Vcard *vc, int kind, int bits, const char *text) {
    if (!vc || vc->magic != kMagic) return ERR_BADTAG;
    const char *name = nameOf(kind);
    if (!name) return ERR_ARG;
    VpiParams params;
    Vpi_clearParams(&params);
    if (kind == VCARD_TEL && vc->voice && !(bits & kTelKinds)) bits |= VCARD_VOICE;
    for (const auto &f : kFlags) {
        if (!(bits & f.flag)) continue;
        if (f.typeValue)
            Vpi_addParam(&params, VPI_PK_TYPE, f.typeValue);
        else
            Vpi_addParamText(&params, nullptr, f.text);
    }
    // With conversion on, the value is written with VPI_FL_LOCAL.
    return Vpi_putName(vc->af, name, &params, text ? text : "", vc->csCvt ? VPI_FL_LOCAL : 0);
}
} // namespace

// Writes BEGIN:VCARD and then VERSION 2.1. The version line is skipped if BEGIN fails.
int Vcard_addBeg(Vcard *vc) {
    int r = put(vc, VCARD_OPEN, 0, "VCARD");
    return r < 0 ? r : Vpi_put(vc->af, VPI_VERSION, nullptr, "2.1", 0);
}

int Vcard_addEnd(Vcard *vc) { return put(vc, VCARD_CLOSE, 0, "VCARD"); }
int Vcard_addName(Vcard *vc, const char *text) { return put(vc, VCARD_N, 0, text); }

int Vcard_addNameExt(Vcard *vc, const VcardName *name) {
    // A NULL name leaves the buffer empty, so an empty N line is written.
    char buf[sizeof(VcardName) * 2 + 8] = "";
    if (name) VcardName_toStr(name, buf, sizeof buf);
    return put(vc, VCARD_N, 0, buf);
}

int Vcard_addFmtName(Vcard *vc, const char *text) { return put(vc, VCARD_FN, 0, text); }
int Vcard_addTel(Vcard *vc, int flags, const char *number) { return put(vc, VCARD_TEL, flags, number); }
int Vcard_addMail(Vcard *vc, int flags, const char *address) { return put(vc, VCARD_EMAIL, flags, address); }

int Vcard_addAddr(Vcard *vc, int flags, const VcardAddr *addr) {
    char buf[sizeof(VcardAddr) * 2 + 8] = "";
    if (addr) VcardAddr_toStr(addr, buf, sizeof buf);
    return put(vc, VCARD_ADR, flags, buf);
}

int Vcard_addWeb(Vcard *vc, int flags, const char *url) { return put(vc, VCARD_URL, flags, url); }
int Vcard_addNote(Vcard *vc, const char *text) { return put(vc, VCARD_NOTE, 0, text); }
int Vcard_addOrganize(Vcard *vc, const char *text) { return put(vc, VCARD_ORG, 0, text); }
int Vcard_addTitle(Vcard *vc, const char *text) { return put(vc, VCARD_TITLE, 0, text); }
int Vcard_addBirthday(Vcard *vc, const char *text) { return put(vc, VCARD_BDAY, 0, text); }
int Vcard_addGrp(Vcard *vc, const char *text) { return put(vc, VCARD_GRP, 0, text); }

int Vcard_ctrlCsCvt(Vcard *vc, int on) {
    if (!vc || vc->magic != kMagic) return ERR_BADTAG;
    // Only 1 turns conversion on. Any other value, 2 included, turns it off.
    vc->csCvt = on == 1;
    return 0;
}

int Vcard_ctrlVoice(Vcard *vc, int on) {
    if (!vc || vc->magic != kMagic) return ERR_BADTAG;
    vc->voice = on == 1;
    return 0;
}

// Writes a card with an empty value for each field. Fields with an unknown kind, and BEGIN and
// END, are skipped because the card's own markers frame it. The first error stops the writing and
// is returned, and no END is written after it.
int Vcard_genNullItem(AbsFile *af, const VcfFieldInfo *fields, int count) {
    Vcard *vc = Vcard_new(af);
    if (!vc) return af ? ERR_NOMEM : ERR_ARG;
    int r = Vcard_addBeg(vc);
    for (int i = 0; r >= 0 && fields && i < count; ++i)
        if (nameOf(fields[i].type) && fields[i].type != VCARD_OPEN && fields[i].type != VCARD_CLOSE)
            r = put(vc, fields[i].type, fields[i].params, "");
    if (r >= 0) r = Vcard_addEnd(vc);
    Vcard_delete(vc);
    return r < 0 ? r : 0;
}
