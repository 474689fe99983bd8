// The simulated Nokia phones: no AT commands, but the storage libgammu's dummy
// driver keeps a phone in (files, phonebook cards, messages), one folder a phone. Stands on simfamily and the standard library.
#include "sim/families/nokia/simnokia.h"

#include <filesystem>
#include <fstream>
#include <system_error>

namespace fs = std::filesystem;

namespace {

const SimNokiaProfile kProfiles[] = {
    {"nokia-7210", "7210", "NHL-4", "", "nokia-7210-phone"},
    {"nokia-6510", "6510", "NPM-9", "NOFILESYSTEM", "nokia-7210-phone"},
    {"nokia-3310", "3310", "NHM-5", "", "nokia-7210-phone"},
};

// The dummy phones answer no AT command: the kind adds no tables.
const SimFamilyKind kKinds[] = {{"nokia-dummy", {}}};

} // namespace

const SimFamily SimFamily_nokia = {"nokia", kKinds, 1};

const SimNokiaProfile *SimNokia_profile(const std::string &name) {
    for (const SimNokiaProfile &p : kProfiles)
        if (name == p.name) return &p;
    return nullptr;
}

bool SimNokia_prepare(const std::string &profile, const std::string &dir, std::string &rc, std::string &err) {
    const SimNokiaProfile *p = SimNokia_profile(profile);
    if (!p) {
        err = "no Nokia profile " + profile;
        return false;
    }
    std::error_code ec;
    fs::path root = fs::absolute(dir, ec);
    fs::path phone = root / "phone";
    fs::remove_all(phone, ec);
    fs::create_directories(root, ec);
    fs::copy(fs::path(HANDSETSIM_DATA_DIR) / p->data, phone, fs::copy_options::recursive, ec);
    if (ec) {
        err = "cannot copy the phone into " + phone.string() + ": " + ec.message();
        return false;
    }
    rc = (root / "gammurc").string();
    std::ofstream f(rc);
    f << "[gammu]\ndevice = " << phone.string() << "\nconnection = none\nmodel = dummy\n";
    if (p->features[0]) f << "features = " << p->features << "\n";
    f.close();
    if (!f) {
        err = "cannot write " + rc;
        return false;
    }
    return true;
}
