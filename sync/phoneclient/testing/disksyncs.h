// The disk syncs a program makes, for tests and benchmarks that bound them:
// a program that asks for the count has the C library's fdatasync and fsync
// defined by this helper, which the database library's calls reach first.
// Stands on the system calls.
#pragma once

// fdatasync and fsync calls so far in this process.
long DiskSyncs_count();
