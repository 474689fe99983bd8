// Tests of the simulated ST55's own commands, byte for byte as a host sees
// them: the "+QF" file commands with hexadecimal UCS-2 names and the
// fourteen-field phonebook entries.
#include "sim/families/st55/simst55.h"

#include <gtest/gtest.h>

#include <string>

#include "sim/simtree.h"
#include "sim/testphone.h"

namespace {

struct St55Phone : ::testing::Test {
    TestPhone phone{TestPhone_profile("siemens-st55")};
    std::string send(const std::string &s) { return phone.send(s); }
};

// "/ml/ri" and the other names as the phone writes them.
const std::string kRi = "002F006D006C002F00720069";
const std::string kKlingel = "004B006C0069006E00670065006C002E006D006D0066";

} // namespace

TEST_F(St55Phone, ListsAFolderWithHexNamesTypesSizesAndDates) {
    ASSERT_TRUE(SimTree_setDate(phone.e, "/ml/ri/Klingel.mmf", "2005-06-20 09:30:07"));
    std::string out = send("AT+QFSL=\"" + kRi + "\",0\r");
    EXPECT_NE(out.find("+QFSL: \"" + kKlingel + "\",0,0,21,0,\"05/06/20,09:30:07\",0,0\r\n"), std::string::npos) << out;
    EXPECT_EQ(out.substr(out.size() - 6), "\r\nOK\r\n");
    out = send("AT+QFSL=\"002F006D006C\",0\r"); // "/ml": three folders
    EXPECT_NE(out.find("\"00630069\",1,0,0,0,"), std::string::npos) << out;

    struct Case {
        const char *args;
        const char *answer;
    } cases[] = {
        {"\"002F0078\",0", "\r\n+CME ERROR: 22\r\n"}, // no such folder
        {"\"002F006\",0", "\r\nERROR\r\n"},           // odd hex
        {"\"zz\",0", "\r\nERROR\r\n"},
        {"\"002F\"", "\r\nERROR\r\n"}, // the 0 is missing
        {"002F,0", "\r\nERROR\r\n"},   // unquoted
    };
    for (const Case &c : cases) EXPECT_EQ(send(std::string("AT+QFSL=") + c.args + "\r"), c.answer) << c.args;
}

TEST_F(St55Phone, AFileGoesOutAsExactlyItsBytesAndComesInPartByPart) {
    std::string data("a\r\nOK\r\n\0b", 10);
    ASSERT_TRUE(SimTree_writeFile(phone.e, "/ml/ri/x.mmf", data));
    const std::string name = "0078002E006D006D0066";
    EXPECT_EQ(send("AT+QFRF=\"" + kRi + "\",0,\"" + name + "\",1\r"),
              "\r\n+QFRF: \"" + name + "\",10,0,0\r\n" + data + "\r\n\r\nOK\r\n");
    EXPECT_EQ(send("AT+QFRF=\"" + kRi + "\",0,\"0079\",1\r"), "\r\n+CME ERROR: 22\r\n");

    // Two parts of a new file; the file appears with the last one.
    const std::string cmd = "AT+QFWF=\"" + kRi + "\",0,\"0079\",2,";
    EXPECT_EQ(send(cmd + "3,1,0\r"), "\r\n>\r\n");
    EXPECT_EQ(send("abc\r\n"), "\r\nOK\r\n");
    std::string got;
    EXPECT_FALSE(SimTree_readFile(phone.e, "/ml/ri/y", got));
    EXPECT_EQ(send(cmd + "2,1,1\r"), "\r\n>\r\n");
    EXPECT_EQ(send("de\r\n"), "\r\nOK\r\n");
    ASSERT_TRUE(SimTree_readFile(phone.e, "/ml/ri/y", got));
    EXPECT_EQ(got, "abcde");

    struct Case {
        std::string line, answer;
    } refused[] = {
        {cmd + "2,1,1\r", "\r\n+CME ERROR: 3\r\n"},     // part 1 without a part 0 before it
        {cmd + "10241,1,0\r", "\r\n+CME ERROR: 24\r\n"}, // a part beyond the phone's 10240 bytes
        {cmd + "2,1,2\r", "\r\nERROR\r\n"},              // a part number beyond the count
        {cmd + "2,0,0\r", "\r\nERROR\r\n"},
    };
    for (const Case &c : refused) EXPECT_EQ(send(c.line), c.answer) << c.line;
    // A part not ended by CR LF is refused and the phone is back at commands.
    EXPECT_EQ(send(cmd + "2,1,0\r"), "\r\n>\r\n");
    EXPECT_EQ(send("xyZZ"), "\r\nERROR\r\n");
    EXPECT_EQ(send("AT\r"), "\r\nOK\r\n");

    EXPECT_EQ(send("AT+QFDF=\"" + kRi + "\",0,\"0079\",1\r"), "\r\nOK\r\n");
    EXPECT_FALSE(SimTree_readFile(phone.e, "/ml/ri/y", got));
    EXPECT_EQ(send("AT+QFDF=\"" + kRi + "\",0,\"0079\",1\r"), "\r\n+CME ERROR: 22\r\n");
}

TEST_F(St55Phone, PhonebookEntriesHaveFourteenFieldsAndKeepThePhonesOwn) {
    send("AT+CPBS=\"ME\"\r");
    // The name in the GSM set the phone starts in: "ü" is its code 0x7E.
    EXPECT_EQ(send("AT+CPBR=4\r"),
              "\r\n+CPBR: 4,\"0301111\",129,\"J~rgen M~ller\",\"+49302222\",145,\"+491703333\",145,\"0304444\",129,0,"
              "\"\",\"\",\"juergen@example.com\"\r\n\r\nOK\r\n");
    EXPECT_EQ(send("AT+CPBW=9,\"030\",129,\"Neu\",\"\",129,\"\",129,\"\",129,5,\"t1\",\"t2\",\"n@x.de\"\r"),
              "\r\nOK\r\n");
    EXPECT_EQ(send("AT+CPBR=9\r"),
              "\r\n+CPBR: 9,\"030\",129,\"Neu\",\"\",129,\"\",129,\"\",129,5,\"t1\",\"t2\",\"n@x.de\"\r\n\r\nOK\r\n");
    // A range lists every entry in it; a phone set to refuse ranges says ERROR.
    std::string range = send("AT+CPBR=1,20\r");
    EXPECT_NE(range.find("+CPBR: 1,"), std::string::npos);
    EXPECT_NE(range.find("+CPBR: 17,"), std::string::npos);
    phone.e.profile.values["pb.ranges"] = "0";
    EXPECT_EQ(send("AT+CPBR=1,20\r"), "\r\nERROR\r\n");
    EXPECT_EQ(send("AT+CPBW=9\r"), "\r\nOK\r\n");
    EXPECT_EQ(send("AT+CPBR=9\r"), "\r\nOK\r\n");
    EXPECT_EQ(send("AT+CPBW=9,\"0\"30\",129,\"N\",\"\",129,\"\",129,\"\",129,5,\"\",\"\",\"\"\r"), "\r\nERROR\r\n");
}
