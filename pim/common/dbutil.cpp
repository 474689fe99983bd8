// Where the change-log database lives and how the sync side's database files
// are made, compacted and given their tables. Stands on the database layer and the log.
#include "pim/common/dbutil.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>

#include "base/qelsys.h"
#include "base/stdout.h"

namespace {

std::mutex g_dirLock;
std::string g_dirOverride;

bool fileExists(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Log lines show a path with blanks in double quotes, the way the paths were
// always written to the installer's attribute lists.
std::string shown(const std::string &path) { return path.find(' ') == std::string::npos ? path : "\"" + path + "\""; }

} // namespace

bool ReportDamagedDb(const QelDb &db) {
    if (!db.damaged()) return false;
    Stdout_printf("%s is damaged and cannot be used: delete it; the next synchronisation compares all items of "
                  "both sides again, and no contact or calendar entry is lost\n",
                  shown(db.file()).c_str());
    return true;
}

void SetExeDirOverride(const std::string &dir) {
    std::lock_guard<std::mutex> g(g_dirLock);
    g_dirOverride = dir;
    while (g_dirOverride.size() > 1 && g_dirOverride.back() == '/') g_dirOverride.pop_back();
}

std::string GetExeDir() {
    {
        std::lock_guard<std::mutex> g(g_dirLock);
        if (!g_dirOverride.empty()) return g_dirOverride;
    }
    // The base library's program folder, which hosts and test hosts may point elsewhere.
    char buf[PATH_MAX + 1];
    std::string dir;
    if (QelSys_exeDir(buf, sizeof buf) > 0) {
        dir = buf;
        while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    }
    return dir.empty() ? std::string(".") : dir;
}

std::string GetPlugDbPath() {
    std::string dir = GetExeDir();
    std::string folder = (dir == "/" ? "" : dir) + "/Database";
    if (!fileExists(folder)) mkdir(folder.c_str(), 0777); // a failure shows when the database cannot be made
    return folder + "/plug_db.qdb";
}

bool CreateDB(const std::string &path) {
    if (fileExists(path)) return true;
    QelDb db;
    // Writing the file's header makes it a database now, not on first use.
    bool ok = db.open(path, QELDB_CREATE) == ERR_OK && db.exec("PRAGMA user_version = 0") == ERR_OK;
    db.close();
    if (ok && fileExists(path)) {
        Stdout_printf("CreateDB : Create %s Success\n", shown(path).c_str());
        return true;
    }
    Stdout_printf("CreateDB : Create %s Failed\n", shown(path).c_str());
    return false;
}

int OpenLogDb(QelDb &db, const std::string &path, QelDbMode mode) {
    int rc = db.open(path, mode);
    if (rc != ERR_OK) return rc;
    // The mode stays with the file; while another connection has it open in
    // the old mode it stays as it is, and that connection's commits sync as before.
    db.exec("PRAGMA journal_mode=WAL");
    // A level the database refuses is no open: its commits would be taken
    // for what they are not.
    rc = db.exec("PRAGMA synchronous=NORMAL");
    if (rc != ERR_OK) {
        Stdout_printf("%s refuses its sync level: %s\n", shown(path).c_str(), db.lastError().c_str());
        db.close();
        return rc;
    }
    return ERR_OK;
}

bool CompactDB(const std::string &path) {
    if (!fileExists(path)) return true;
    Stdout_printf("VACUUM %s\n", shown(path).c_str());
    QelDb db;
    int rc = db.open(path, QELDB_READWRITE);
    if (rc == ERR_OK) rc = db.vacuum();
    if (rc == ERR_OK) {
        Stdout_printf("Pack OK!!!!\n");
        return true;
    }
    Stdout_printf("Pack Fail\n");
    return false;
}

bool OpenOrCreateTable(QelDb &db, std::string_view table, std::string_view createSql) {
    if (!db.isOpen()) return false;
    if (db.tableExists(table)) return true;
    std::string sql;
    std::string quoted = QelDb_quoteIdent(table);
    for (size_t i = 0; i < createSql.size(); ++i) {
        if (createSql[i] == '%' && i + 1 < createSql.size() && createSql[i + 1] == 's') {
            sql += quoted;
            ++i;
        } else {
            sql += createSql[i];
        }
    }
    // Another client sharing the file may have made it in the meantime: what
    // counts is that the table is there now.
    db.exec(sql);
    return db.tableExists(table);
}
