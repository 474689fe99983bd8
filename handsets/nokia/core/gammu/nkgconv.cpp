// NokiaCore's records and results to and from libgammu 1.42's, where the two
// differ (sizes, numbering, text units). The only module besides the core that sees gammu's headers.
#include "handsets/nokia/core/gammu/nkgconv.h"

#include <stdlib.h>
#include <string.h>

#include "base/stdout.h"

namespace {

// One row links a NokiaCore value to a libgammu value. Tables are searched linearly and the first
// matching row wins, so duplicates on one side decide the mapping in one direction only.
struct Pair {
    int nk, gammu;
};

// Returns the libgammu value of the first row whose NokiaCore side is nk, or dflt when no row
// matches.
template <size_t N> int toGammu(const Pair (&table)[N], int nk, int dflt) {
    for (const Pair &p : table)
        if (p.nk == nk) return p.gammu;
    return dflt;
}

// The reverse search, over the libgammu side; dflt when the value has no row.
template <size_t N> int fromGammu(const Pair (&table)[N], int gammu, int dflt) {
    for (const Pair &p : table)
        if (p.gammu == gammu) return p.nk;
    return dflt;
}

// 1.42 numbers its results as we do, but a read error means the device went
// away under the call: a fault the caller must see, not the phone's refusal.
const Pair kResults[] = {{NK_ERR_LINKLOST, ERR_DEVICEREADERROR}};

// 1.42 counts the states the other way round.
const Pair kStates[] = {
    {NK_SMS_SENT, SMS_Sent}, {NK_SMS_UNSENT, SMS_UnSent}, {NK_SMS_READ, SMS_Read}, {NK_SMS_UNREAD, SMS_UnRead}};

// Codings with no row read as 8-bit, and unknown NokiaCore codings go out as default coding, as
// chosen in the SMS converters.
const Pair kCodings[] = {{NK_CODING_UCS2, SMS_Coding_Unicode_No_Compression},
                         {NK_CODING_DEFAULT, SMS_Coding_Default_No_Compression},
                         {NK_CODING_8BIT, SMS_Coding_8bit}};

// Both concatenation kinds read as NK_UDH_CONCAT. Going out, toGammu stops at the first row, so
// NK_UDH_CONCAT always becomes UDH_ConcatenatedMessages.
const Pair kUdh[] = {{NK_UDH_NONE, UDH_NoUDH},
                     {NK_UDH_CONCAT, UDH_ConcatenatedMessages},
                     {NK_UDH_CONCAT, UDH_ConcatenatedMessages16bit}};

// Only phone and SIM memories are carried. Others read as 0 and go out as MEM_ME.
const Pair kMemories[] = {{NK_MEM_ME, MEM_ME}, {NK_MEM_SM, MEM_SM}};

// Sub-entry kinds by meaning; work and home numbers are general numbers
// with a location in 1.42.
struct SubRow {
    int nk;
    GSM_EntryType type;
    GSM_EntryLocation location;
};
// Going out, each NokiaCore kind has one row. Coming in, a row with the entry's exact location
// wins over the Unknown-location row for the same type: a general number at PBK_Location_Work
// first matches the General row, then the Work row replaces it, giving NK_PBK_WORK. First and last
// name parts have no row; NkConv_fromGammuMemory merges them.
const SubRow kSubs[] = {
    {NK_PBK_GENERAL, PBK_Number_General, PBK_Location_Unknown},
    {NK_PBK_MOBILE, PBK_Number_Mobile, PBK_Location_Unknown},
    {NK_PBK_WORK, PBK_Number_General, PBK_Location_Work},
    {NK_PBK_FAX, PBK_Number_Fax, PBK_Location_Unknown},
    {NK_PBK_HOME, PBK_Number_General, PBK_Location_Home},
    {NK_PBK_NOTE, PBK_Text_Note, PBK_Location_Unknown},
    {NK_PBK_POSTAL, PBK_Text_Postal, PBK_Location_Unknown},
    {NK_PBK_EMAIL, PBK_Text_Email, PBK_Location_Unknown},
    {NK_PBK_URL, PBK_Text_URL, PBK_Location_Unknown},
    {NK_PBK_GROUP, PBK_Caller_Group, PBK_Location_Unknown},
    {NK_PBK_NAME, PBK_Text_Name, PBK_Location_Unknown},
};

const Pair kFileTypes[] = {{NK_FILE_JPEG, GSM_File_Image_JPG},  {NK_FILE_BMP, GSM_File_Image_BMP},
                           {NK_FILE_GIF, GSM_File_Image_GIF},   {NK_FILE_PNG, GSM_File_Image_PNG},
                           {NK_FILE_WBMP, GSM_File_Image_WBMP}, {NK_FILE_MIDI, GSM_File_Sound_MIDI},
                           {NK_FILE_OTHER, GSM_File_Other}};

// Only these two features are carried; any other feature is dropped when the list is read.
const Pair kFeatures[] = {{NK_F_NOPICTURE, F_NOPICTURE}, {NK_F_NOFILESYSTEM, F_NOFILESYSTEM}};

const Pair kRingFormats[] = {{NK_RING_NOTETONE, RING_NOTETONE},
                             {NK_RING_NOKIABINARY, RING_NOKIABINARY},
                             {NK_RING_MIDI, RING_MIDI},
                             {NK_RING_MMF, RING_MMF}};

// Counts units up to the first zero but never past room, so a buffer with no terminator stops at
// its size.
int unitsLen(const uint16_t *s, int room) {
    int n = 0;
    while (n < room && s[n]) n++;
    return n;
}

} // namespace

