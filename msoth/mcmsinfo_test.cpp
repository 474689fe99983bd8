/*
 * Tests McMsInfo over a scripted OBEX peer and a simulated phone. The device information is read
 * once and shared by the text slots, and the slots without data report ERR_NOTSUPP. Handing the
 * link to another registered object closes this one's connection, and a forced reread reconnects.
 * A refused connect leaves the object closed with the socket released. Each test runs on a virtual
 * clock and restores the clock at the end.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/obex/scriptpeer.h"
#include "base/qelerr.h"
#include "base/qelvos.h"
#include "msoth/mcinfo.h"
#include "msoth/mcmsinfo.h"
#include "platform/testing/fakesock.h"
#include "platform/testing/simlink.h"
#include "platform/testing/testbufs.h"

using namespace obxtest;

namespace {
// The values the getters below are expected to return; the manufacturer, versions and serial
// number each fill one slot.
const char kDevInfo[] = "MANU:Korvane\r\nMOD:K1\r\nSN:0042\r\nHW-VERSION:hw2\r\nSW-VERSION:sw3\r\n";

// Another object on the same link, to take it away from the one under test.
int noop(void *) { return 0; }
} // namespace

TEST(McMsInfo, ReadsTheDeviceInformationOnceAndHandsItOut) {
    QelVos_useVirtualClock(0);
    LogCapture log;
    Peer peer;
    ItfMng *mng = ItfMng_new(4);
    // A second registered object with no-op callbacks; running it makes the manager take the link
    // away from `m`.
    int other = ItfMng_reg(mng, &peer, noop, noop);
    McMsInfo *m = McMsInfo_new(nullptr, mng, peer.sock, 0);
    ASSERT_NE(m, nullptr);
    MsInfo *info = McMsInfo_toMsInfo(m);
    // Scripted answers are consumed in order: one for CONNECT, one for the GET of the device
    // information.
    peer.then(connRsp(0xA0, 255, connId(1)));
    peer.then(rsp(0xA0, hdrBytes(OBX_HI_EOB, kDevInfo)));
    char buf[32], second[8] = "x";
    struct Case {
        int (*get)(MsInfo *, char *, int);
        const char *want;
    } cases[] = {{MsInfo_getMan, "Korvane"}, {MsInfo_getVer, "hw2"}, {MsInfo_getSwVer, "sw3"}, {MsInfo_getImei, "0042"}};
    for (const Case &c : cases) {
        EXPECT_EQ(c.get(info, buf, sizeof buf), (int)strlen(c.want));
        EXPECT_STREQ(buf, c.want);
    }
    // A buffer of 2 holds one character plus the terminator, so "K1" is returned as "K", length 1.
    EXPECT_EQ(MsInfo_getModel(info, buf, 2, second, sizeof second), 1); // cut to the buffer
    EXPECT_STREQ(buf, "K");
    EXPECT_STREQ(second, "");
    // All five getters together produced only two packets, so the device information was read once
    // and then reused.
    EXPECT_EQ(peer.packets.size(), 2u) << "one CONNECT and one GET for every slot";
    EXPECT_EQ(FakeSock_calls(peer.fs, FAKESOCK_CONNECT), 1);
    for (auto get : {MsInfo_getImsi, MsInfo_getOwnNo, MsInfo_getNetCode}) EXPECT_EQ(get(info, buf, 8), ERR_NOTSUPP);
    int level;
    MsClock clk{};
    EXPECT_EQ(MsInfo_getSignal(info, &level), ERR_NOTSUPP);
    EXPECT_EQ(MsInfo_getClock(info, &clk), ERR_NOTSUPP);
    EXPECT_EQ(MsInfo_setClock(info, &clk), ERR_NOTSUPP);

    // Another object takes the link; the phone answers the DISCONNECT with an
    // error, and the link is released all the same.
    peer.then(rsp(0xD0));
    // The refused DISCONNECT surfaces as the result of `exec`, yet the socket disconnect still
    // happened and `m` counts as closed.
    EXPECT_EQ(ItfMng_exec(mng, other), ERR_PEERFAIL);
    EXPECT_EQ(FakeSock_calls(peer.fs, FAKESOCK_DISCONNECT), 1);
    EXPECT_EQ(m->opened, 0);
    // force reads it again, reconnecting.
    peer.then(connRsp(0xA0, 255, connId(2)));
    peer.then(rsp(0xA0, hdrBytes(OBX_HI_EOB, "MANU:Other\r\n")));
    ASSERT_EQ(McMsInfo_getAll(m, 1), 0);
    EXPECT_EQ(FakeSock_calls(peer.fs, FAKESOCK_CONNECT), 2);
    // Length of "Other", from the reread rather than the first cache.
    EXPECT_EQ(MsInfo_getMan(info, buf, sizeof buf), 5);
    EXPECT_EQ(MsInfo_getNetType(info, buf, sizeof buf), 3);
    EXPECT_STREQ(buf, "GSM");

    // The answer to the DISCONNECT sent when `delete` releases the still-open link.
    peer.then(rsp(0xA0));
    EXPECT_EQ(McMsInfo_delete(m), 0);
    EXPECT_EQ(McMsInfo_delete(nullptr), ERR_ARG);
    ItfMng_delete(mng);
    QelVos_setClock(nullptr);
}

TEST(McMsInfo, AFailedConnectLeavesItClosedAndTheLinkReleased) {
    QelVos_useVirtualClock(0);
    LogCapture log;
    Peer peer;
    // Caller memory, so `own` is 0 and `delete` must not free it.
    alignas(McMsInfo) unsigned char mem[sizeof(McMsInfo)];
    McMsInfo *m = McMsInfo_new(mem, nullptr, peer.sock, 0);
    ASSERT_EQ((void *)m, (void *)mem);
    peer.then(rsp(0xC3)); // the phone refuses the IrMC service
    char buf[16];
    EXPECT_EQ(MsInfo_getMan(McMsInfo_toMsInfo(m), buf, sizeof buf), ERR_REFUSED);
    EXPECT_EQ(m->opened, 0);
    // Even though the connect failed, the socket is released once.
    EXPECT_EQ(FakeSock_calls(peer.fs, FAKESOCK_DISCONNECT), 1);
    EXPECT_EQ(McMsInfo_delete(m), 0);
    QelVos_setClock(nullptr);
}

TEST(McInfoOnSim, TheStoresInformationLogComesFromThePhone) {
    QelVos_useVirtualClock(0);
    LogCapture log;
    SimLink phone("irmc-phone");
    ASSERT_NE(phone.sim, nullptr);
    // A bare McClt on the simulated phone, without McMsInfo or a manager.
    McClt *clt = McClt_new(phone.sock(), 0, 0);
    ASSERT_EQ(McClt_conn(clt), 0);
    McInfo *info = McInfo_new(8);
    ASSERT_EQ(McClt_getInfo(clt, MCCLT_PB, info), 0);
    EXPECT_EQ(info->used, 3);
    EXPECT_EQ(info->capacity, 500);
    EXPECT_EQ(info->free, 497);
    EXPECT_EQ(info->levels, 0x0F);
    EXPECT_EQ(info->anchorTypes, 3);
    ASSERT_GE(info->fieldCount, 2);
    EXPECT_EQ(info->fields[0].type, 3);
    EXPECT_EQ(info->fields[1].type, 5);
    // The same value the field-row test expects for a TEL;CELL row.
    EXPECT_EQ(info->fields[1].params, 0x140);
    ASSERT_EQ(McClt_getInfo(clt, MCCLT_NT, info), 0);
    EXPECT_EQ(info->used, 0);
    EXPECT_EQ(info->fieldCount, 0);
    // 9 names no store, so the request is rejected before anything is decoded.
    EXPECT_EQ(McClt_getInfo(clt, 9, info), ERR_ARG);
    McInfo_delete(info);
    McClt_delete(clt);
    QelVos_setClock(nullptr);
}
