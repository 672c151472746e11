// Scale addresses as a person writes them: dotted IPv4 or a host name
// (resolved by scalectl when the scale's run starts), a bare HOST:PORT in
// --scales; a malformed address or port is a usage error before anything is
// opened, a name that does not resolve fails its own scale only.
#if defined(SCALELINK_HAVE_SCALESIM) && defined(SCALECTL_EXECUTABLE)

#include "scalectl/scalectl_run.h"
#include "support/refused_port.h"

namespace scalectl::test {
namespace {

TEST_F(Scalectl, ScaleAddressesAreCheckedAndHostNamesResolved) {
    scalesim::Simulator sim;
    ASSERT_TRUE(started(sim));
    const std::string port = std::to_string(sim.port());
    struct Case {
        std::string scale;
        int exitCode;
        const char* says;
    };
    const char* forms =
        "write network:ADDRESS:PORT, where ADDRESS is a dotted IPv4 address or a "
        "host name and PORT a number from 1 to 65534";
    const Case cases[] = {
        {"network:127.0.0.1:abc", 2, "\"abc\" is no port"},
        {"network:127.0.0.1:", 2, "\"\" is no port"},
        {"network:127.0.0.1:0", 2, "\"0\" is no port"},
        {"network:127.0.0.1:65535", 2, "\"65535\" is no port"},
        {"network:127.0.0.1:30x1", 2, "\"30x1\" is no port"},
        {"network:300.1.1.1:" + port, 2, "\"300.1.1.1\" is neither a dotted IPv4 address"},
        {"network:127.0.1:" + port, 2, "\"127.0.1\" is neither"},
        {"network:scale_1:" + port, 2, "\"scale_1\" is neither"},
        {"network:-scale:" + port, 2, "\"-scale\" is neither"},
        {"network::" + port, 2, "\"\" is neither"},
        {"network:nosuch.invalid:" + port, 3, "the host name \"nosuch.invalid\" does not resolve"},
        {"network:localhost:" + port, 0, ""},
        {"n:LocalHost:" + port, 0, ""},
        {"network:127.0.0.1:" + port, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        for (const std::string& how :
             {"--scale '" + c.scale + "' identify", std::string("identify")}) {
            Outcome r = run(how, {}, how == "identify" ? "SCALECTL_SCALE='" + c.scale + "'" : "");
            EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
            EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
            if (c.exitCode == 2) {
                EXPECT_NE(r.err.find(forms), std::string::npos) << r.err;
            }
        }
    }
    // Only the good ones reached the scale: two identifications each.
    std::size_t clockFrames = 0;
    for (const auto& f : sim.frames()) clockFrames += f.dataType == 238;
    EXPECT_EQ(clockFrames, 6u);
}

TEST_F(Scalectl, PushTakesBareHostPortAndGivesEachScalesExitCode) {
    scalesim::Simulator a, b;
    ASSERT_TRUE(started(a));
    ASSERT_TRUE(started(b));
    const scalelink::testing::RefusedPort closed;
    Outcome r =
        run("--json push examples/tares.txt --scales 127.0.0.1:" + std::to_string(a.port()) +
            ",localhost:" + std::to_string(b.port()) +
            ",127.0.0.1:" + std::to_string(closed.port()) + ",nosuch.invalid:3001");
    EXPECT_EQ(r.exitCode, 1) << r.err;
    nlohmann::json doc = nlohmann::json::parse(r.out, nullptr, false);
    ASSERT_FALSE(doc.is_discarded()) << r.out;
    ASSERT_EQ(doc["scales"].size(), 4u) << doc.dump();
    const int exits[] = {0, 0, 3, 3};
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(doc["scales"][i]["exit"], exits[i]) << doc["scales"][i].dump();
        EXPECT_EQ(doc["scales"][i]["ok"], exits[i] == 0);
    }
    EXPECT_EQ(a.records(kTare).size(), 8u);
    EXPECT_EQ(b.records(kTare).size(), 8u);

    // A malformed entry stops the push before any scale is touched.
    a.clearStore();
    r = run("push examples/tares.txt --scales 127.0.0.1:" + std::to_string(a.port()) +
            ",127.0.0.1:abc");
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_NE(r.err.find("\"abc\" is no port"), std::string::npos) << r.err;
    EXPECT_TRUE(a.records(kTare).empty());
}

}  // namespace
}  // namespace scalectl::test

#endif
