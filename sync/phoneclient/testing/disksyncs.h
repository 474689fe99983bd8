// The disk syncs a program makes, for tests and benchmarks that bound them:
// a program that asks for the count has the C library's fdatasync and fsync
// defined by this helper, which the database library's calls reach first.
// Stands on the system calls.
#pragma once

// fdatasync and fsync calls so far in this process.
long DiskSyncs_count();
// Calls fn with the file right after each sync of it returned (a power cut's
// stand-in keeps the file as the sync left it); a null fn: none.
void DiskSyncs_afterSync(void (*fn)(int fd));
