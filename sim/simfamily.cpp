// Which command tables a simulated handset answers: the standard ones, and
// those of the protocol families its profile names (key family). Stands on simengine.
#include "sim/simfamily.h"

#include "sim/simcommands.h"
#include "sim/simpb.h"
#include "sim/simsms.h"

// simfamilies.inc is written by the build: SIM_FAMILY(<folder>) for each
// folder of sim/families.
#define SIM_FAMILY(n) extern const SimFamily SimFamily_##n;
#include "simfamilies.inc"
#undef SIM_FAMILY

namespace {

const SimFamily *const kFamilies[] = {
#define SIM_FAMILY(n) &SimFamily_##n,
#include "simfamilies.inc"
#undef SIM_FAMILY
    nullptr,
};

} // namespace

const SimFamilyKind *SimFamily_find(const std::string &kind) {
    for (const SimFamily *f : kFamilies)
        for (int i = 0; f && i < f->count; i++)
            if (kind == f->kinds[i].name) return &f->kinds[i];
    return nullptr;
}

namespace {

std::vector<std::string> familyNames(const SimEngine &e) {
    std::vector<std::string> names;
    const std::string family = e.profile.get("family");
    for (size_t start = 0; start < family.size();) {
        size_t end = family.find(';', start);
        if (end == std::string::npos) end = family.size();
        if (end > start) names.push_back(family.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

} // namespace

std::vector<const SimFamilyHost *> SimFamily_hosts(const SimEngine &e) {
    std::vector<const SimFamilyHost *> hosts;
    std::vector<std::string> names = familyNames(e);
    for (auto it = names.rbegin(); it != names.rend(); ++it)
        if (const SimFamilyKind *k = SimFamily_find(*it); k && k->host) hosts.push_back(k->host);
    return hosts;
}

bool SimFamily_register(SimEngine &e) {
    // Family tables go in after the standard ones, so a family may answer a
    // standard command in its own way.
    SimCommands_register(e);
    SimPb_register(e);
    SimSms_register(e);
    bool known = true;
    for (const std::string &name : familyNames(e)) {
        const SimFamilyKind *k = SimFamily_find(name);
        if (!k) {
            known = false;
            continue;
        }
        for (auto fn : k->add)
            if (fn) fn(e);
    }
    return known;
}
