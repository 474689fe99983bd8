// Test helper of the Samsung media tests: an AT terminal on the scripted fake
// socket whose replies come from a function of each command the terminal
// sends, written from what a Samsung phone answers; the log captured.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/at/atte.h"
#include "platform/crc32.h"
#include "base/qelvos.h"
#include "base/stdout.h"
#include "platform/testing/fakesock.h"

struct ScriptPhone {
    FakeSock *fs = nullptr;
    AtTe *te = nullptr;
    std::string log;
    std::vector<std::string> cmds; // every "AT..." command line, without AT and CR
    std::string data;              // bytes sent that were no command
    std::string partial;           // a command still being sent
    // Answers a command (without "AT" and CR); the text is queued as one chunk.
    std::function<std::string(const std::string &)> onCmd;
    // Answers raw bytes sent outside a command.
    std::function<std::string(const std::string &)> onData;

    ScriptPhone() {
        QelVos_useVirtualClock(0);
        Stdout_setHook([](const char *text, void *ctx) { static_cast<ScriptPhone *>(ctx)->log += text; }, this);
        Stdout_enable(0);
        fs = FakeSock_new();
        FakeSock_onSend(fs, &ScriptPhone::sent, this);
        te = AtTe_new(FakeSock_sock(fs));
        AtTe_setRxTimeout(te, 2000, nullptr);
    }
    ~ScriptPhone() {
        AtTe_delete(te);
        FakeSock_delete(fs);
        Stdout_enable(1);
        Stdout_setHook(nullptr, nullptr);
        QelVos_setClock(nullptr);
    }
    static void sent(FakeSock *fs, const uint8_t *p, int n, void *ctx) {
        ScriptPhone *sp = static_cast<ScriptPhone *>(ctx);
        std::string s(reinterpret_cast<const char *>(p), n);
        std::string reply;
        // A long command goes out as "AT", the text and CR in three sends.
        if (sp->partial.empty() && s.size() >= 2 && (s[0] == 'A' || s[0] == 'a') && (s[1] == 'T' || s[1] == 't'))
            sp->partial = " ";
        if (!sp->partial.empty()) {
            sp->partial += s;
            if (sp->partial.back() != '\r') return;
            s = sp->partial.substr(1);
            sp->partial.clear();
            std::string cmd = s.substr(2, s.size() - 3);
            sp->cmds.push_back(cmd);
            if (sp->onCmd) reply = sp->onCmd(cmd);
        } else {
            sp->data += s;
            if (sp->onData) reply = sp->onData(s);
        }
        if (!reply.empty()) FakeSock_feed(fs, reply.data(), (int)reply.size());
    }
    std::string cmdList() const {
        std::string out;
        for (const std::string &c : cmds) out += c + "\n";
        return out;
    }
};

inline uint32_t crcOf(const std::string &s) { return Crc32_calc(0, s.data(), s.size()); }

// Test content of n bytes, every byte value present.
inline std::string testBytes(int n, int seed = 7) {
    std::string s(n, '\0');
    for (int i = 0; i < n; i++) s[i] = (char)((i * 31 + seed) & 0xFF);
    return s;
}

// The +UPLU answer of a photo: the information line, then the content in blocks
// of at most block bytes, each behind its header, then OK. form3 puts a word
// before the length as the picture folder's phones do.
inline std::string upluReply(const std::string &name, const std::string &content, int block, bool form3 = false,
                             uint32_t crc = 0, bool useCrc = false) {
    std::string r = "\r\n+UPLU:1,12/05/2004 10:30,\"" + name + "\"," + std::to_string(content.size()) + "," +
                    std::to_string(useCrc ? crc : crcOf(content)) + "\r\n";
    int num = 0;
    for (size_t at = 0; at < content.size(); at += block, num++) {
        std::string piece = content.substr(at, block);
        r += (form3 ? "+UPLU:DATA," : "+UPLU:") + std::to_string(piece.size()) + "," + std::to_string(num) + "\"";
        r += piece;
    }
    return r + "\r\nOK\r\n";
}
