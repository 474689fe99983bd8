// The Siemens ST55 family of the simulated handset: its file commands (+QFSL,
// +QFRF, +QFWF, +QFDF; names as hexadecimal UCS-2) over the phone's file tree,
// and its phonebook entries of fourteen fields (+CPBR, +CPBW). Stands on simengine.
#pragma once
#include "sim/simfamily.h"

// Profile keys: fsroot (the tree), qf.maxpart (largest part of a +QFWF
// upload, 10240), pb.ranges 0 (a "+CPBR=i,j" range read is refused, as on
// phones that read one index at a time); the simulator sets qf.blocks to
// the 1 KiB blocks the phone has read of the file it sends (+QFRF).
extern const SimFamily SimFamily_st55;
