// Long listing lines: the date column for this year and others, directories
// and dates the phone could not give.
#include "ftpd/ftpcmd.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(ListLine, DateColumnAndKind) {
    struct Case {
        int type;
        uint32_t size;
        MsFldDate date;
        bool slash;
        const char *line;
    } cases[] = {
        {MSFLD_FILE, 1234, {2024, 3, 3, 9, 5, 0, 0}, false, "-rw-rw-rw-   1 user     group        1234 Mar  3 09:05 f"},
        {MSFLD_FILE, 7, {2003, 3, 3, 9, 5, 0, 0}, false, "-rw-rw-rw-   1 user     group           7 Mar  3  2003 f"},
        {MSFLD_DIR, 0, {2024, 12, 31, 23, 59, 0, 0}, true, "drw-rw-rw-   1 user     group           0 Dec 31 23:59 f/"},
        {MSFLD_DIR, 0, {2024, 1, 2, 0, 0, 0, 0}, false, "drw-rw-rw-   1 user     group           0 Jan  2 00:00 f"},
        // No date from the phone; months outside 1-12 never index past the names.
        {MSFLD_FILE, 1, {0, 0, 0, 0, 0, 0, 0}, false, "-rw-rw-rw-   1 user     group           1 Jan  1  2000 f"},
        {MSFLD_FILE, 1, {2001, 13, 5, 0, 0, 0, 0}, false, "-rw-rw-rw-   1 user     group           1 Jan  5  2001 f"},
    };
    for (const Case &c : cases) {
        MsFldItem item{};
        item.type = c.type;
        item.size = c.size;
        item.modified = c.date;
        EXPECT_EQ(FtpCmd_listLine(item, "f", c.slash, 2024), c.line);
    }
}

} // namespace
