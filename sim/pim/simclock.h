// The simulated PIM servers' wall clock: the local date and time as the
// automation date (days since 1899-12-30, the time of day as fraction).
// Stands on the C library's clock and local time.
#pragma once

double PimSim_localNow();
