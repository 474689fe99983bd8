// The Samsung AT-family media stores of the simulated handset: melody and
// picture slots (+MELR, +MELW, +IMGR, +IMGW) and camera photos (+UPLL, +UPLU). Stands on simengine and simsamfs.
#include "sim/families/samsung/simsammedia.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

#include "sim/simtree.h"

namespace {

const char *const kStateKey = "samsung.media";
const size_t kMaxName = 127;
const size_t kPiece = 512; // bytes the host sends after each '>'
const size_t kMaxPhotos = 100;

struct Item {
    std::string name;
    std::string data;
    std::string date;    // photos: as the camera lists it ("dd/MM/yyyy hh:mm:ss")
    bool locked = false; // a slot whose item the phone will not read out
};

struct SamMedia {
    std::map<int, Item> slots[3]; // [SIM_MEDIA_MELODY], [SIM_MEDIA_PICTURE]
    std::map<int, Item> photos;   // by the number the camera gave them
};

SamMedia &mediaOf(SimEngine &e) {
    auto &slot = e.state[kStateKey];
    if (!slot) slot = std::make_shared<SamMedia>();
    return *std::static_pointer_cast<SamMedia>(slot);
}

// The two slot stores differ only in their command names and where the
// upload command carries the content's length and CRC.
struct StoreRow {
    const char *read;
    const char *write;
    int store;
    size_t args;  // parameters of the upload command
    size_t lenAt; // length, then CRC right after it
};
const StoreRow kStores[] = {
    // +MELW=<slot>,"<name>",4,<length>,<crc>
    {"+MELR", "+MELW", SIM_MEDIA_MELODY, 5, 3},
    // +IMGW=<slot>,"<name>",2,0,0,0,0,100,<length>,<crc>
    {"+IMGR", "+IMGW", SIM_MEDIA_PICTURE, 10, 8},
};

int slotCount(const SimEngine &e) { return std::clamp(e.profile.getInt("media.slots", 25), 1, 99); }

// An information line: "+X: values", or "+X:values" on the phones that write
// no blank after the colon (media.colon = tight).
std::string infoLine(const SimEngine &e, const std::string &name, const std::string &values) {
    return name + (e.profile.get("media.colon") == "tight" ? ":" : ": ") + values;
}

// A counter profile value ("the next n ..."): true while it is above 0, and one used.
bool countDown(SimEngine &e, const char *key) {
    int n = e.profile.getInt(key, 0);
    if (n <= 0) return false;
    e.profile.values[key] = std::to_string(n - 1);
    return true;
}
size_t maxSize(const SimEngine &e) { return (size_t)std::max(0, e.profile.getInt("media.maxsize", 256 << 10)); }

bool number(const std::string &s, unsigned long long maxValue, unsigned long long &v) {
    if (s.empty() || s.size() > 10) return false;
    for (char c : s)
        if (!std::isdigit((unsigned char)c)) return false;
    v = std::stoull(s);
    return v <= maxValue;
}

bool validName(const std::string &n) {
    if (n.empty() || n.size() > kMaxName) return false;
    for (unsigned char c : n)
        if (c < 0x20 || c == 0x7f || c == '"' || c == '\\') return false;
    return true;
}

SimResult slotRead(SimEngine &e, const SimCmd &c, const StoreRow &row) {
    auto &slots = mediaOf(e).slots[row.store];
    int n = slotCount(e);
    switch (c.form) {
    case SimForm::Test: e.info(c.name + ": (1-" + std::to_string(n) + ")"); return SimResult::ok();
    case SimForm::Read:
        e.info(infoLine(e, c.name, "(1-" + std::to_string(n) + ")," + std::to_string(slots.size())));
        return SimResult::ok();
    case SimForm::Set: {
        unsigned long long i;
        if (!number(c.args, 999, i)) return SimResult::error();
        if (i < 1 || (int)i > n) return SimResult::cme(CME_INVALID_INDEX);
        auto it = slots.find((int)i);
        // An empty slot is "not found" (media.empty = ok: a plain OK on the
        // phones that answer every slot); the host counts the slots answered OK.
        if (it == slots.end())
            return e.profile.get("media.empty") == "ok" ? SimResult::ok() : SimResult::cme(CME_NOT_FOUND);
        if (it->second.locked) {
            // The C100 and its kin follow the error with one more line (media.errline = 1).
            if (e.profile.getInt("media.errline", 0)) e.unsolicited("OK", 3);
            return SimResult::cme(CME_INVALID_INDEX);
        }
        e.info(infoLine(e, c.name, std::to_string(i) + ",\"" + it->second.name + "\"," +
                                       std::to_string(it->second.data.size())));
        return SimResult::ok();
    }
    default: return SimResult::error();
    }
}

// Uploads: the phone names the slot it will use on a line of its own, then
// asks for every piece of up to 512 bytes with '>'; once the whole content is
// in, one more '>' and the final result (after the CRC check) end it.
SimResult slotWrite(SimEngine &e, const SimCmd &c, const StoreRow &row) {
    if (c.form == SimForm::Test) return SimResult::ok();
    if (c.form != SimForm::Set || !SimProfile_wellQuoted(c.args)) return SimResult::error();
    std::vector<bool> q;
    auto a = SimProfile_splitArgs(c.args, &q);
    if (a.size() != row.args) return SimResult::error();
    unsigned long long v = 0, slot = 0, len = 0, crc = 0;
    for (size_t i = 0; i < a.size(); i++)
        if (i != 1 && (q[i] || !number(a[i], ~0ULL, v))) return SimResult::error();
    if (!q[1] || !validName(a[1])) return SimResult::error();
    number(a[0], ~0ULL, slot);
    number(a[row.lenAt], ~0ULL, len);
    if (!number(a[row.lenAt + 1], 0xffffffffULL, crc)) return SimResult::error();
    int n = slotCount(e);
    if ((int)slot > n) return SimResult::cme(CME_INVALID_INDEX);
    if (len > maxSize(e)) return SimResult::cme(CME_MEMORY_FULL);
    auto &slots = mediaOf(e).slots[row.store];
    if (slot == 0) {
        // Slot 0: the first free one.
        for (int i = 1; i <= n && slot == 0; i++)
            if (!slots.count(i)) slot = (unsigned long long)i;
        if (slot == 0) return SimResult::cme(CME_MEMORY_FULL);
    }
    int store = row.store, at = (int)slot;
    std::string name = a[1];
    auto finish = [store, at, name, crc](SimEngine &en, const std::string &data) {
        // media.refuse = n: the next n uploads are refused once their content is in.
        if (countDown(en, "media.refuse")) return SimResult::error();
        if (SimTree_crc32(data) != (uint32_t)crc) return SimResult::cme(100);
        mediaOf(en).slots[store][at] = Item{name, data, ""};
        return SimResult::ok();
    };
    // The slot the phone chose, alone or (media.slotline = named) after the command's name.
    e.sendInfo(e.profile.get("media.slotline") == "named" ? c.name + ": " + std::to_string(slot)
                                                           : std::to_string(slot));
    e.sendRaw(">");
    if (len == 0) return finish(e, "");
    auto got = std::make_shared<std::string>();
    return e.takeOver([got, len, finish](SimEngine &en, std::string &in) {
        while (!in.empty()) {
            size_t take = std::min({in.size(), kPiece - got->size() % kPiece, (size_t)len - got->size()});
            got->append(in, 0, take);
            in.erase(0, take);
            if (got->size() == len) {
                en.sendRaw(">");
                en.sendFinal(finish(en, *got));
                return false;
            }
            if (got->size() % kPiece == 0) en.sendRaw(">");
        }
        return true;
    });
}

// Photo dates as the camera keeps them: "dd/MM/yyyy hh:mm:ss".
std::string photoDate(const std::string &isoDate) {
    int y = 2005, mo = 1, d = 1, h = 0, mi = 0, s = 0;
    std::sscanf(isoDate.c_str(), "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d/%02d/%04d %02d:%02d:%02d", d, mo, y, h, mi, s);
    return buf;
}

SimResult upll(SimEngine &e, const SimCmd &c) {
    auto &photos = mediaOf(e).photos;
    switch (c.form) {
    case SimForm::Test: return SimResult::ok();
    case SimForm::Read:
        e.info(infoLine(e, "+UPLL", std::to_string(kMaxPhotos) + "," + std::to_string(photos.size())));
        return SimResult::ok();
    case SimForm::Exec:
        for (const auto &p : photos)
            e.info(infoLine(e, "+UPLL", std::to_string(p.first) + "," + p.second.date + ",\"" + p.second.name + "\"," +
                                            std::to_string(p.second.data.size())));
        return SimResult::ok();
    default: return SimResult::error();
    }
}

// A photo download: the description line with size and CRC-32, then the
// blocks back to back, each behind a header that ends in a double quote, then
// the final result. photo.header = long puts the photo's index in front of
// each block's length, photo.header = data the word DATA (the picture
// folder's phones). Faults: media.badcrc = n announces a wrong CRC for the
// next n downloads, photo.badblock = n numbers their second block wrong.
SimResult uplu(SimEngine &e, const SimCmd &c) {
    auto &photos = mediaOf(e).photos;
    if (c.form == SimForm::Test) return SimResult::ok();
    unsigned long long i;
    if (c.form != SimForm::Set || !number(c.args, 999, i)) return SimResult::error();
    auto it = photos.find((int)i);
    if (it == photos.end()) return SimResult::cme(CME_INVALID_INDEX);
    const Item &p = it->second;
    uint32_t crc = SimTree_crc32(p.data);
    if (countDown(e, "media.badcrc")) crc ^= 0x5a5a5a5a;
    bool badBlock = countDown(e, "photo.badblock");
    e.sendInfo(infoLine(e, "+UPLU", std::to_string(i) + "," + p.date + ",\"" + p.name + "\"," +
                                        std::to_string(p.data.size()) + "," + std::to_string(crc)));
    size_t block = (size_t)std::clamp(e.profile.getInt("photo.block", 1024), 1, 8192);
    std::string header = e.profile.get("photo.header");
    std::string lead = header == "long" ? std::to_string(i) + "," : header == "data" ? "DATA," : "";
    std::string out;
    int num = 0;
    for (size_t off = 0; off < p.data.size(); off += block, num++) {
        size_t len = std::min(block, p.data.size() - off);
        out += "+UPLU:" + lead + std::to_string(len) + "," + std::to_string(badBlock && num == 1 ? 2 : num) + "\"" +
               p.data.substr(off, len);
    }
    e.sendRaw(out);
    return SimResult::ok();
}

void loadSlots(SimEngine &e, const std::string &key, int store) {
    std::string dir = SimEngine_profilePath(e, key);
    if (dir.empty()) return;
    std::vector<SimHostFile> files;
    std::string err;
    if (!SimTree_hostFiles(dir, files, err, (size_t)slotCount(e), maxSize(e))) {
        std::fprintf(stderr, "handset-sim: %s\n", err.c_str());
        return;
    }
    auto &slots = mediaOf(e).slots[store];
    int i = 1;
    for (auto &f : files)
        if (validName(f.name)) slots[i++] = Item{f.name, f.data, ""};
}

void loadPhotos(SimEngine &e) {
    std::string dir = SimEngine_profilePath(e, "photos");
    if (dir.empty()) return;
    std::vector<SimHostFile> files;
    std::string err;
    if (!SimTree_hostFiles(dir, files, err, kMaxPhotos, maxSize(e))) {
        std::fprintf(stderr, "handset-sim: %s\n", err.c_str());
        return;
    }
    // The camera names its photos without the ".jpg" the host adds.
    for (auto &f : files) {
        std::string n = f.name;
        if (n.size() > 4 && SimProfile_upper(n.substr(n.size() - 4)) == ".JPG") n.resize(n.size() - 4);
        if (validName(n)) {
            auto &photos = mediaOf(e).photos;
            photos[photos.empty() ? 1 : photos.rbegin()->first + 1] = Item{n, f.data, photoDate(f.date)};
        }
    }
}

} // namespace