// Only ERR_DEVICEREADERROR is renumbered, to NK_ERR_LINKLOST; every other libgammu result passes
// through as its own number.
int NkConv_result(GSM_Error e) { return fromGammu(kResults, e, (int)e); }

// libgammu's text is two-byte units, high byte first, ending in a zero pair. At most units - 1
// units are copied and dst is always terminated, so units must be at least 1. Bytes 00 41 00 00
// give {0x0041, 0}.
void NkConv_fromGammuText(uint16_t *dst, int units, const unsigned char *src) {
    int i = 0;
    for (; i < units - 1 && (src[2 * i] || src[2 * i + 1]); i++) dst[i] = (uint16_t)(src[2 * i] << 8 | src[2 * i + 1]);
    dst[i] = 0;
}

// The reverse: at most units - 1 units, then a zero pair, so dst needs 2 * units bytes. Unit
// 0x00E9 is written as bytes 00 E9.
void NkConv_toGammuText(unsigned char *dst, int units, const uint16_t *src) {
    int i = 0;
    for (; i < units - 1 && src[i]; i++) {
        dst[2 * i] = (unsigned char)(src[i] >> 8);
        dst[2 * i + 1] = (unsigned char)src[i];
    }
    dst[2 * i] = dst[2 * i + 1] = 0;
}

void NkConv_fromGammuTime(NkDateTime *dst, const GSM_DateTime *src) {
    // Integer division truncates: 3600 s gives 4 quarter hours, and 1000 s gives 1, losing the
    // remainder.
    dst->zone = src->Timezone / 900; // seconds in 1.42, quarter hours here
    dst->second = src->Second;
    dst->minute = src->Minute;
    dst->hour = src->Hour;
    dst->day = src->Day;
    dst->month = src->Month;
    dst->year = src->Year;
}

void NkConv_toGammuTime(GSM_DateTime *dst, const NkDateTime *src) {
    dst->Timezone = src->zone * 900;
    dst->Second = src->second;
    dst->Minute = src->minute;
    dst->Hour = src->hour;
    dst->Day = src->day;
    dst->Month = src->month;
    dst->Year = src->year;
}

void NkConv_fromGammuSmsc(NkSmsc *dst, const GSM_SMSC *src) {
    // Clearing first leaves every field libgammu does not supply at zero, and the number
    // terminated.
    memset(dst, 0, sizeof *dst);
    dst->location = src->Location;
    dst->format = src->Format;
    dst->validityFormat = src->Validity.Format;
    dst->validity = src->Validity.Relative;
    NkConv_fromGammuText(dst->number, NK_SMS_NUMBER, src->Number);
}

