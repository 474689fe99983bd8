// Test helper: the host's link to a simulated phone served on a socket pair,
// as a Sock whose disconnect and connect play a dropped and raised line on
// the phone (a cable reopened). Stands on the Sock interface and handsetsim.
#pragma once
#include "base/qelobj.h"
#include "sim/handsetsim.h"

struct SimDropLink {
    Sock sock; // hand this to the code under test
    Sock *inner;
    HandsetSim *sim;
    int drops = 0;

    static SimDropLink *self(Sock *s) { return static_cast<SimDropLink *>(s->impl); }
    SimDropLink(Sock *in, HandsetSim *h) : inner(in), sim(h) {
        sock = *inner;
        sock.impl = this;
        sock.disconnect = [](Sock *s) {
            HandsetSim_lineDrop(self(s)->sim);
            self(s)->drops++;
            return 0;
        };
        sock.connect = [](Sock *, int, int, int) { return 0; };
        sock.send = [](Sock *s, const void *d, int n, int f) { return self(s)->inner->send(self(s)->inner, d, n, f); };
        sock.recv = [](Sock *s, void *b, int n, int f) { return self(s)->inner->recv(self(s)->inner, b, n, f); };
        sock.getOpt = [](Sock *s, int l, int o, void *v, int n) {
            return self(s)->inner->getOpt(self(s)->inner, l, o, v, n);
        };
        sock.setOpt = [](Sock *s, int l, int o, const void *v, int n) {
            return self(s)->inner->setOpt(self(s)->inner, l, o, v, n);
        };
    }
    SimDropLink(const SimDropLink &) = delete;
    SimDropLink &operator=(const SimDropLink &) = delete;
};