bool SimSamMedia_slot(SimEngine &e, int store, int slot, std::string &name, std::string &data) {
    if (store != SIM_MEDIA_MELODY && store != SIM_MEDIA_PICTURE) return false;
    auto &slots = mediaOf(e).slots[store];
    auto it = slots.find(slot);
    if (it == slots.end()) return false;
    name = it->second.name;
    data = it->second.data;
    return true;
}

bool SimSamMedia_setSlot(SimEngine &e, int store, int slot, const std::string &name, const std::string &data,
                         bool locked) {
    if ((store != SIM_MEDIA_MELODY && store != SIM_MEDIA_PICTURE) || slot < 1 || slot > slotCount(e) ||
        !validName(name))
        return false;
    Item it{name, data, ""};
    it.locked = locked;
    mediaOf(e).slots[store][slot] = it;
    return true;
}

bool SimSamMedia_setPhoto(SimEngine &e, int number, const std::string &name, const std::string &data,
                          const std::string &date) {
    if (number < 1 || number > 999 || !validName(name) || date.find('"') != std::string::npos) return false;
    mediaOf(e).photos[number] = Item{name, data, date};
    return true;
}

void SimSamMedia_clear(SimEngine &e) {
    SamMedia &m = mediaOf(e);
    for (auto &s : m.slots) s.clear();
    m.photos.clear();
}

void SimSamMedia_register(SimEngine &e) {
    for (const auto &r : kStores) {
        const StoreRow *row = &r;
        e.addCommand(r.read, [row](SimEngine &en, const SimCmd &c) { return slotRead(en, c, *row); });
        e.addCommand(r.write, [row](SimEngine &en, const SimCmd &c) { return slotWrite(en, c, *row); });
    }
    e.addCommand("+UPLL", upll);
    e.addCommand("+UPLU", uplu);
    mediaOf(e);
    loadSlots(e, "media.melodies", SIM_MEDIA_MELODY);
    loadSlots(e, "media.pictures", SIM_MEDIA_PICTURE);
    loadPhotos(e);
}