void NkConv_fromGammuSms(NkSmsMsg *dst, const GSM_SMSMessage *src) {
    memset(dst, 0, sizeof *dst);
    dst->pduType = src->PDU;
    // Unknown values fall back as follows: state to read, memory to 0, coding to 8-bit, and UDH
    // kind to NK_UDH_OTHER.
    dst->state = fromGammu(kStates, src->State, NK_SMS_READ);
    dst->folder = src->Folder;
    dst->inbox = src->InboxFolder ? 1 : 0;
    dst->location = src->Location;
    dst->memory = fromGammu(kMemories, src->Memory, 0);
    dst->coding = fromGammu(kCodings, src->Coding, NK_CODING_8BIT);
    dst->udhType = fromGammu(kUdh, src->UDH.Type, NK_UDH_OTHER);
    dst->msgClass = src->Class;
    dst->replyPath = src->ReplyViaSameSMSC ? 1 : 0;
    dst->messageRef = src->MessageReference;
    dst->deliveryStatus = src->DeliveryStatus;
    NkConv_fromGammuTime(&dst->dateTime, &src->DateTime);
    NkConv_fromGammuTime(&dst->smscTime, &src->SMSCTime);
    NkConv_fromGammuSmsc(&dst->smsc, &src->SMSC);
    NkConv_fromGammuText(dst->number, NK_SMS_NUMBER, src->Number);
    // A negative UDH length counts as 0, and a longer one is cut to NK_SMS_UDH bytes.
    int udh = src->UDH.Length < 0 ? 0 : src->UDH.Length;
    dst->udhLength = udh < NK_SMS_UDH ? udh : NK_SMS_UDH;
    memcpy(dst->udh, src->UDH.Text, dst->udhLength);
    if (src->Coding == SMS_Coding_8bit) {
        // Data bytes, one a unit.
        int n = src->Length < NK_SMS_TEXT - 1 ? src->Length : NK_SMS_TEXT - 1;
        for (int i = 0; i < n; i++) dst->text[i] = src->Text[i];
        dst->length = n;
    } else {
        NkConv_fromGammuText(dst->text, NK_SMS_TEXT, src->Text);
        dst->length = unitsLen(dst->text, NK_SMS_TEXT);
    }
}

void NkConv_toGammuSms(GSM_SMSMessage *dst, const NkSmsMsg *src) {
    // Fields not set below keep libgammu's defaults.
    GSM_SetDefaultSMSData(dst);
    dst->PDU = (GSM_SMSMessageType)src->pduType;
    dst->State = (GSM_SMS_State)toGammu(kStates, src->state, SMS_UnSent);
    dst->Folder = src->folder;
    dst->InboxFolder = src->inbox != 0;
    dst->Location = src->location;
    dst->Memory = (GSM_MemoryType)toGammu(kMemories, src->memory, 0);
    dst->Coding = (GSM_Coding_Type)toGammu(kCodings, src->coding, SMS_Coding_Default_No_Compression);
    dst->UDH.Type = (GSM_UDH)toGammu(kUdh, src->udhType, UDH_NoUDH);
    dst->Class = (signed char)src->msgClass;
    dst->ReplyViaSameSMSC = src->replyPath != 0;
    dst->MessageReference = (unsigned char)src->messageRef;
    NkConv_toGammuTime(&dst->DateTime, &src->dateTime);
    dst->SMSC.Location = src->smsc.location;
    // A format or validity format of 0 counts as unset and becomes text format and no validity
    // period.
    dst->SMSC.Format = (GSM_SMSFormat)(src->smsc.format ? src->smsc.format : SMS_FORMAT_Text);
    dst->SMSC.Validity.Format =
        (GSM_ValidityPeriodFormat)(src->smsc.validityFormat ? src->smsc.validityFormat : SMS_Validity_NotAvailable);
    dst->SMSC.Validity.Relative = (GSM_ValidityPeriod)src->smsc.validity;
    NkConv_toGammuText(dst->SMSC.Number, NK_SMS_NUMBER, src->smsc.number);
    NkConv_toGammuText(dst->Number, NK_SMS_NUMBER, src->number);
    // The UDH is copied only when its length is 1 to NK_SMS_UDH; otherwise the default UDH length
    // stays.
    if (src->udhLength > 0 && src->udhLength <= NK_SMS_UDH) {
        dst->UDH.Length = src->udhLength;
        memcpy(dst->UDH.Text, src->udh, src->udhLength);
    }
    if (dst->Coding == SMS_Coding_8bit) {
        // 8-bit data sends up to NK_SMS_TEXT bytes, each unit cut to its low byte.
        int n = src->length < NK_SMS_TEXT ? src->length : NK_SMS_TEXT;
        for (int i = 0; i < n; i++) dst->Text[i] = (unsigned char)src->text[i];
        dst->Length = n;
    } else {
        NkConv_toGammuText(dst->Text, NK_SMS_TEXT, src->text);
        dst->Length = unitsLen(src->text, NK_SMS_TEXT);
    }
}

