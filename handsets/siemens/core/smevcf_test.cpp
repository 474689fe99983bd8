// SmeVcf on the simulated S45: the phonebook's size, listings by file name,
// inserts under the last index with the index they got, deletes, and the
// field probe that always puts the first card back.
#include "handsets/siemens/core/smevcf.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "base/itfmng.h"
#include "base/qelerr.h"
#include "handsets/siemens/core/testing/s45link.h"

namespace {

struct SmeVcfOnSim : S45Link {
    ItfMng *mng = ItfMng_new(4);
    SmeVcf *vcf = nullptr;
    MsRecItf *itf = nullptr;
    void SetUp() override {
        S45Link::SetUp();
        vcf = SmeVcf_new(nullptr, mng, s);
        ASSERT_NE(vcf, nullptr);
        itf = &vcf->itf;
    }
    void TearDown() override {
        SmeVcf_delete(vcf);
        ItfMng_delete(mng);
        S45Link::TearDown();
    }
    void file(const std::string &path, const std::string &data) {
        HandsetSim_fsWrite(sim, path.c_str(), data.data(), (int)data.size());
    }
    std::map<int, std::string> list() {
        std::map<int, std::string> out;
        int index = -2, r;
        for (int first = 1; (r = itf->listBeg(itf, nullptr, &index, first)) == 1; first = 0) {
            std::string card;
            char buf[100];
            int n;
            while ((n = itf->read(itf, buf, sizeof buf)) > 0) card.append(buf, (size_t)n);
            out[index] = card;
        }
        EXPECT_EQ(r, 0);
        return out;
    }
    int insert(const std::string &card, int *index) {
        int r = itf->writeBeg(itf, nullptr, -1, 1);
        if (r >= 0) r = itf->write(itf, card.data(), (int)card.size());
        return r < 0 ? r : itf->writeEnd(itf, index);
    }
};

const char kCard[] = "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Neu;Nina\r\nTEL;CELL:+4917012345\r\nEND:VCARD\r\n";

TEST_F(SmeVcfOnSim, SizeFromTheInfoLogAndIndexesOutsideItRefused) {
    int cap = 0, used = 0, first = -2, last = 0;
    ASSERT_EQ(itf->getRowInfo(itf, nullptr, &cap, &used, &first, &last), 0);
    EXPECT_EQ(cap, 250);
    EXPECT_EQ(used, 2);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, 249);
    EXPECT_EQ(itf->readBeg(itf, nullptr, 250), ERR_RANGE);
    EXPECT_EQ(itf->readBeg(itf, nullptr, -1), ERR_RANGE);
    EXPECT_EQ(itf->del(itf, nullptr, 250), ERR_RANGE);
    ASSERT_EQ(itf->readBeg(itf, nullptr, 1), 1);
    int bits = 0;
    itf->getOpSupp(itf, &bits);
    EXPECT_EQ(bits, 0x3E);
}

TEST_F(SmeVcfOnSim, OnlyNumberedCardFilesListAndEmptyOnesAreSkipped) {
    file("/telecom/pb/10.VCF", "BEGIN:VCARD\r\nN:Ten\r\nEND:VCARD\r\n");
    file("/telecom/pb/3.vcf", "BEGIN:VCARD\r\nN:Three\r\nEND:VCARD\r\n");
    file("/telecom/pb/5.vcf", "");
    file("/telecom/pb/x.vcf", "BEGIN:VCARD\r\nN:X\r\nEND:VCARD\r\n");
    file("/telecom/pb/notes.txt", "n");
    file("/telecom/pb/.vcf", "BEGIN:VCARD\r\nEND:VCARD\r\n");
    auto cards = list();
    ASSERT_EQ(cards.size(), 4u);
    EXPECT_EQ(cards[3], simFile("/telecom/pb/3.vcf"));
    EXPECT_EQ(cards[10], simFile("/telecom/pb/10.VCF"));
    EXPECT_EQ(cards[0], simFile("/telecom/pb/0.vcf"));
    EXPECT_TRUE(cards.count(1));
}

