// The six Nokia plug-ins as plug-in kit descriptions: model tables, which of
// the block's interface records each fills and hands out, and their life on
// NokiaCore's connection block. Stands on the plug-in kit and the Nokia interfaces.
#pragma once
#include "msoth/kit/plugkit.h"

enum NkPlugVariant {
    NKPLUG_6230 = 0,
    NKPLUG_7600 = 1,
    NKPLUG_6510 = 2,
    NKPLUG_7110 = 3,
    NKPLUG_9110 = 4,
    NKPLUG_6110 = 5,
    NKPLUG_COUNT = 6
};

// The description of one plug-in (variant NKPLUG_*).
const PlugKitDesc *NkPlugs_desc(int variant);