// Parts beyond NK_MULTI_SMS are dropped with a printed note, and a negative part count gives 0.
void NkConv_fromGammuMultiSms(NkMultiSms *dst, const GSM_MultiSMSMessage *src) {
    int n = src->Number;
    if (n > NK_MULTI_SMS) {
        Stdout_printf("NokiaCore: message of %d parts, %d kept\n", n, NK_MULTI_SMS);
        n = NK_MULTI_SMS;
    }
    dst->count = n < 0 ? 0 : n;
    for (int i = 0; i < dst->count; i++) NkConv_fromGammuSms(&dst->sms[i], &src->SMS[i]);
}

// Two passes over the sub-entries. The first finds name parts and whether a whole name exists. If
// only parts exist, one NK_PBK_NAME "First Last" is built into the first slot. The second maps
// each kind through kSubs, skips kinds with no row and exact repeats, and counts what overflows
// NK_MEM_SUBENTRIES, printing the count at the end.
void NkConv_fromGammuMemory(NkMemEntry *dst, const GSM_MemoryEntry *src) {
    memset(dst, 0, sizeof *dst);
    dst->memoryType = fromGammu(kMemories, src->MemoryType, 0);
    dst->location = src->Location;
    int dropped = 0;
    // A name kept as its parts (a vCard's "N:Last;First") is one display text here.
    const unsigned char *first = nullptr, *last = nullptr;
    bool named = false;
    for (int i = 0; i < src->EntriesNum && i < GSM_PHONEBOOK_ENTRIES; i++) {
        const GSM_SubMemoryEntry &e = src->Entries[i];
        // If a part appears more than once, the last one wins.
        if (e.EntryType == PBK_Text_FirstName) first = e.Text;
        if (e.EntryType == PBK_Text_LastName) last = e.Text;
        named = named || e.EntryType == PBK_Text_Name;
    }
    if (!named && (first || last)) {
        NkMemSub &sub = dst->entries[dst->count++];
        sub.type = NK_PBK_NAME;
        // Zeroed buffers make a missing part read as empty text.
        uint16_t a[NK_MEM_TEXT] = {0}, b[NK_MEM_TEXT] = {0};
        if (first) NkConv_fromGammuText(a, NK_MEM_TEXT, first);
        if (last) NkConv_fromGammuText(b, NK_MEM_TEXT, last);
        int n = 0;
        for (int i = 0; a[i] && n < NK_MEM_TEXT - 1; i++) sub.text[n++] = a[i];
        // The space is written only when both parts have text, and every copy stops at NK_MEM_TEXT
        // - 1 units in all.
        if (n && b[0] && n < NK_MEM_TEXT - 1) sub.text[n++] = ' ';
        for (int i = 0; b[i] && n < NK_MEM_TEXT - 1; i++) sub.text[n++] = b[i];
        sub.text[n] = 0;
    }
    for (int i = 0; i < src->EntriesNum && i < GSM_PHONEBOOK_ENTRIES; i++) {
        const GSM_SubMemoryEntry &e = src->Entries[i];
        const SubRow *row = nullptr;
        for (const SubRow &r : kSubs)
            if (r.type == e.EntryType && (r.location == e.Location || (!row && r.location == PBK_Location_Unknown)))
                row = &r;
        if (!row) continue; // a kind the plug-ins do not carry
        NkMemSub sub = {};
        sub.type = row->nk;
        // A number is kept only for caller groups; for every other kind it is 0, so a repeat is
        // judged by kind and text.
        sub.number = e.EntryType == PBK_Caller_Group ? e.Number : 0;
        NkConv_fromGammuText(sub.text, NK_MEM_TEXT, e.Text);
        bool seen = false;
        for (int k = 0; k < dst->count && !seen; k++)
            seen = dst->entries[k].type == sub.type && dst->entries[k].number == sub.number &&
                   memcmp(dst->entries[k].text, sub.text, sizeof sub.text) == 0;
        if (seen) continue; // the driver reads some texts back twice
        if (dst->count == NK_MEM_SUBENTRIES) {
            dropped++;
            continue;
        }
        dst->entries[dst->count++] = sub;
    }
    if (dropped)
        Stdout_printf("NokiaCore: entry %d: %d sub-entries over %d dropped\n", src->Location, dropped,
                      NK_MEM_SUBENTRIES);
}

