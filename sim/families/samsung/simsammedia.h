// The Samsung AT-family media stores of the simulated handset: melody and
// picture slots (+MELR, +MELW, +IMGR, +IMGW) and camera photos (+UPLL, +UPLU). Stands on simengine and simsamfs.
#pragma once
#include <string>

#include "sim/simengine.h"

// Adds the media commands to the engine's table and fills the stores from the
// folders the profile names (media.melodies, media.pictures: one file per
// slot from slot 1 on, in name order; photos: the camera's pictures).
// Phone variants the profile chooses: media.empty = ok (an empty slot
// answers a plain OK), media.errline = 1 (one more line after a refused
// slot), media.colon = tight (no blank after an answer's colon),
// media.slotline = named (an upload's slot line after the command's name),
// photo.header = short | long | data, photo.block; faults, each for the next
// n times: media.badcrc, photo.badblock, media.refuse (an upload refused
// once its content is in).
void SimSamMedia_register(SimEngine &e);

// Slot stores: 1 melodies, 2 pictures.
enum { SIM_MEDIA_MELODY = 1, SIM_MEDIA_PICTURE = 2 };
// Fills a slot; a locked one holds an item the phone will not read out
// (+CME ERROR: 21). false for a slot out of range or a name the phone
// cannot keep.
bool SimSamMedia_setSlot(SimEngine &e, int store, int slot, const std::string &name, const std::string &data,
                         bool locked = false);
// A camera photo under the number the camera gave it (numbers may leave
// gaps), its name without ".jpg" and its date as the camera lists it.
bool SimSamMedia_setPhoto(SimEngine &e, int number, const std::string &name, const std::string &data,
                          const std::string &date);
// Empties the slots and the camera.
void SimSamMedia_clear(SimEngine &e);
// The name and content of a slot; false when the slot is empty.
bool SimSamMedia_slot(SimEngine &e, int store, int slot, std::string &name, std::string &data);
