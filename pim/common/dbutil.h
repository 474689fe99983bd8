// Where the change-log database lives and how the sync side's database files
// are made, compacted and given their tables. Stands on the database layer and the log.
#pragma once
#include <string>
#include <string_view>

#include "platform/db/qeldb.h"

// The folder of the host program's executable, without a trailing '/'; "."
// when it cannot be told.
std::string GetExeDir();
// Makes GetExeDir answer dir instead (an empty text restores the executable's
// folder). For hosts that keep their data elsewhere, and for tests.
void SetExeDirOverride(const std::string &dir);

// GetExeDir() + "/Database/plug_db.qdb"; the "Database" folder is made on the way.
std::string GetPlugDbPath();

// True when the file exists afterwards: it was there already (nothing is
// logged) or an empty database was made at that path.
bool CreateDB(const std::string &path);

// Opens the change-log database the connectors and the phone-side client
// share (GetPlugDbPath): its commits go to a log beside it (WAL) and survive
// the host being killed as soon as they return; they reach the disk when the
// connection's commits are synced (QelDb::syncCommits: a client does so
// before it hands out an anchor, which the engine then stores) or at the
// log's next checkpoint. A change logged ahead of a write to a store need
// not reach the disk first: the engine's record of what it was sending,
// synced before it went out, finds where it landed after a power cut.
// Fails, the database closed, when the sync level is refused.
int OpenLogDb(QelDb &db, const std::string &path, QelDbMode mode);

// True when the file is missing (nothing to do) or was compacted in place.
// A file another client holds busy past the busy time-out stays as it was.
bool CompactDB(const std::string &path);

// After a failed operation: when the database file showed itself damaged,
// a line says what to do (delete it: the sync side's files hold only change
// logs and pairings, and the next run compares all items again). True then.
bool ReportDamagedDb(const QelDb &db);

// True when the table exists afterwards: it was there, or createSql made it.
// Every "%s" in createSql stands for the table name, quoted as an identifier.
// A failed creation (a read-only file, a bad statement) gives false.
bool OpenOrCreateTable(QelDb &db, std::string_view table, std::string_view createSql);
