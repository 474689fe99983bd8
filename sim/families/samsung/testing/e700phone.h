// E700Phone: the simulated E700-family phone (the sim's Samsung family, kind
// samsung-b) behind the fake link, for unit tests and benchmarks: each byte the
// host sends runs through the sim's engine at once, on the caller's thread.
// Stands on the sim's engine and Samsung modules and FakeSock.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "platform/testing/fakesock.h"
#include "sim/simengine.h"

struct E700Entry {
    std::string number[5]; // mobile, home, work, fax, other (SIM: number[4])
    int type[5] = {129, 129, 129, 129, 129};
    std::string name, email, note; // name as the phone sends it in its current character set
};

class E700Phone : SimOutput {
public:
    explicit E700Phone(FakeSock *fs);
    ~E700Phone() override;

    // File system: canonical paths ("/Sounds/My sounds").
    void addDir(const std::string &path);
    void addFile(const std::string &path, const std::string &content, const std::string &date = "2004-05-12 10:00:00");
    bool hasFile(const std::string &path);
    std::string file(const std::string &path);
    void clearFiles();

    // Settings, handed to the phone before each command line.
    std::string model = "SGH-E700";
    bool badCrc = false; // announce a wrong CRC for downloads
    std::string charsets = "(\"GSM\",\"UCS2\",\"UTF-8\")";
    int maxName = 14, maxNum = 40;
    bool withNote = false; // E800: a note after the e-mail
    // The character set the host chose last.
    std::string charset = "GSM";

    // Phonebook stores "SM" and "ME": a copy, and single entries.
    std::map<int, E700Entry> book(const std::string &mem);
    void setEntry(const std::string &mem, int index, const E700Entry &e);
    void clearBooks();

    // Every command line received (without "AT" and CR), in order.
    std::vector<std::string> commands;

    SimEngine engine;

private:
    FakeSock *fs;
    size_t seen = 0; // engine.received lines already copied to commands

    static void onSend(FakeSock *fs, const uint8_t *data, int n, void *ctx);
    void settingsIn();
    void write(const std::string &bytes) override;
    void pause(int) override {}
    void hangup() override {}
};
