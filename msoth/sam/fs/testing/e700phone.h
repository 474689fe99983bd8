// E700Phone: a scripted E700-family phone behind the fake link for tests and
// benchmarks: the Samsung file commands with their "##>" handshake, the
// phonebook commands of the SIM and phone stores, and a few plain commands.
// Stands on FakeSock and CRC-32.
#pragma once
#include <stdint.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/testing/fakesock.h"

struct E700Entry {
    std::string number[5]; // mobile, home, work, fax, other (SIM: number[4])
    int type[5] = {129, 129, 129, 129, 129};
    std::string name, email, note;
};

class E700Phone {
public:
    explicit E700Phone(FakeSock *fs);
    ~E700Phone();

    // File system: canonical paths ("/Sounds/My sounds").
    void addDir(const std::string &path);
    void addFile(const std::string &path, const std::string &content, const std::string &date = "2004-05-12 10:00:00");
    bool hasFile(const std::string &path) const { return files.count(path) != 0; }
    std::string file(const std::string &path) const;

    std::string model = "SGH-E700";
    int blockSize = 512; // download block size
    bool badCrc = false; // announce a wrong CRC for downloads
    std::string cwd = "/";
    std::map<std::string, std::string> files;
    std::map<std::string, std::string> dates;
    std::set<std::string> dirs;

    // Phonebook stores: "SM" and "ME", index -> entry.
    std::map<std::string, std::map<int, E700Entry>> books;
    std::map<std::string, int> bookSize = {{"SM", 250}, {"ME", 500}};
    std::string charsets = "(\"GSM\",\"UCS2\",\"UTF-8\")";
    std::string charset = "GSM";
    std::string store = "SM";
    int maxName = 14, maxNum = 40;
    bool withNote = false; // E800: a note after the e-mail

    // Every command line received (without "AT" and CR), in order.
    std::vector<std::string> commands;
    // Extra replies for exact command texts (the reply body before "OK").
    std::map<std::string, std::string> replies;

private:
    enum Mode { CMD, LIST, DOWN, UP };
    FakeSock *fs;
    Mode mode = CMD;
    std::string in;
    // listing
    std::string listPath;
    std::vector<std::string> entries;
    size_t entryAt = 0;
    bool dirPhase = false;
    // download
    std::string down;
    size_t downAt = 0;
    int downBlock = 0;
    // upload
    std::string upName, upData;
    size_t upLen = 0;
    uint32_t upCrc = 0;
    size_t upSinceReply = 0;

    static void onSend(FakeSock *fs, const uint8_t *data, int n, void *ctx);
    void take(const uint8_t *data, int n);
    void command(const std::string &line);
    void send(const std::string &text);
    void nextEntry();
    void nextBlock();
    std::string entryLine(int index, const E700Entry &e) const;
    void pbCommand(const std::string &cmd);
};
