// One Nokia plug-in: its five entry points over the description chosen at
// build time (NKPLUG_VARIANT, an NkPlugVariant). Stands on the plug-in kit and the Nokia descriptions.
#include "handsets/nokia/nkplugs.h"

#ifndef NKPLUG_VARIANT
#define NKPLUG_VARIANT 0
#endif

PLUGKIT_ENTRY_POINTS(NkPlugs_desc(NKPLUG_VARIANT))
