// Which command tables a simulated handset answers: the standard ones, and
// those of the maker's family that the profile names (key family). Stands on the command modules.
#include "sim/simfamily.h"

#include "sim/simcommands.h"
#include "sim/simpb.h"
#include "sim/simsamfs.h"
#include "sim/simsammedia.h"
#include "sim/simsampb.h"
#include "sim/simsms.h"

namespace {

// Family tables go in after the standard ones, so a family may answer a
// standard command in its own way.
struct FamilyRow {
    const char *family;
    void (*add[3])(SimEngine &);
};
const FamilyRow kFamilies[] = {
    {"samsung-a", {SimSamMedia_register, nullptr, nullptr}},
    {"samsung-b", {SimSamFs_register, SimSamPb_register, nullptr}},
};

} // namespace

bool SimFamily_register(SimEngine &e) {
    SimCommands_register(e);
    SimPb_register(e);
    SimSms_register(e);
    const std::string &family = e.profile.get("family");
    if (family.empty()) return true;
    for (const auto &row : kFamilies)
        if (family == row.family) {
            for (auto fn : row.add)
                if (fn) fn(e);
            return true;
        }
    return false;
}
