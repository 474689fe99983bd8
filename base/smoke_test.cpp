#include <gtest/gtest.h>

#include "base/qelerr.h"
#include "base/qelobj.h"
#include "base/strbuf.h"

// The build links and the shared library answers: the quickest sign of life.
TEST(Smoke, BaseLibraryAnswers) {
    StrBuf *sb = StrBuf_new(4);
    StrBuf_appendChars(sb, "hello ");
    StrBuf_appendInt(sb, 42);
    EXPECT_STREQ(StrBuf_buf(sb), "hello 42");
    StrBuf_delete(sb);
    EXPECT_EQ(NetUtil_isFaultErr(ERR_TIMEOUT), 1);
}
