// The simulated Siemens phone's BFB mode, written from the phone's side: it
// frames the OBEX server's packets, takes the host's blocks and acknowledges
// the good ones. Stands on simengine, simobex and the C++ library.
#include "sim/families/siemens/simbfb.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <sstream>

namespace {
const char *const kStateKey = "bfb";
const int kFrmBin = 0x16, kFrmAt = 0x06, kFrmHello = 0x02;
const size_t kFrmMax = 32;
const int kBfbSpeed = 57600;
// The phone's sender: a block the host does not acknowledge goes out again
// after the phone's wait, three attempts in all.
const int kAttempts = 3;
const int kAckWaitMs = 50;
const std::string kAck("\x01\xFE", 2);
} // namespace

uint16_t SimBfb_fcs(const std::string &bytes) {
    uint16_t fcs = 0xFFFF;
    for (unsigned char c : bytes) {
        fcs ^= c;
        for (int i = 0; i < 8; ++i) fcs = (fcs & 1) ? (uint16_t)((fcs >> 1) ^ 0x8408) : (uint16_t)(fcs >> 1);
    }
    return fcs;
}

void SimBfb::frame(int type, const std::string &payload) {
    std::string f{(char)type, (char)payload.size(), (char)(type ^ (int)payload.size())};
    engine.sendRaw(f + payload);
}

void SimBfb::enter() {
    active = true;
    block_.clear();
    need_ = 0;
    lastHostSeq_ = -1;
    txStarted_ = false;
    txSeq_ = 0;
    unacked_.clear();
    obexIn_.clear();
    savedSpeed_ = engine.output().speed(kBfbSpeed);
    if (SimObex *o = SimObex_of(engine)) {
        o->reset();
        o->out = [this](const std::string &pkt) { sendBlock(pkt); };
    }
}

void SimBfb::leave() {
    active = false;
    if (SimObex *o = SimObex_of(engine)) {
        o->reset();
        o->out = nullptr;
    }
    engine.output().speed(savedSpeed_);
}

void SimBfb::sendBlock(const std::string &data) {
    int type = txStarted_ ? 0x03 : 0x02;
    txSeq_ = txStarted_ ? (uint8_t)(txSeq_ + 1) : 0;
    txStarted_ = true;
    std::string head{(char)txSeq_, (char)(data.size() >> 8), (char)data.size()};
    uint16_t chk = (uint16_t)~SimBfb_fcs(head + data);
    ++phoneBlocks;
    std::string blk = std::string{(char)type, (char)~type} + head + data + std::string{(char)chk, (char)(chk >> 8)};
    unacked_ = blk;
    if (faults.noiseAt == phoneBlocks) engine.sendRaw(std::string("\x55\x00\xF3", 3));
    if (faults.bigHdrAt == phoneBlocks) engine.sendRaw(std::string{(char)kFrmBin, 40, (char)(kFrmBin ^ 40)});
    if (faults.silentAt == phoneBlocks) {
        frame(kFrmBin, blk.substr(0, kFrmMax));
        return;
    }
    // Noise on the line spoils the check of some attempts; the host does not
    // acknowledge those, and the phone sends the block again after its wait.
    int bad = 0;
    if (faults.badCheckAt == phoneBlocks) bad = faults.badCopies;
    if (faults.badEvery > 0 && phoneBlocks % faults.badEvery == 0) bad = std::max(bad, 1);
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (attempt > 0) engine.output().pause(kAckWaitMs);
        std::string wire = blk;
        if (attempt < bad) wire[wire.size() - 2] ^= 0x5A, wire[wire.size() - 1] ^= 0x5A;
        for (size_t at = 0; at < wire.size(); at += kFrmMax) frame(kFrmBin, wire.substr(at, kFrmMax));
        if (attempt >= bad) return;
    }
}

void SimBfb::hostBlock() {
    const std::string &b = block_;
    size_t n = b.size() - 7;
    uint16_t chk = (uint16_t)~SimBfb_fcs(b.substr(2, n + 3));
    if ((uint8_t)b[5 + n] != (chk & 0xFF) || (uint8_t)b[6 + n] != (chk >> 8)) return; // not acknowledged
    ++hostBlocks;
    int seq = (uint8_t)b[2];
    bool repeat = seq == lastHostSeq_;
    if (faults.lostAckAt == hostBlocks) {
        // Taken, but the host never hears so and sends it again.
    } else {
        frame(kFrmBin, kAck);
        ++acksSent;
    }
    if (repeat) {
        ++hostRepeats;
        return;
    }
    lastHostSeq_ = seq;
    std::string data = b.substr(5, n);
    // A packet may span blocks: the server takes whole packets only.
    obexIn_ += data;
    if (SimObex *o = SimObex_of(engine)) o->input(obexIn_);
}