void NkConv_toGammuMemory(GSM_MemoryEntry *dst, const NkMemEntry *src) {
    // count is clamped to 0..NK_MEM_SUBENTRIES, and kinds with no row are skipped, so EntriesNum
    // can be less than count. Work and home go out as general numbers carrying their location.
    memset(dst, 0, sizeof *dst);
    dst->MemoryType = (GSM_MemoryType)toGammu(kMemories, src->memoryType, MEM_ME);
    dst->Location = src->location;
    int n = src->count < 0 ? 0 : src->count > NK_MEM_SUBENTRIES ? NK_MEM_SUBENTRIES : src->count;
    for (int i = 0; i < n; i++) {
        const NkMemSub &s = src->entries[i];
        const SubRow *row = nullptr;
        for (const SubRow &r : kSubs)
            if (r.nk == s.type) row = &r;
        if (!row) continue;
        GSM_SubMemoryEntry &e = dst->Entries[dst->EntriesNum++];
        e.EntryType = row->type;
        e.Location = row->location;
        e.Number = s.number;
        NkConv_toGammuText(e.Text, NK_MEM_TEXT, s.text);
    }
}

int NkConv_toGammuMemoryType(int nkType) { return toGammu(kMemories, nkType, MEM_ME); }

int NkConv_fromGammuFileType(int t) { return fromGammu(kFileTypes, t, NK_FILE_OTHER); }
int NkConv_toGammuFileType(int t) { return toGammu(kFileTypes, t, GSM_File_Other); }

void NkConv_fromGammuBitmap(NkBitmap *dst, const GSM_Bitmap *src) {
    memset(dst, 0, sizeof *dst);
    dst->type = src->Type;
    dst->location = src->Location;
    dst->width = (int32_t)src->BitmapWidth;
    dst->height = (int32_t)src->BitmapHeight;
    dst->defaultBitmap = src->DefaultBitmap;
    dst->defaultName = src->DefaultName;
    dst->enabled = src->BitmapEnabled;
    dst->ringtone = src->RingtoneID;
    dst->defaultRingtone = src->DefaultRingtone;
    // One byte fewer than netCode is copied, so the memset's zero ends the code.
    memcpy(dst->netCode, src->NetworkCode, sizeof dst->netCode - 1);
    NkConv_fromGammuText(dst->text, NK_BITMAP_TEXT, src->Text);
    memcpy(dst->points, src->BitmapPoints, NK_BITMAP_POINTS);
}

void NkConv_toGammuBitmap(GSM_Bitmap *dst, const NkBitmap *src) {
    memset(dst, 0, sizeof *dst);
    dst->Type = (GSM_Bitmap_Types)src->type;
    dst->Location = (unsigned char)src->location;
    dst->BitmapWidth = src->width < 0 ? 0 : src->width;
    dst->BitmapHeight = src->height < 0 ? 0 : src->height;
    dst->DefaultBitmap = src->defaultBitmap != 0;
    dst->DefaultName = src->defaultName != 0;
    dst->BitmapEnabled = src->enabled != 0;
    dst->RingtoneID = (unsigned char)src->ringtone;
    dst->DefaultRingtone = src->defaultRingtone != 0;
    // All of netCode is copied, followed by a zero written at the next byte.
    memcpy(dst->NetworkCode, src->netCode, sizeof src->netCode);
    dst->NetworkCode[sizeof src->netCode] = 0;
    NkConv_toGammuText(dst->Text, NK_BITMAP_TEXT, src->text);
    memcpy(dst->BitmapPoints, src->points, NK_BITMAP_POINTS);
}

// Note commands: 1.42 keeps each field shifted into its bits.
void NkConv_fromGammuRingtone(NkRingtone *dst, const GSM_Ringtone *src) {
    memset(dst, 0, sizeof *dst);
    dst->format = fromGammu(kRingFormats, src->Format, NK_RING_NOTETONE);
    dst->location = src->Location;
    NkConv_fromGammuText(dst->name, NK_RING_NAME, src->Name);
    dst->allNotesScale = src->NoteTone.AllNotesScale;
    int n = src->NoteTone.NrCommands < NK_RING_NOTES ? src->NoteTone.NrCommands : NK_RING_NOTES;
    dst->count = n < 0 ? 0 : n;
    for (int i = 0; i < dst->count; i++) {
        const GSM_RingCommand &c = src->NoteTone.Commands[i];
        NkRingCommand &o = dst->commands[i];
        o.type = c.Type;
        o.value = c.Value;
        // Unpacks each field to a small number: a Duration of 2 << 5 gives 64 >> 2 = 16, and Note
        // is shifted down 4 bits.
        o.duration = 64 >> ((int)c.Note.Duration >> 5);
        o.durationSpec = (int)c.Note.DurationSpec >> 6;
        o.note = (int)c.Note.Note >> 4;
        o.style = (int)c.Note.Style >> 6;
        o.scale = c.Note.Scale;
        o.tempo = c.Note.Tempo;
    }
    const unsigned char *data = nullptr;
    size_t len = 0;
    // Binary data comes from the Nokia frame for that format, and otherwise from the BinaryTone
    // buffer if there is one. It is cut to NK_RING_DATA with a note.
    if (src->Format == RING_NOKIABINARY) {
        data = src->NokiaBinary.Frame;
        len = src->NokiaBinary.Length;
    } else if (src->BinaryTone.Buffer) {
        data = src->BinaryTone.Buffer;
        len = src->BinaryTone.Length;
    }
    if (len > NK_RING_DATA) {
        Stdout_printf("NokiaCore: tone of %d bytes cut to %d\n", (int)len, NK_RING_DATA);
        len = NK_RING_DATA;
    }
    if (data) memcpy(dst->data, data, len);
    dst->length = (int32_t)len;
}

