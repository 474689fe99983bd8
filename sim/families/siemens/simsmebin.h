// The simulated Siemens phone's numbered binary objects ("^SBNR", "^SBNW"):
// logos, melodies, calendar entries and the phonebook, whose cards are also
// the files telecom/pb/<index>.vcf of the OBEX tree. Stands on simengine and simobex.
#pragma once
#include <string>

#include "sim/families/obex/simobex.h"
#include "sim/simengine.h"

// Registers "^SBNR" and "^SBNW". Profile keys: sbnr-empty = cme makes an empty
// object answer +CME ERROR: 100 instead of a bare OK; vcf-namelen and
// vcf-numberlen: the characters of a name and digits of a number the phone keeps
// of a card; sbn.<type>.<index>: a file of the phone's tree the object starts with.
void SimSmeBin_register(SimEngine &e);
// Requests in telecom/pb the phonebook answers itself (the generated info.log,
// a card put under the last index filed as a new entry): true with the answer.
bool SimSmeBin_phonebookObex(SimObex &o, const SimObexRequest &r, SimObexAnswer &a);
// A card by index ("" when the slot is empty), and storing one ("" deletes).
std::string SimSmeBin_card(SimEngine &e, int index);
void SimSmeBin_setCard(SimEngine &e, int index, const std::string &card);
