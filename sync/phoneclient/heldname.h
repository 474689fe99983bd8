// HeldName: the name fields the phone-side client wrote to a store that keeps
// a name as one text, given name first, for as long as the phone holds that
// text. Stands on the vCard name record and the card items.
#pragma once
#include <string>

// The N value of a card as it stands there ("" for a card without one).
std::string HeldName_of(const std::string &card);

// The N value sent, when the card the store gave back (held) keeps it as a
// store that holds one text does: given name first, as a phone shows a name
// ("Paul Schmidt" for "Schmidt;Paul"), whole or cut to the store's length,
// and reads that text back as a family name alone. "" when the store gave
// back the fields it was sent, or a text that is not theirs so joined (its
// character set lacked a letter, say): the store's own reading stands then.
std::string HeldName_wrote(const std::string &sent, const std::string &held);

// The card with the N value wrote in place of its own; the card as it is
// when it cannot be written so.
std::string HeldName_show(const std::string &card, const std::string &wrote);
