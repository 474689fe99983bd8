// The step journal's reads and writes as tests see them: programs linked with
// this helper have the journal's pread and pwrite wrapped at link time (the
// shipped library calls the system alone), so that a test may count them,
// fail a read as a disk would, or act right after a write. Stands on the
// linker's symbol wrapping and /proc's names of open files.
#pragma once

// Fails the nth read of the journal from now on with EIO (1 the next one,
// 0 every one, -1 none).
void JournalIo_failRead(long nth);
// Calls fn right after the nth write to the journal from now on returned
// (1 the next one; -1 or a null fn: none).
void JournalIo_afterWrite(long nth, void (*fn)());
// Reads and writes of the journal so far (files whose name ends in "-steps").
long JournalIo_reads();
long JournalIo_writes();
