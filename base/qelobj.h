// Object model shared by every module: object headers, interface blocks, the
// phone-link socket interface, result codes' fault test and unaligned access.
#pragma once
#include <stdint.h>
#include <stddef.h>

#ifdef __cplusplus
#define QEL_EXTERN_C extern "C"
#define QEL_BEGIN_DECLS extern "C" {
#define QEL_END_DECLS }
#else
#define QEL_EXTERN_C
#define QEL_BEGIN_DECLS
#define QEL_END_DECLS
#endif

#define QEL_EXPORT __attribute__((visibility("default")))

QEL_BEGIN_DECLS

// A slot that must never be called holds this trap (cast to the slot's type).
typedef void (*QelVFunc)(void);

// Header of objects that identify themselves.
typedef struct ObjHdr {
    uint32_t magic;
    int16_t own;
} ObjHdr;

// Every interface block starts with the word that points back to its implementer.
typedef struct Itf {
    void *impl;
} Itf;

// Phone-link socket. Seven positions hold no operation (kept for layout).
typedef struct Sock Sock;
struct Sock {
    void *impl;
    void (*del)(Sock *s);
    QelVFunc rsv1;
    int (*open)(Sock *s, void *arg);
    int (*connect)(Sock *s, int a, int b, int c);
    int (*disconnect)(Sock *s);
    QelVFunc rsv2[3];
    int (*send)(Sock *s, const void *data, int len, int flags);
    QelVFunc rsv3;
    int (*recv)(Sock *s, void *buf, int size, int flags);
    QelVFunc rsv4[2];
    int (*getOpt)(Sock *s, int level, int opt, void *val, int len);
    int (*setOpt)(Sock *s, int level, int opt, const void *val, int len);
};

// Socket options, all at level SOCKOPT_LEVEL.
enum {
    SOCKOPT_LEVEL = 0xFFFF,
    SOCKOPT_RXTIMEOUT = 0x1006, // receive time-out, ms
    SOCKOPT_BAUD = 0x1051,      // link speed, bit/s
    SOCKOPT_RAW = 0x2001,       // 1 while raw binary bytes are exchanged
    SOCKOPT_RAWAUX = 1,         // set to 0 while SOCKOPT_RAW is 1
    SOCKOPT_FLUSH = 0x1072      // set to 1000 when a socket stream is flushed
};

// 1 for the link faults (-5, -7, -12, -71, -92), 0 for every other value.
QEL_EXPORT int NetUtil_isFaultErr(int err);

// Trap for slots that must never be called: logs and ends the process with 101.
QEL_EXPORT void ObjUtil_vfuncNull(void) __attribute__((noreturn));

// Host-order (little-endian) access at any byte address.
QEL_EXPORT uint16_t uint16_get(const void *p);
QEL_EXPORT uint32_t uint32_get(const void *p);
QEL_EXPORT void uint16_put(uint16_t v, void *p);
QEL_EXPORT void uint32_put(uint32_t v, void *p);

QEL_END_DECLS

#ifdef __cplusplus
static_assert(sizeof(Sock) == 16 * sizeof(void *), "Sock block layout");
static_assert(offsetof(Sock, send) == 9 * sizeof(void *), "Sock send slot");
static_assert(offsetof(Sock, recv) == 11 * sizeof(void *), "Sock recv slot");
static_assert(offsetof(Sock, getOpt) == 14 * sizeof(void *), "Sock getOpt slot");

// Slot trap of the right type for any slot.
template <typename F> inline F qel_nullSlot() { return reinterpret_cast<F>(&ObjUtil_vfuncNull); }

// The seven positions of a socket block that hold no operation get the trap.
inline void qel_sockTrapReserved(Sock &s) {
    s.rsv1 = qel_nullSlot<QelVFunc>();
    for (QelVFunc &f : s.rsv2) f = qel_nullSlot<QelVFunc>();
    s.rsv3 = qel_nullSlot<QelVFunc>();
    for (QelVFunc &f : s.rsv4) f = qel_nullSlot<QelVFunc>();
}

// The implementer behind an interface block.
template <typename T, typename I> inline T *qel_impl(I *itf) { return itf ? static_cast<T *>(itf->impl) : nullptr; }
#endif

// Calling a socket the way the base library does.
static inline int Sock_send(Sock *s, const void *d, int n) { return s->send(s, d, n, 0); }
static inline int Sock_recv(Sock *s, void *b, int n) { return s->recv(s, b, n, 0); }
static inline int Sock_setOptInt(Sock *s, int opt, int32_t v) { return s->setOpt(s, SOCKOPT_LEVEL, opt, &v, 4); }
static inline int Sock_getOptInt(Sock *s, int opt, int32_t *v) { return s->getOpt(s, SOCKOPT_LEVEL, opt, v, 4); }