TEST_F(SmeVcfOnSim, InsertsGoUnderTheLastIndexAndReportTheIndexTheCardGot) {
    EXPECT_EQ(itf->writeEnd(itf, nullptr), ERR_NOTOPEN);
    EXPECT_EQ(itf->writeBeg(itf, nullptr, 4, 0), ERR_NOTSUPP) << "replacing a card";
    // Before any row information was read: the card must not land on card 0.
    std::string zero = simFile("/telecom/pb/0.vcf");
    int index = -5;
    ASSERT_EQ(insert(kCard, &index), 0);
    EXPECT_EQ(index, 2);
    EXPECT_EQ(simFile("/telecom/pb/2.vcf"), kCard);
    EXPECT_EQ(simFile("/telecom/pb/0.vcf"), zero);
    ASSERT_EQ(insert(kCard, &index), 0);
    EXPECT_EQ(index, 3);
    int used = 0;
    ASSERT_EQ(itf->getRowInfo(itf, nullptr, nullptr, &used, nullptr, nullptr), 0);
    EXPECT_EQ(used, 4);
    ASSERT_EQ(itf->del(itf, nullptr, 2), 0);
    EXPECT_EQ(simFile("/telecom/pb/2.vcf"), "<none>");
    ASSERT_EQ(itf->getRowInfo(itf, nullptr, nullptr, &used, nullptr, nullptr), 0);
    EXPECT_EQ(used, 3);
}

TEST_F(SmeVcfOnSim, DeletingAllTakesEveryCardFileWhateverItsCase) {
    file("/telecom/pb/7.VCF", "BEGIN:VCARD\r\nN:Seven\r\nEND:VCARD\r\n");
    file("/telecom/pb/notes.txt", "keep");
    ASSERT_EQ(itf->delAll(itf), 0);
    EXPECT_TRUE(list().empty());
    EXPECT_EQ(simFile("/telecom/pb/notes.txt"), "keep");

    // A delete the phone refuses: the others go on, the caller hears of it.
    file("/telecom/pb/1.vcf", "BEGIN:VCARD\r\nN:One\r\nEND:VCARD\r\n");
    file("/telecom/pb/2.vcf", "BEGIN:VCARD\r\nN:Two\r\nEND:VCARD\r\n");
    ItfMng_exec(mng, ItfMng_reg(mng, this, nullptr, nullptr)); // a fresh connection for the count below
    // Requests: CONNECT, into telecom and pb, the listing, then the first delete -- refused.
    control("obex fail 5 0xC3");
    EXPECT_EQ(itf->delAll(itf), ERR_REFUSED);
    EXPECT_EQ(simFile("/telecom/pb/1.vcf").substr(0, 5), "BEGIN");
    EXPECT_EQ(simFile("/telecom/pb/2.vcf"), "<none>");
}

TEST_F(SmeVcfOnSim, FieldRowsGivenAreReportedWithoutProbing) {
    VcfFieldInfo rows[2] = {{3, 0, {24}}, {5, 0x801, {40}}};
    EXPECT_EQ(SmeVcf_setFieldInfo(nullptr, rows, 2), ERR_ARG);
    EXPECT_EQ(SmeVcf_setFieldInfo(vcf, nullptr, 2), ERR_ARG);
    ASSERT_EQ(SmeVcf_setFieldInfo(vcf, rows, 2), 0);
    HandsetSim_clearReceived(sim);
    MsExtInfo info;
    ASSERT_EQ(itf->getExtInfo(itf, &info), 0);
    ASSERT_EQ(info.fields.count, 2);
    EXPECT_EQ(info.fields.rows[1].params, 0x801);
    char buf[64];
    EXPECT_EQ(HandsetSim_received(sim, buf, sizeof buf), 0) << "nothing asked of the phone";
    EXPECT_EQ(itf->getExtInfo(itf, nullptr), ERR_ARG);
}

TEST_F(SmeVcfOnSim, TheProbeMeasuresWhatThePhoneKeepsAndPutsTheFirstCardBack) {
    HandsetSim_setValue(sim, "vcf-namelen", "24");
    HandsetSim_setValue(sim, "vcf-numberlen", "40");
    std::string zero = simFile("/telecom/pb/0.vcf");
    MsExtInfo info;
    ASSERT_EQ(itf->getExtInfo(itf, &info), 0);
    std::map<int, int> total; // kind -> total of its first row
    int tels = 0;
    for (int i = 0; i < info.fields.count; ++i) {
        const VcfFieldInfo &r = info.fields.rows[i];
        if (!total.count(r.type)) total[r.type] = r.max[0];
        if (r.type == 5) {
            ++tels;
            EXPECT_EQ(r.max[0], 40);
        }
    }
    EXPECT_EQ(total[3], 24);
    EXPECT_EQ(tels, 7);
    EXPECT_EQ(total[12], 168);
    EXPECT_EQ(total[8], 84 + 84 + 84 + 63 + 63 + 15 + 31);
    EXPECT_EQ(simFile("/telecom/pb/0.vcf"), zero);
}

