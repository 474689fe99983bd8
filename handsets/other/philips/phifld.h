// The Philips OBEX folder: the OBEX folder terminal with the phone's flat
// store behind the "ROZA" target, and the Philips855 phonebook's departures
// from the IrMC store. Stands on ObxFldTe, McVcf and the Philips switch.
#pragma once
#include <string>

#include "base/itfmng.h"
#include "base/qelobj.h"
#include "msoth/mcvcf.h"
#include "msoth/obex/obxfldte.h"

QEL_BEGIN_DECLS

// The folder over sock (the Philips switch): the CONNECT carries the Target
// "ROZA" with its zero byte; listings are empty and cd succeeds without a
// request, since the phone keeps its files by name alone. NULL when out of
// memory or the manager is full.
ObxFldTe *PhiFld_new(ItfMng *itfMng, Sock *sock);

// Philips855's phonebook: the field list the phone means, its own card
// (LUID "0") left out of listings, and TEL lines without the PREF word.
extern const McVcfQuirks PhiVcf_philips855;

QEL_END_DECLS

// The parameter word PREF removed from every TEL line of a vCard; the rest of
// each line, its value above all, stays as it was.
void PhiVcf_dropTelPref(std::string &card);
