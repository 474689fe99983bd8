// What both builds of NokiaCore share (the real one over libgammu and the
// scripted one for tests): the connection block's life, the link table, file
// records and the refusing operation slots. Stands on nkcore.h and ItfMng.
#pragma once
#include "handsets/nokia/core/nkcore.h"

QEL_BEGIN_DECLS

enum { NKBLOCK_ITFMNG_SLOTS = 12 };

// The link types a configuration may name, as the block's link-type text.
enum NkLinkKind { NK_LINK_CABLE, NK_LINK_BTSERIAL, NK_LINK_IRDA, NK_LINK_WIDCOMM };
// The kind of a configured type (any case), or -81 for a type outside the four.
int NkBlock_linkKind(const char *type);
// "cable", "bluetooth", "irda" ("bluetooth" for both Bluetooth kinds).
const char *NkBlock_linkText(int kind);

// A zeroed block: every self word set, the interface manager made (12
// entries), ops and ops2 set, the link text copied. NULL when out of memory.
NkConnBlock *NkBlock_new(const NkPhoneOps *ops, const NkPhoneOps *ops2, const char *linkText);
void NkBlock_delete(NkConnBlock *block);

// The identity the registry chooses the plug-in by: {"Nokia", model, product code}.
void NkBlock_identity(const NkConnBlock *block, MsId *id);

// The log line and notice of a WIDCOMM link, which has no stack here; -9.
int NkBlock_widcommMissing(void);

QEL_END_DECLS
