// The Symbian phone-side agent's packet mode, written from the phone's side:
// frames in, OBEX bytes to the phone's OBEX server, its answers framed back.
// Stands on simengine and the OBEX family.
#include "sim/families/tcom/simtcom.h"

#include <memory>

#include "sim/families/obex/simobex.h"

namespace {
const char *const kStateKey = "tcom";
const size_t kMaxFrame = 0xFFFF;

struct TcomState {
    bool packet = false;
    std::string obexIn; // OBEX bytes not yet a whole packet
};

TcomState *state(SimEngine &e) {
    auto it = e.state.find(kStateKey);
    return it == e.state.end() ? nullptr : static_cast<TcomState *>(it->second.get());
}

bool key(SimEngine &e, const char *k) { return e.profile.get(k) == "1"; }

// The OBEX server's answers, framed as the profile's faults say.
void sendObex(SimEngine &e, const std::string &bytes) {
    if (key(e, "tcom-short")) {
        e.profile.values["tcom-short"] = "0";
        e.sendRaw(std::string{(char)SIMTCOM_DATA, 0, 2});
        return;
    }
    if (key(e, "tcom-empty")) e.sendRaw(SimTcom_frame(SIMTCOM_DATA, ""));
    if (key(e, "tcom-split") && bytes.size() > 1) {
        size_t half = bytes.size() / 2;
        e.sendRaw(SimTcom_frame(SIMTCOM_DATA, bytes.substr(0, half)));
        e.output().pause(1);
        e.sendRaw(SimTcom_frame(SIMTCOM_DATA, bytes.substr(half)));
        return;
    }
    e.sendRaw(SimTcom_frame(SIMTCOM_DATA, bytes));
}

void leavePacket(SimEngine &e, TcomState &st) {
    st.packet = false;
    st.obexIn.clear();
    if (SimObex *o = SimObex_of(e)) {
        o->reset();
        o->out = nullptr;
    }
}

// The link while in packet mode: whole frames are taken off `in`; false once
// the agent is back in AT mode (what is left is read as command lines).
bool packetMode(SimEngine &e, std::string &in) {
    TcomState &st = *state(e);
    while (!in.empty()) {
        int type = (uint8_t)in[0];
        if (type != SIMTCOM_CONTROL && type != SIMTCOM_DATA) {
            // Not a frame: a host that opened the cable anew talks AT.
            leavePacket(e, st);
            return false;
        }
        if (in.size() < 3) return true;
        size_t len = (uint8_t)in[1] << 8 | (uint8_t)in[2];
        if (len < 3) {
            // Nothing after a broken length can be framed again.
            in.clear();
            return true;
        }
        if (in.size() < len) return true;
        std::string payload = in.substr(3, len - 3);
        in.erase(0, len);
        if (type == SIMTCOM_DATA) {
            SimObex *o = SimObex_of(e);
            if (!o) continue;
            st.obexIn += payload;
            o->input(st.obexIn);
            continue;
        }
        e.received.push_back(payload);
        if (payload.find("AT+TCOM=0") != std::string::npos) {
            e.sendRaw(SimTcom_frame(SIMTCOM_CONTROL, "\r\nOK\r\n"));
            leavePacket(e, st);
            return false;
        }
        e.sendRaw(SimTcom_frame(SIMTCOM_CONTROL, "\r\nERROR\r\n"));
    }
    return true;
}

SimResult tcomCommand(SimEngine &e, const SimCmd &c) {
    if (c.form == SimForm::Test) {
        e.info("+TCOM: (0,1)");
        return SimResult::ok();
    }
    if (c.form != SimForm::Set) return SimResult::error();
    if (c.args == "0") return SimResult::ok();
    if (c.args != "1" || !SimObex_of(e)) return SimResult::error();
    TcomState &st = *state(e);
    st.packet = true;
    st.obexIn.clear();
    SimObex *o = SimObex_of(e);
    o->reset();
    SimEngine *eng = &e;
    o->out = [eng](const std::string &bytes) { sendObex(*eng, bytes); };
    e.info(key(e, "tcom-finalok") ? "OK" : "CONNECT");
    return e.takeOver(packetMode);
}

void registerTcom(SimEngine &e) {
    e.state[kStateKey] = std::make_shared<TcomState>();
    e.addCommand("+TCOM", tcomCommand);
}

const SimFamilyKind kKinds[] = {{"tcom", {registerTcom}}};
} // namespace

std::string SimTcom_frame(int type, const std::string &payload) {
    size_t len = payload.size() + 3;
    if (len > kMaxFrame) len = kMaxFrame;
    return std::string{(char)type, (char)(len >> 8), (char)len} + payload.substr(0, len - 3);
}

void SimTcom_register(SimEngine &e) { registerTcom(e); }

bool SimTcom_inPacket(SimEngine &e) {
    TcomState *st = state(e);
    return st && st->packet;
}

const SimFamily SimFamily_tcom = {"tcom", kKinds, (int)(sizeof kKinds / sizeof kKinds[0])};
