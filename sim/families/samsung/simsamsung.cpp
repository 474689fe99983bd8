// The Samsung family of the simulated handset: the AT-command phones' media
// slots (kind samsung-a) and the E700 family's file system and phone store (kind samsung-b). Stands on simfamily.
#include "sim/families/samsung/simsamsung.h"

#include "sim/families/samsung/simsamfs.h"
#include "sim/simtree.h"
#include "sim/families/samsung/simsammedia.h"
#include "sim/families/samsung/simsampb.h"

namespace {

const SimFamilyHost kMediaHost = {nullptr, nullptr, nullptr, nullptr, SimSamMedia_slot, nullptr, nullptr};
const SimFamilyHost kFsHost = {nullptr, SimTree_load, SimTree_readFile, SimTree_writeFile, nullptr, nullptr, nullptr};

const SimFamilyKind kKinds[] = {
    {"samsung-a", {SimSamMedia_register}, &kMediaHost},
    {"samsung-b", {SimSamFs_register, SimSamPb_register}, &kFsHost},
};

} // namespace

const SimFamily SimFamily_samsung = {"samsung", kKinds, (int)(sizeof kKinds / sizeof kKinds[0])};