void SimBfb::hostFrame(int type, const std::string &payload) {
    if (type == kFrmHello) {
        if (payload == "\x14") frame(kFrmHello, std::string("\x14\xAA", 2));
        return;
    }
    if (type == kFrmAt) {
        std::string t = payload;
        std::transform(t.begin(), t.end(), t.begin(), [](unsigned char c) { return (char)std::toupper(c); });
        if (t == "AT^SBFB=0\r") {
            frame(kFrmAt, "\r\nOK\r\n");
            leave();
        }
        return;
    }
    if (type != kFrmBin) return;
    if (block_.empty()) {
        if (payload == kAck) {
            ++acksTaken;
            if (faults.resendAt == phoneBlocks && !unacked_.empty()) {
                faults.resendAt = 0;
                for (size_t at = 0; at < unacked_.size(); at += kFrmMax) frame(kFrmBin, unacked_.substr(at, kFrmMax));
                return;
            }
            unacked_.clear();
            return;
        }
        // A block starts with its type, the type's complement, its number and length.
        if (payload.size() < 5 || ((uint8_t)payload[0] & (uint8_t)payload[1])) return;
        need_ = 7 + ((size_t)(uint8_t)payload[3] << 8 | (uint8_t)payload[4]);
    }
    block_ += payload;
    if (block_.size() < need_) return;
    if (block_.size() == need_) hostBlock();
    block_.clear();
    need_ = 0;
}

bool SimBfb::input(std::string &in) {
    size_t at = 0;
    while (active && in.size() - at >= 3) {
        uint8_t type = (uint8_t)in[at], len = (uint8_t)in[at + 1], chk = (uint8_t)in[at + 2];
        if ((type ^ len) != chk || len > kFrmMax) {
            ++at; // noise: look for the next frame start
            continue;
        }
        if (in.size() - at < 3u + len) break;
        std::string payload = in.substr(at + 3, len);
        at += 3u + len;
        hostFrame(type, payload);
    }
    in.erase(0, at);
    return active;
}

SimBfb *SimBfb_of(SimEngine &e) {
    auto it = e.state.find(kStateKey);
    return it == e.state.end() ? nullptr : static_cast<SimBfb *>(it->second.get());
}

void SimBfb_linkOpened(SimEngine &e) {
    SimBfb *b = SimBfb_of(e);
    if (b && b->active) b->leave();
}

void SimBfb_register(SimEngine &e) {
    auto b = std::make_shared<SimBfb>(e);
    e.state[kStateKey] = b;
    SimBfb *bfb = b.get();
    e.addCommand("^SBFB", [bfb](SimEngine &en, const SimCmd &c) {
        if (c.form == SimForm::Test) {
            en.info("^SBFB: (0,1)");
            return SimResult::ok();
        }
        if (c.form != SimForm::Set) return SimResult::error();
        if (c.args == "0") return SimResult::ok();
        if (c.args != "1" || !SimObex_of(en)) return SimResult::error();
        // OK goes out in AT framing; every later byte is BFB.
        SimResult r = en.takeOver([bfb](SimEngine &, std::string &in) { return bfb->input(in); });
        en.sendFinal(SimResult::ok());
        bfb->enter();
        return r;
    });
}

namespace {
int num(std::istringstream &a) {
    std::string t;
    a >> t;
    return (int)strtol(t.c_str(), nullptr, 0);
}
struct BfbControlRow {
    const char *verb;
    int SimBfbFaults::*at;
    bool hostSide;
    int SimBfbFaults::*count = nullptr; // an optional second number: how often the fault comes (1 when not given)
};
const BfbControlRow kControls[] = {
    {"noise", &SimBfbFaults::noiseAt, false},
    {"bighdr", &SimBfbFaults::bigHdrAt, false},
    {"badcheck", &SimBfbFaults::badCheckAt, false, &SimBfbFaults::badCopies},
    {"silent", &SimBfbFaults::silentAt, false},
    {"resend", &SimBfbFaults::resendAt, false},
    {"lostack", &SimBfbFaults::lostAckAt, true},
};
} // namespace

int SimBfb_control(SimBfb &b, const std::string &args, std::string &out) {
    std::istringstream a(args);
    std::string verb;
    a >> verb;
    if (verb == "stats") {
        out = "phone " + std::to_string(b.phoneBlocks) + " host " + std::to_string(b.hostBlocks) + " repeats " +
              std::to_string(b.hostRepeats) + " acks " + std::to_string(b.acksSent) + " taken " +
              std::to_string(b.acksTaken) + (b.active ? " bfb" : " at");
        return 0;
    }
    if (verb == "badevery") {
        b.faults.badEvery = num(a);
        return 0;
    }
    for (auto &row : kControls)
        if (verb == row.verb) {
            b.faults.*row.at = (row.hostSide ? b.hostBlocks : b.phoneBlocks) + num(a);
            if (row.count) {
                int n = num(a);
                b.faults.*row.count = n > 0 ? n : 1;
            }
            return 0;
        }
    return -1;
}