TEST_F(SmeVcfOnSim, AProbeThatFailsStillPutsTheFirstCardBack) {
    std::string zero = simFile("/telecom/pb/0.vcf");
    // Requests: CONNECT, into telecom and pb, info.log, card 0, the probe
    // card, then the probe card read back -- refused.
    control("obex fail 7 0xD0");
    MsExtInfo info;
    ASSERT_EQ(itf->getExtInfo(itf, &info), 0);
    EXPECT_EQ(info.fields.count, 0);
    EXPECT_EQ(simFile("/telecom/pb/0.vcf"), zero);
}

// After any failed request the store opens its session again (or finishes
// the half-read answer) as the other OBEX stores do: the next call works.
TEST_F(SmeVcfOnSim, OneBadAnswerCostsOneCallNotTheSession) {
    struct Row {
        const char *fault; // a sim control command that spoils the next answer
        bool linkFault;
    } rows[] = {
        {"obex badhdr 1", false},   // a header whose length field is wrong
        {"bfb silent 1", true},     // the phone stops half way through its block
        {"bfb badcheck 1 3", true}, // every attempt of the block spoilt on the line
    };
    const std::string one = simFile("/telecom/pb/1.vcf");
    for (const Row &r : rows) {
        SCOPED_TRACE(r.fault);
        ASSERT_EQ(itf->getRowInfo(itf, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
        control(r.fault);
        int bad = itf->readBeg(itf, nullptr, 1);
        EXPECT_LT(bad, 0);
        EXPECT_EQ(NetUtil_isFaultErr(bad) != 0, r.linkFault) << bad;
        for (int i = 0; i < 2; ++i) {
            ASSERT_EQ(itf->readBeg(itf, nullptr, 1), 1);
            char buf[512];
            int n = itf->read(itf, buf, sizeof buf);
            EXPECT_EQ(std::string(buf, n > 0 ? (size_t)n : 0), one);
        }
    }
}

// Another interface takes the link between two listing steps, or a step
// fails: every card is handed out once, and a failed walk never starts over.
TEST_F(SmeVcfOnSim, AListingGoesOnWhereItWasOrFails) {
    for (int i = 2; i < 6; ++i) file("/telecom/pb/" + std::to_string(i) + ".vcf", "BEGIN:VCARD\r\nN:C" +
                                     std::to_string(i) + "\r\nEND:VCARD\r\n");
    int other = ItfMng_reg(mng, this, nullptr, nullptr);
    struct Row {
        const char *what;
        int after;         // the cards listed before it happens
        const char *fault; // a sim control spoiling the next step, or nullptr
        int (*between)(SmeVcfOnSim *t, int other);
    } rows[] = {
        {"the link taken after the first card", 1, nullptr, [](SmeVcfOnSim *t, int o) { return ItfMng_exec(t->mng, o); }},
        {"the link taken after the fourth card", 4, nullptr,
         [](SmeVcfOnSim *t, int o) { return ItfMng_exec(t->mng, o); }},
        {"a card read and the link taken", 2, nullptr,
         [](SmeVcfOnSim *t, int o) {
             int r = t->itf->readBeg(t->itf, nullptr, 0);
             return r < 0 ? r : ItfMng_exec(t->mng, o);
         }},
        {"a card inserted", 3, nullptr,
         [](SmeVcfOnSim *t, int) {
             int index;
             return t->insert(kCard, &index);
         }},
        {"a BFB time-out", 2, "bfb silent 1", nullptr},
        {"a spoilt answer", 3, "obex badhdr 1", nullptr},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        std::map<int, int> seen;
        int index = -2, res, steps = 0;
        bool done = false;
        for (int first = 1; (res = itf->listBeg(itf, nullptr, &index, first)) == 1 && ++steps < 50; first = 0) {
            seen[index]++;
            if (done || (int)seen.size() != r.after) continue;
            done = true;
            if (r.between) {
                ASSERT_GE(r.between(this, other), 0);
            } else {
                control(r.fault);
            }
        }
        for (auto &c : seen) EXPECT_EQ(c.second, 1) << "card " << c.first;
        if (r.fault) {
            EXPECT_LT(res, 0);
            EXPECT_EQ((int)seen.size(), r.after);
            EXPECT_EQ(itf->listBeg(itf, nullptr, &index, 0), res) << "the walk stays ended";
        } else {
            EXPECT_EQ(res, 0);
            EXPECT_GE(seen.size(), 6u);
            EXPECT_EQ(itf->listBeg(itf, nullptr, &index, 0), 0) << "the walk stays at its end";
        }
        for (int i = 0; i < 6; ++i) EXPECT_TRUE(r.fault || seen.count(i)) << "card " << i;
    }
}

} // namespace
