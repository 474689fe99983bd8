// The Samsung AT-family media stores of the simulated handset: melody and
// picture slots (+MELR, +MELW, +IMGR, +IMGW) and camera photos (+UPLL, +UPLU). Stands on simengine and simsamfs.
#pragma once
#include <string>

#include "sim/simengine.h"

// Adds the media commands to the engine's table and fills the stores from the
// folders the profile names (media.melodies, media.pictures: one file per
// slot from slot 1 on, in name order; photos: the camera's pictures).
void SimSamMedia_register(SimEngine &e);

// Slot stores: 1 melodies, 2 pictures.
enum { SIM_MEDIA_MELODY = 1, SIM_MEDIA_PICTURE = 2 };
// The name and content of a slot; false when the slot is empty.
bool SimSamMedia_slot(SimEngine &e, int store, int slot, std::string &name, std::string &data);
