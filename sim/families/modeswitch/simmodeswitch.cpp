// The simulated phone's switch from AT commands to OBEX on the same line and
// back: one table of the brands' switch commands, their replies and their way
// back to AT; the OBEX bytes go to the phone's OBEX server. Stands on simengine and simobex.
#include "sim/families/modeswitch/simmodeswitch.h"

#include <memory>
#include <set>
#include <string>

#include "sim/families/obex/simobex.h"

const SimSwitchRow SimModeSwitch_rows[] = {
    // Siemens: the modes a phone with ^SQWE offers; mode 0 is plain AT,
    // mode 3 is OBEX until "+++" or the line drops.
    {"^SBFB", "?", "^SBFB: (0-3)", SIMSWITCH_STAY},
    {"^SQWE", "0", "OK", SIMSWITCH_STAY},
    {"^SQWE", "3", "OK", SIMSWITCH_ESCAPE},
    // Ericsson: OBEX until the host's DISCONNECT, then OK in AT mode; the
    // test form says the phone has the mode.
    {"*EOBEX", "?", "OK", SIMSWITCH_STAY},
    {"*EOBEX", "", "CONNECT", SIMSWITCH_AFTER_DISCONNECT},
    // Motorola and Philips: OBEX until the line drops.
    {"+MODE", "22", "OK", SIMSWITCH_DROP},
    {"+CPROT", "0", "CONNECT", SIMSWITCH_DROP},
};
const int SimModeSwitch_rowCount = (int)(sizeof SimModeSwitch_rows / sizeof SimModeSwitch_rows[0]);

namespace {

uint16_t be16(const std::string &s, size_t at) { return (uint16_t)((uint8_t)s[at] << 8 | (uint8_t)s[at + 1]); }

// The phone in OBEX mode: whole packets go to the OBEX server; what lies
// between packets is looked at for the way back.
// quietDisc is 1 while a phone with the "eobex-silent" fault, having answered
// the host's DISCONNECT in OBEX, still stays there, silent in AT terms, until
// a bare DISCONNECT comes; 2 once it did.
bool obexMode(SimEngine &e, SimSwitchBack back, std::string &in, int &quietDisc) {
    SimObex *o = SimObex_of(e);
    if (quietDisc == 1) {
        // Deaf to everything (the host's AT probes too) but a bare DISCONNECT.
        const std::string bare("\x81\x00\x03", 3);
        size_t at = in.find(bare);
        if (at == std::string::npos) {
            in.erase(0, in.size() > 2 ? in.size() - 2 : 0);
            return true;
        }
        in.erase(0, at + bare.size());
        quietDisc = 2;
        o->reset();
        e.sendFinal(SimResult::ok());
        return false;
    }
    while (!in.empty()) {
        if (back == SIMSWITCH_ESCAPE && in[0] == '+') {
            if (in.size() < 3 && in == std::string(in.size(), '+')) return true;
            if (in.compare(0, 3, "+++") == 0) {
                // The escape's trailing characters up to a NUL or CR are not a command.
                size_t end = in.find_first_of(std::string("\r\0", 2), 3);
                in.erase(0, end == std::string::npos ? in.size() : end + 1);
                o->reset();
                return false;
            }
        }
        if (in.size() < 3) return true;
        size_t len = be16(in, 1);
        if (len >= 3 && in.size() < len) return true;
        bool disconnect = (uint8_t)in[0] == 0x81;
        std::string pkt = in.substr(0, len < 3 ? in.size() : len);
        in.erase(0, pkt.size());
        bool quiet = back == SIMSWITCH_AFTER_DISCONNECT && e.profile.get("eobex-silent") == "1";
        o->input(pkt);
        if (disconnect && quiet && quietDisc == 0) {
            quietDisc = 1;
            return obexMode(e, back, in, quietDisc);
        }
        if (disconnect && back == SIMSWITCH_AFTER_DISCONNECT) {
            o->reset();
            e.sendFinal(SimResult::ok());
            return false;
        }
    }
    return true;
}

SimResult run(SimEngine &e, const SimCmd &c) {
    if (c.form == SimForm::Read) return SimResult::error();
    std::string args = c.form == SimForm::Set ? c.args : c.form == SimForm::Test ? "?" : "";
    for (int i = 0; i < SimModeSwitch_rowCount; i++) {
        const SimSwitchRow &r = SimModeSwitch_rows[i];
        if (c.name != r.command || args != r.args) continue;
        if (r.back == SIMSWITCH_STAY) {
            if (std::string(r.reply) != "OK") e.info(r.reply);
            return SimResult::ok();
        }
        if (!SimObex_of(e)) return SimResult::error();
        SimObex_of(e)->reset();
        const std::string &own = e.profile.get("switch-reply");
        e.info(own.empty() ? r.reply : own);
        SimSwitchBack back = r.back;
        // The state lives beside the hand-over, whichever copy of it the engine runs.
        auto quietDisc = std::make_shared<int>(0);
        return e.takeOver([back, quietDisc](SimEngine &en, std::string &in) {
            return obexMode(en, back, in, *quietDisc);
        });
    }
    return SimResult::error();
}

void registerRows(SimEngine &e) {
    std::set<std::string> wanted;
    std::string list = e.profile.get("obex-switch");
    for (size_t at = 0; at <= list.size();) {
        size_t end = list.find(';', at);
        if (end == std::string::npos) end = list.size();
        std::string name = list.substr(at, end - at);
        while (!name.empty() && name.back() == ' ') name.pop_back();
        while (!name.empty() && name[0] == ' ') name.erase(0, 1);
        if (!name.empty()) wanted.insert(SimProfile_upper(name));
        at = end + 1;
    }
    for (int i = 0; i < SimModeSwitch_rowCount; i++) {
        std::string cmd = SimModeSwitch_rows[i].command;
        if (wanted.empty() || wanted.count(cmd)) e.addCommand(cmd, run);
    }
}

const SimFamilyKind kKinds[] = {{"modeswitch", {registerRows}}};

} // namespace

void SimModeSwitch_register(SimEngine &e) { registerRows(e); }

const SimFamily SimFamily_modeswitch = {"modeswitch", kKinds, (int)(sizeof kKinds / sizeof kKinds[0])};
