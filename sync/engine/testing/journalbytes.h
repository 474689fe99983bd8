// The step journal's file as bytes, for tests that damage it from outside:
// where its records begin, and a whole record no run writes (one body of
// 64 MiB holding 6.7 million empty map changes). Stands on the CRC-32.
#pragma once
#include <string>
#include <vector>

// The offsets of the records framed one after the other from the start, up
// to the first whose length is 0 or runs past the end.
std::vector<long long> JournalBytes_records(const std::string &bytes);
// A record framed whole, with a right CRC, that holds more map changes than
// a step can.
std::string JournalBytes_oversized();
