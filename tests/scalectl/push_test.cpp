// scalectl push: one file to many scales, each on its own thread from
// opening its line on, so that a scale that does not answer delays nobody.
#if defined(SCALELINK_HAVE_SCALESIM) && defined(SCALECTL_EXECUTABLE)

#include <chrono>

#include "scalectl/scalectl_run.h"
#include "support/test_clock.h"

namespace scalectl::test {
namespace {

TEST_F(Scalectl, PushTellsEachScaleApartAndFailsWhenOneDoesNotAnswer) {
    scalesim::Simulator good1, good2, silent;
    ASSERT_TRUE(started(good1));
    ASSERT_TRUE(started(good2));
    ASSERT_TRUE(started(silent));
    // The count is far higher than the replies one push can ask for, so this scale stays silent
    // throughout.
    silent.dropReplies(1000000);
    // The silent scale stands between the two good ones, so good2 is only served if the failure
    // before it does not end the push.
    Outcome r = run("push examples/prices.txt --scales " + good1.descriptor() + "," +
                        silent.descriptor() + "," + good2.descriptor(),
                    {}, scalelink::test::testClockEnvironment());
    EXPECT_EQ(r.exitCode, 1);
    std::istringstream lines(r.out);
    std::string line;
    int ok = 0, failed = 0;
    while (std::getline(lines, line)) {
        // rfind with position 0 matches only at the start of the line, so each row is assigned by
        // the scale it begins with and other lines, such as a summary, are passed over.
        if (line.rfind(good1.descriptor(), 0) == 0 || line.rfind(good2.descriptor(), 0) == 0) {
            EXPECT_NE(line.find(" ok "), std::string::npos) << line;
            EXPECT_NE(line.find(" 246 "), std::string::npos) << line;
            ++ok;
        } else if (line.rfind(silent.descriptor(), 0) == 0) {
            EXPECT_NE(line.find("FAILED"), std::string::npos) << line;
            EXPECT_NE(
                line.find("no reply within 5 s from 127.0.0.1:" + std::to_string(silent.port())),
                std::string::npos)
                << line;
            ++failed;
        }
    }
    // Without these counts the test would pass on output with no matching rows, as the checks in
    // the loop would not run.
    EXPECT_EQ(ok, 2) << r.out;
    EXPECT_EQ(failed, 1) << r.out;
    EXPECT_EQ(good1.records(kPlu).size(), 246u);
    EXPECT_EQ(good2.records(kPlu).size(), 246u);
}

// Three silent scales cost 5 s each when opened one after another; in
// parallel the whole push takes about one time-out. On a test clock ten
// times faster, so are the limits.
TEST_F(Scalectl, UnreachableScalesAreWaitedForAtOnce) {
    constexpr int kScale = 10;
    scalesim::Simulator good, s1, s2, s3;
    // The loops go over pointers because a braced list of the simulators themselves would copy
    // them.
    for (scalesim::Simulator* sim : {&good, &s1, &s2, &s3}) ASSERT_TRUE(started(*sim));
    for (scalesim::Simulator* sim : {&s1, &s2, &s3}) sim->dropReplies(1000000);
    const auto start = std::chrono::steady_clock::now();
    // The silent scales come first and the good one last, so a push working in turn would reach it
    // only after three time-outs.
    Outcome r = run("push examples/tares.txt --scales " + s1.descriptor() + "," + s2.descriptor() +
                        "," + s3.descriptor() + "," + good.descriptor(),
                    {}, scalelink::test::testClockEnvironment(kScale));
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(r.exitCode, 1) << r.out;
    // At ten times the speed a time-out of 5 s takes 0.5 s. One after another the three would need
    // at least 1.5 s, in parallel about 0.5 s, and the limit of 0.9 s lies between the two.
    EXPECT_LT(seconds, 9.0 / kScale) << r.out;
    EXPECT_NE(r.out.find("1 of 4 scales took examples/tares.txt"), std::string::npos) << r.out;
    EXPECT_EQ(good.records(kTare).size(), 8u);
}

TEST_F(Scalectl, ScaleListsAreTrimmedAndReadFromFiles) {
    scalesim::Simulator a, b, c;
    for (scalesim::Simulator* sim : {&a, &b, &c}) ASSERT_TRUE(started(*sim));
    // The list has a comment line, a blank line, and an entry with blanks around it and a comment
    // behind it. Only the two descriptors may count as scales.
    const std::string list = file("shops.txt", "# the deli scales\n" + a.descriptor() + "\n\n  " +
                                                   b.descriptor() + "  # by the door\n");
    // The whole value stands in single quotes for the shell, so the path's first and last
    // characters, its own quotes, are taken off. The comma at the end leaves an empty entry, which
    // must not count as a fourth scale.
    Outcome r = run("push examples/tares.txt --scales ' @" + list.substr(1, list.size() - 2) +
                    " , " + c.descriptor() + " ,'");
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("3 of 3 scales took"), std::string::npos) << r.out;
    for (scalesim::Simulator* sim : {&a, &b, &c}) EXPECT_EQ(sim->records(kTare).size(), 8u);

    struct Case {
        std::string scales;
        int exitCode;
        const char* says;
    };
    // A value that names no scale or a wrong one ends with 2, a list file that cannot be opened
    // with 6. In the last case one bad name refuses the whole command although the other scale is
    // running.
    const Case cases[] = {
        {"' , '", 2, "--scales names no scale"},
        {"@/no/such/list", 6, "cannot open /no/such/list"},
        {a.descriptor() + ",192.168.1.20", 2, "\"192.168.1.20\" does not name a scale"},
    };
    for (const Case& k : cases) {
        Outcome bad = run("push examples/tares.txt --scales " + k.scales);
        EXPECT_EQ(bad.exitCode, k.exitCode) << k.scales << bad.err;
        EXPECT_NE(bad.err.find(k.says), std::string::npos) << bad.err;
    }
}

// Lines on several threads at once; under ThreadSanitizer the program itself
// is checked too, and a race ends it with a non-zero exit.
using ScalectlConcurrency = Scalectl;

TEST_F(ScalectlConcurrency, PushServesThreeScalesAtOnce) {
    scalesim::Simulator a, b, c;
    ASSERT_TRUE(started(a));
    ASSERT_TRUE(started(b));
    ASSERT_TRUE(started(c));
    Outcome r = run("--json push examples/prices.txt --jobs 3 --scales " + a.descriptor() + "," +
                    b.descriptor() + "," + c.descriptor());
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    // With false as the last argument a parse error gives a discarded value instead of an
    // exception, so the check below can print the output.
    nlohmann::json doc = nlohmann::json::parse(r.out, nullptr, false);
    ASSERT_FALSE(doc.is_discarded()) << r.out;
    // The size is checked first, since an empty array would pass the loop unnoticed.
    ASSERT_EQ(doc["scales"].size(), 3u);
    for (const auto& row : doc["scales"]) {
        EXPECT_TRUE(row["ok"].get<bool>()) << row.dump();
        EXPECT_EQ(row["sent"], 246);
    }
    for (scalesim::Simulator* sim : {&a, &b, &c}) {
        EXPECT_EQ(sim->records(kPlu).size(), 246u) << sim->descriptor();
    }
}

}  // namespace
}  // namespace scalectl::test

#endif