void NkConv_toGammuRingtone(GSM_Ringtone *dst, const NkRingtone *src) {
    memset(dst, 0, sizeof *dst);
    dst->Format = (GSM_RingtoneFormat)toGammu(kRingFormats, src->format, RING_NOTETONE);
    dst->Location = src->location;
    // The name buffer holds GSM_MAX_RINGTONE_NAME_LENGTH + 1 units, so the name is cut to the
    // maximum length.
    NkConv_toGammuText(dst->Name, GSM_MAX_RINGTONE_NAME_LENGTH + 1, src->name);
    dst->NoteTone.AllNotesScale = src->allNotesScale != 0;
    int n = src->count < 0 ? 0 : src->count > NK_RING_NOTES ? NK_RING_NOTES : src->count;
    dst->NoteTone.NrCommands = n;
    for (int i = 0; i < n; i++) {
        const NkRingCommand &c = src->commands[i];
        GSM_RingCommand &o = dst->NoteTone.Commands[i];
        int d = 0;
        while (d < 5 && (64 >> d) > c.duration) d++;
        // A type of 0 becomes a note, and the masks keep each field inside its bits before
        // shifting.
        o.Type = (GSM_RingCommandType)(c.type ? c.type : RING_Note);
        o.Value = (unsigned char)c.value;
        o.Note.Duration = (GSM_RingNoteDuration)(d << 5);
        o.Note.DurationSpec = (GSM_RingNoteDurationSpec)((c.durationSpec & 3) << 6);
        o.Note.Note = (GSM_RingNoteNote)((c.note & 15) << 4);
        o.Note.Style = (GSM_RingNoteStyle)((c.style & 3) << 6);
        o.Note.Scale = (GSM_RingNoteScale)c.scale;
        o.Note.Tempo = c.tempo;
    }
    int len = src->length < 0 ? 0 : src->length > NK_RING_DATA ? NK_RING_DATA : src->length;
    if (dst->Format == RING_NOKIABINARY) {
        memcpy(dst->NokiaBinary.Frame, src->data, len);
        dst->NokiaBinary.Length = len;
    } else if (len) {
        // Formats other than Nokia binary get a malloc'd buffer that must be released with
        // NkConv_freeGammuRingtone. If malloc fails, Length stays 0 from the memset.
        dst->BinaryTone.Buffer = static_cast<unsigned char *>(malloc(len));
        if (dst->BinaryTone.Buffer) {
            memcpy(dst->BinaryTone.Buffer, src->data, len);
            dst->BinaryTone.Length = len;
        }
    }
}

void NkConv_freeGammuRingtone(GSM_Ringtone *tone) {
    // Buffer and length are reset, so a second call frees nullptr, which does nothing.
    free(tone->BinaryTone.Buffer);
    tone->BinaryTone.Buffer = nullptr;
    tone->BinaryTone.Length = 0;
}

void NkConv_fromGammuFeatures(int32_t *dst, int room, const GSM_Feature *src) {
    int n = 0;
    // Reads libgammu's zero-terminated list, at most GSM_MAX_PHONE_FEATURES entries, and keeps
    // only mapped features, up to room - 1 of them. dst is always terminated, so room must be at
    // least 1. NOFILESYSTEM, NOPICTURE, NOCALENDAR gives two features and a zero.
    for (int i = 0; src[i] && i < GSM_MAX_PHONE_FEATURES && n < room - 1; i++) {
        int f = fromGammu(kFeatures, src[i], 0);
        if (f) dst[n++] = f;
    }
    dst[n] = 0;
}
