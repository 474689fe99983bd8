// RawPhone: a test's own AT session with the simulated handset's phone book
// while no host holds the phone, written without any of our client code.
// Stands on the simulated handset and the raw host end of its link.
#pragma once
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "sim/handsetsim.h"
#include "sim/testrawhost.h"

struct RawPhone {
    HandsetSim *sim;
    std::string cs;  // the character set the session's names are in
    std::string mem; // the phone book memory
    int size;        // its slots

    // Runs fn over a fresh link: echo off, the character set and the memory chosen.
    void session(const std::function<void(RawHost &)> &fn);
    // The "+CPBR:" lines of every slot, as the phone sends them.
    std::vector<std::string> entries();
    // Every entry's name (as the session's character set has it), its
    // numbers that are not empty, and, where typed, the four more typed
    // numbers and the e-mail address after the name.
    struct Entry {
        std::string name;
        std::vector<std::string> numbers;
        std::string mail;
    };
    std::vector<Entry> book(bool typed);
    // AT+CPBW=<slot>[,<body>] for each entry (an empty body clears the slot); each must answer OK.
    void write(const std::vector<std::pair<int, std::string>> &entries);
    // Every command line the phone received since it was last cleared.
    std::string received();

    // The body AT+CPBW takes after the slot for a number and a name as the session writes it.
    static std::string entry(const std::string &number, const std::string &name);
};

// A reply field without its surrounding quotes.
std::string RawPhone_unquote(const std::string &field);
