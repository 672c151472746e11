// scalelink_scale_info: what Check_Scale_type leaves on the line, and the
// size rules of a struct that can grow.
#include <cstring>
#include <memory>

#include "support/test_clock.h"
#include "transfer/transfer_fixture.h"

namespace scalelink::testing {
namespace {

// Checks what scalelink_scale_info reports about a line after Check_Scale_type has talked to a
// simulated scale, and how many bytes it writes for hosts built with a smaller or larger struct.
// Most cases identify the scale on the fixture's handle and then read the struct through info().
// Structs are filled with 0xA5 beforehand where it matters which bytes the export wrote. The last
// case runs its own simulator, because it has to destroy it and start another on the same port.
class ScaleInfo : public SimulatorFixture {
  protected:
    void SetUp() override {
        SimulatorFixture::SetUp();
        registry::clearRegistry();
    }
    scalelink_scale_info_t info() {
        scalelink_scale_info_t out;
        // The pattern makes a member the export did not write stand out, where a zero could pass
        // for a real value. The size is set afterwards because the fill would overwrite it.
        std::memset(&out, 0xA5, sizeof out);
        out.size = sizeof out;
        // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function
        // returning a struct cannot do.
        EXPECT_EQ(scalelink_scale_info(handle, &out, sizeof out), 0)
            << scalelink_error_name(scalelink_last_error());
        return out;
    }
};

TEST_F(ScaleInfo, AScaleThatAcknowledgesHasItsClockSet) {
    ASSERT_EQ(Check_Scale_type(handle), 6);
    const scalelink_scale_info_t i = info();
    EXPECT_EQ(i.size, sizeof(scalelink_scale_info_t));
    EXPECT_EQ(i.answer, 6);
    EXPECT_EQ(i.variant, 0);
    // The clock counts as set after the answer 6 only; the answer 102 in the next case leaves this
    // at 0.
    EXPECT_EQ(i.clock_set, 1);
    EXPECT_STREQ(i.address, "127.0.0.1");
    EXPECT_EQ(i.port, sim.port());
    EXPECT_EQ(i.trace_lines_lost, 0u);
    EXPECT_EQ(scalelink_last_error(), SCALELINK_E_NONE);
}

TEST_F(ScaleInfo, AScaleThatAnswers102TellsItsVariant) {
    sim.setVariantMode(true, 35);
    ASSERT_EQ(Check_Scale_type(handle), 102);
    const scalelink_scale_info_t i = info();
    EXPECT_EQ(i.answer, 102);
    EXPECT_EQ(i.variant, 35);
    EXPECT_EQ(i.clock_set, 0);
}

TEST_F(ScaleInfo, TheLatestIdentificationCounts) {
    sim.setVariantMode(true, 35);
    ASSERT_EQ(Check_Scale_type(handle), 102);
    sim.setVariantMode(false, 0);
    ASSERT_EQ(Check_Scale_type(handle), 6);
    const scalelink_scale_info_t i = info();
    EXPECT_EQ(i.answer, 6);
    EXPECT_EQ(i.clock_set, 1);
    // The second identification replaces answer and clock_set but not variant, so 35 is still
    // there beside the answer 6. Code that uses variant has to look at answer first.
    EXPECT_EQ(i.variant, 35);  // the variant stays with the line
}

TEST_F(ScaleInfo, RefusalsLeaveTheStructUntouched) {
    ASSERT_EQ(Check_Scale_type(handle), 6);
    struct Case {
        const char* what;
        int handle;
        unsigned long size;
        int code;
    } cases[] = {
        {"unknown handle", 987654, sizeof(scalelink_scale_info_t), SCALELINK_E_UNKNOWN_HANDLE},
        {"only the size member", handle, 4, SCALELINK_E_BUFFER_TOO_SMALL},
        {"one byte short of the first version", handle, 83, SCALELINK_E_BUFFER_TOO_SMALL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A raw byte array lets the loop below compare padding as well as members, so even a size
        // or answer written before the refusal would show.
        unsigned char bytes[sizeof(scalelink_scale_info_t)];
        std::memset(bytes, 0xA5, sizeof bytes);
        EXPECT_EQ(scalelink_scale_info(c.handle, reinterpret_cast<scalelink_scale_info_t*>(bytes),
                                       c.size),
                  -1);
        EXPECT_EQ(scalelink_last_error(), c.code);
        for (unsigned char b : bytes) ASSERT_EQ(b, 0xA5);
    }
    // The size is large enough here, so the null pointer alone is what gets refused, and with a
    // different code from a short size.
    EXPECT_EQ(scalelink_scale_info(handle, nullptr, 84), -1);
    EXPECT_EQ(scalelink_last_error(), SCALELINK_E_BAD_ARGUMENT);
}

TEST_F(ScaleInfo, ALineNotYetIdentifiedSaysSo) {
    test::TestClock clock;
    scalelink_scale_info_t i{};
    EXPECT_EQ(scalelink_scale_info(handle, &i, sizeof i), -1);
    EXPECT_EQ(scalelink_last_error(), SCALELINK_E_NOT_IDENTIFIED);
    // a scale that never answers leaves it so
    sim.dropReplies(1);
    EXPECT_EQ(Check_Scale_type(handle), -1);
    // Asked again because the failed Check_Scale_type recorded an error of its own; this call
    // replaces it with the code the host gets for a line without an identification.
    EXPECT_EQ(scalelink_scale_info(handle, &i, sizeof i), -1);
    EXPECT_EQ(scalelink_last_error(), SCALELINK_E_NOT_IDENTIFIED);
}

// A host built against the first version's 84 bytes gets them, and not a
// byte of the members added since.
TEST_F(ScaleInfo, AHostOfTheFirstVersionGetsItsMembersOnly) {
    ASSERT_EQ(Check_Scale_type(handle), 6);
    scalelink_scale_info_t i;
    std::memset(&i, 0xA5, sizeof i);
    ASSERT_EQ(scalelink_scale_info(handle, &i, 84), 0);
    // The size that comes back is the number of bytes filled in, here the 84 the host offered and
    // not the size of the library's own struct.
    EXPECT_EQ(i.size, 84u);
    EXPECT_EQ(i.answer, 6);
    // This member lies beyond byte 84, so it still holds the fill, four times 0xA5.
    EXPECT_EQ(i.trace_lines_lost, 0xA5A5A5A5u);
    const auto* bytes = reinterpret_cast<const unsigned char*>(&i);
    for (std::size_t k = 84; k < sizeof i; ++k) ASSERT_EQ(bytes[k], 0xA5) << "byte " << k;
}

TEST_F(ScaleInfo, AHostWithALaterLargerStructGetsWhatThisVersionKnows) {
    ASSERT_EQ(Check_Scale_type(handle), 6);
    // The known struct comes first, so its address is that of the whole and the larger size covers
    // futureMember too.
    struct Later {
        scalelink_scale_info_t known;
        int futureMember;
    } later;
    later.futureMember = 77;
    later.known.size = sizeof later;
    ASSERT_EQ(scalelink_scale_info(handle, &later.known, sizeof later), 0);
    // The library lowers the size to that of its own struct. A newer host can tell from this that
    // its later members were not filled in, as the untouched 77 confirms.
    EXPECT_EQ(later.known.size, sizeof(scalelink_scale_info_t));
    EXPECT_EQ(later.known.answer, 6);
    EXPECT_EQ(later.futureMember, 77);
}

// The count a host compares to tell that the scale may have restarted.
TEST(ScaleInfoConnections, EveryConnectCountsASilentReconnectIncluded) {
    registry::RegisterHandlers(6);
    auto sim = std::make_unique<scalesim::Simulator>(scalesim::Options{});
    ASSERT_TRUE(test::started(*sim));
    const int handle = setup_line(sim->descriptor().c_str(), nullptr, nullptr, 0, 0);
    ASSERT_NE(handle, 0);
    // Each call reads into a fresh zeroed struct, so a count from an earlier read cannot be
    // mistaken for a new one.
    const auto connections = [&] {
        scalelink_scale_info_t i{};
        i.size = sizeof i;
        EXPECT_EQ(scalelink_scale_info(handle, &i, sizeof i), 0);
        EXPECT_EQ(i.size, sizeof i);
        return i.connections;
    };
    ASSERT_EQ(Check_Scale_type(handle), 6);
    EXPECT_EQ(connections(), 1u);
    ASSERT_EQ(Check_Scale_type(handle), 6);
    EXPECT_EQ(connections(), 1u) << "an exchange on the open connection";

    // The scale restarts on its port: the next exchange connects again
    // without telling the host otherwise.
    scalesim::Options options;
    // The port is taken while the old simulator still exists, and that one is destroyed before the
    // new one is built, since both use the same port. The handle keeps its descriptor, so the
    // scale has to come back at the same place.
    options.port = sim->port();
    sim.reset();
    sim = std::make_unique<scalesim::Simulator>(options);
    ASSERT_TRUE(test::started(*sim));
    ASSERT_EQ(Check_Scale_type(handle), 6);
    // The restart cost the host no failed call: Check_Scale_type still answered 6, and the count
    // going from 1 to 2 is the only sign of it.
    EXPECT_EQ(connections(), 2u);

    // A failed exchange closes the line; the next call connects again.
    sim->setFault("close-after=1");
    // This exchange fails on connection 2 without adding to the count; the successful call after
    // it opens connection 3.
    EXPECT_EQ(Check_Scale_type(handle), -1);
    ASSERT_EQ(Check_Scale_type(handle), 6);
    EXPECT_EQ(connections(), 3u);
    kill_line(handle);
    registry::clearRegistry();
}

}  // namespace
}  // namespace scalelink::testing
