// The Samsung family of the simulated handset: the AT-command phones' media
// slots (kind samsung-a) and the E700 family's file system and phone store (kind samsung-b). Stands on simfamily.
#pragma once
#include "sim/simfamily.h"

extern const SimFamily SimFamily_samsung;
