// RawPhone: the phone book read and written over a raw AT session.
// Stands on the simulated handset and the raw host end of its link.
#include "sync/phoneclient/testing/rawphone.h"

// Stops the simulator so no other host holds the phone, then opens a fresh link. A failed ASSERT
// returns before fn runs. The echo-off answer goes unchecked, and stopping again afterwards leaves
// the phone free for the next session.
void RawPhone::session(const std::function<void(RawHost &)> &fn) {
    HandsetSim_stop(sim);
    RawHost h;
    h.fd = HandsetSim_startSocketPair(sim);
    ASSERT_GE(h.fd, 0);
    h.ask("ATE0");
    ASSERT_EQ(h.ask("AT+CSCS=\"" + cs + "\""), "OK\n");
    ASSERT_EQ(h.ask("AT+CPBS=\"" + mem + "\""), "OK\n");
    fn(h);
    close(h.fd);
    HandsetSim_stop(sim);
}

std::vector<std::string> RawPhone::entries() {
    std::vector<std::string> out;
    session([&](RawHost &h) {
        // One read covers slots 1 to size. Only lines starting with "+CPBR:" are kept, and a final
        // result, a +CME error or the timeout marker ends the loop.
        h.put("AT+CPBR=1," + std::to_string(size) + "\r");
        for (;;) {
            std::string l = h.line();
            if (l == "OK" || l == "ERROR" || l == "<timeout>" || l.rfind("+CME", 0) == 0) break;
            if (l.rfind("+CPBR:", 0) == 0) out.push_back(l);
        }
    });
    return out;
}

std::vector<RawPhone::Entry> RawPhone::book(bool typed) {
    std::vector<Entry> out;
    for (const std::string &l : entries()) {
        std::vector<std::string> f = fields(l);
        Entry e;
        e.name = RawPhone_unquote(f.at(3));
        if (!RawPhone_unquote(f.at(1)).empty()) e.numbers.push_back(RawPhone_unquote(f.at(1)));
        if (typed) {
            // With 14 fields, numbers come from fields 1, 4, 6, 8 and 10 and the mail from field
            // 12; empty ones are skipped.
            for (size_t i = 4; i + 1 < f.size() && i < 12; i += 2)
                if (!RawPhone_unquote(f[i]).empty()) e.numbers.push_back(RawPhone_unquote(f[i]));
            if (f.size() > 12) e.mail = RawPhone_unquote(f[12]);
        }
        out.push_back(e);
    }
    return out;
}

void RawPhone::write(const std::vector<std::pair<int, std::string>> &entries) {
    session([&](RawHost &h) {
        for (const auto &e : entries) {
            // An empty body sends "AT+CPBW=3" for slot 3, which clears it. EXPECT lets the later
            // entries still be written.
            std::string cmd = "AT+CPBW=" + std::to_string(e.first) + (e.second.empty() ? "" : "," + e.second);
            EXPECT_NE(h.ask(cmd).find("OK"), std::string::npos) << cmd;
        }
    });
}

std::string RawPhone::received() {
    std::string buf(1 << 20, '\0');
    HandsetSim_received(sim, buf.data(), static_cast<int>(buf.size()));
    // The buffer starts zeroed, so c_str() keeps only the text before the first NUL.
    return buf.c_str();
}

std::string RawPhone::entry(const std::string &number, const std::string &name) {
    // Type 145 is used for a number starting with '+', else 129, so ("+49171", "Jane") gives
    // "+49171",145,"Jane" with the quotes.
    return "\"" + number + "\"," + (number[0] == '+' ? "145" : "129") + ",\"" + name + "\"";
}

std::string RawPhone_unquote(const std::string &f) {
    return f.size() >= 2 && f.front() == '"' && f.back() == '"' ? f.substr(1, f.size() - 2) : f;
}
