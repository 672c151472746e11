// --json as a script reads it: one valid document on stdout whatever bytes
// the records hold (bytes that are not UTF-8 as \xHH, a backslash as \\),
// also when stdout cannot be written after the scale was changed; report
// --format csv as RFC 4180 with the report's column names.
#if defined(SCALELINK_HAVE_SCALESIM) && defined(SCALECTL_EXECUTABLE)

#include <sys/wait.h>

#include <cstdlib>

#include "core/output.h"
#include "scalectl/scalectl_run.h"

namespace scalectl::test {
namespace {

// The bytes a text of jsonText stands for: the inverse a script applies.
std::string unescaped(const std::string& text) {
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') {
            bytes += '\\';
            ++i;
        } else if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
            bytes += static_cast<char>(std::stoi(text.substr(i + 2, 2), nullptr, 16));
            i += 3;
        } else {
            bytes += text[i];
        }
    }
    return bytes;
}

TEST(ScalectlJsonText, EscapesWhatIsNotUtf8AndNothingElse) {
    struct Case {
        const char* what;
        std::string bytes;
        std::string text;
    };
    const Case cases[] = {
        {"plain", "Ham 1.99", "Ham 1.99"},
        {"a backslash", "a\\b", "a\\\\b"},
        {"two-byte character", "Caf\xC3\xA9", "Caf\xC3\xA9"},
        {"four-byte character", "\xF0\x9F\x8D\x8E", "\xF0\x9F\x8D\x8E"},
        {"a name cut inside a character", "Caf\xC3", "Caf\\xC3"},
        {"a code page byte", "Caf\xE9 au lait", "Caf\\xE9 au lait"},
        {"an overlong slash", "\xC0\xAF", "\\xC0\\xAF"},
        {"a surrogate", "\xED\xA0\x80", "\\xED\\xA0\\x80"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
        {"a lone continuation byte", "a\x80z", "a\\x80z"},
        {"a control byte", std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string text = jsonText(c.bytes);
        EXPECT_EQ(text, c.text);
        EXPECT_TRUE(isUtf8(text));
        EXPECT_EQ(unescaped(text), c.bytes);
    }
}

// The name field of a PLU record, from the library's column table.
scalelink_column_info_t pluNameColumn() {
    for (int i = 0;; ++i) {
        scalelink_column_info_t col{};
        if (scalelink_column_info(kPlu, i, &col, sizeof col) <= 0) break;
        if (std::string(col.name) == "name") return col;
    }
    ADD_FAILURE() << "PLU has no name column";
    return {};
}

// PLU k holds the byte k - 1 in its name between "<" and ">" (PLU 1 to
// 256), and PLU 300 a name cut inside a character.
std::vector<std::vector<std::uint8_t>> everyByteRecords() {
    const scalelink_column_info_t name = pluNameColumn();
    std::vector<std::vector<std::uint8_t>> records;
    auto record = [&](std::uint32_t key, const std::string& text) {
        // A record as the library writes it (the name padded with blanks), then the name's bytes.
        std::vector<std::uint8_t> r(68, 0);
        const std::string line = std::to_string(key) + ",0,0,1.00,0,0,0,0,0,0.000,1,0,0,x";
        EXPECT_EQ(StrToBinPlu(line.c_str(), line.size(), r.data(), r.size(), ","), 68);
        for (std::size_t i = 0; i < text.size() && i < static_cast<std::size_t>(name.width); ++i) {
            r[static_cast<std::size_t>(name.fieldOffset) + i] = static_cast<std::uint8_t>(text[i]);
        }
        records.push_back(r);
    };
    for (int b = 0; b < 256; ++b) {
        record(static_cast<std::uint32_t>(b + 1), std::string("<") + static_cast<char>(b) + ">");
    }
    record(300, "Caf\xC3");
    return records;
}

// PLU 0: a name whose bytes after a NUL no line can give back, so that read
// stops at it with an error that quotes a byte that is not UTF-8.
std::vector<std::uint8_t> unreadableRecord() {
    std::vector<std::uint8_t> r = everyByteRecords().front();
    r[0] = 0;
    const scalelink_column_info_t name = pluNameColumn();
    const std::string text("<\xE9\0>", 4);
    std::copy(text.begin(), text.end(), r.begin() + name.fieldOffset);
    return r;
}

// Bytes a line of a text file cannot carry in a name: the end of the text,
// the separators (comma and tab) and the line ends.
bool breaksALine(std::uint32_t key) {
    return key == 1 || key == ',' + 1 || key == '\t' + 1 || key == '\r' + 1 || key == '\n' + 1;
}

nlohmann::json documentOf(const Outcome& r) {
    nlohmann::json doc = nlohmann::json::parse(r.out, nullptr, false);
    EXPECT_FALSE(doc.is_discarded()) << r.out.substr(0, 2000) << r.err;
    if (!doc.is_discarded()) {
        EXPECT_EQ(doc.value("exit", -1), r.exitCode) << r.err;
        // The run's own document, not the last-resort one.
        EXPECT_TRUE(doc.contains("command")) << doc.dump();
    }
    return doc;
}

// Every byte value, on the scale and in a file, through read, diff, send
// and backup: whatever each run makes of them, it ends with one document.
TEST_F(Scalectl, EveryByteValueGivesOneParsableDocument) {
    scalesim::Simulator sim, other;
    ASSERT_TRUE(started(sim));
    ASSERT_TRUE(started(other));
    for (const auto& r : everyByteRecords()) sim.putRecord(kPlu, r);
    sim.putRecord(kPlu, unreadableRecord());
    std::string lines = "[QZ_STAND_FIRE,PLU,WRITE,0,0,0,0]\r\n";
    for (int b = 0; b < 256; ++b) {
        lines += std::to_string(b + 1) + ",0,0,1.00,0,0,0,0,0,0.000,1,0,0,<" +
                 static_cast<char>(b) + ">\r\n";
    }
    const std::string all =
        file("all.txt", lines + "300,0,0,1.00,0,0,0,0,0,0.000,1,0,0,Caf\xC3\r\n");
    const std::string runs[] = {
        scaleOf(sim) + " read PLU",
        scaleOf(sim) + " diff " + all,
        scaleOf(sim) + " diff --delete " + all,
        scaleOf(other) + " send " + all,
        scaleOf(other) + " send --skip-bad " + all,
        scaleOf(sim) + " backup -o '" + (m_dir / "all").string() + "'",
    };
    for (const std::string& args : runs) {
        SCOPED_TRACE(args);
        Outcome r = run("--json " + args);
        nlohmann::json doc = documentOf(r);
        if (args.find(" read ") != std::string::npos) {
            EXPECT_NE(doc.value("error", "").find("<\\xE9"), std::string::npos) << doc.dump();
            EXPECT_EQ(doc["escaped_bytes"], true);
        }
    }
}

// The names a text file can carry come back exactly: read's escaped text is
// the bytes of its file, which sent to another scale stores the same records.
TEST_F(Scalectl, EscapedTextsStandForTheBytesTheScaleHolds) {
    scalesim::Simulator sim, other;
    ASSERT_TRUE(started(sim));
    ASSERT_TRUE(started(other));
    for (const auto& r : everyByteRecords()) {
        const std::uint32_t key = r[0] | r[1] << 8;
        if (!breaksALine(key)) sim.putRecord(kPlu, r);
    }
    const fs::path saved = m_dir / "plu.txt";
    Outcome r = run("--json " + scaleOf(sim) + " read PLU -o '" + saved.string() + "'");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    nlohmann::json doc = documentOf(r);
    EXPECT_EQ(doc["escaped_bytes"], true);
    std::map<std::uint32_t, std::string> texts;
    for (const auto& rec : doc["records"]) texts[rec["key"]] = rec["line"];
    EXPECT_EQ(texts.size(), 252u);
    EXPECT_NE(texts[0xE9 + 1].find("<\\xE9>"), std::string::npos) << texts[0xE9 + 1];
    EXPECT_NE(texts['\\' + 1].find("<\\\\>"), std::string::npos) << texts['\\' + 1];
    EXPECT_NE(texts['A' + 1].find("<A>"), std::string::npos) << texts['A' + 1];
    EXPECT_NE(texts[300].find("Caf\\xC3"), std::string::npos) << texts[300];
    const std::string file = slurp(saved);
    for (const auto& [key, text] : texts) {
        SCOPED_TRACE(key);
        EXPECT_NE(file.find(unescaped(text) + "\r\n"), std::string::npos);
    }

    const std::string quoted = "'" + saved.string() + "'";
    // The file holds the scale's bytes as they are: sent back in their code page.
    r = run("--json --encoding 28591 " + scaleOf(other) + " send " + quoted);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    documentOf(r);
    EXPECT_EQ(other.records(kPlu).size(), 252u);
    EXPECT_TRUE(other.records(kPlu) == sim.records(kPlu)) << "the same records, byte for byte";
    r = run("--json --encoding 28591 " + scaleOf(other) + " diff " + quoted);
    EXPECT_EQ(r.exitCode, 0) << r.out.substr(0, 2000);
    documentOf(r);
    r = run("--json " + scaleOf(sim) + " backup -o '" + (m_dir / "b").string() + "'");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    documentOf(r);
}

// A run that changed the scale and then cannot write its document: exit 6,
// and the document on stderr.
TEST_F(Scalectl, AResultThatCannotBeWrittenIsAFailureWithTheResultOnStderr) {
    scalesim::Simulator sim;
    ASSERT_TRUE(started(sim));
    const fs::path err = m_dir / "err.txt";
    for (const std::string& flags : {std::string("--json "), std::string()}) {
        SCOPED_TRACE(flags);
        sim.clearStore();
        const std::string command = "cd '" SCALELINK_SOURCE_DIR "' && '" + exe() + "' " + flags +
                                    scaleOf(sim) + " send examples/tares.txt >/dev/full 2>'" +
                                    err.string() + "'";
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 6);
        const std::string text = slurp(err);
        EXPECT_NE(text.find("cannot write to standard output"), std::string::npos) << text;
        if (!flags.empty()) {
            const std::string json = text.substr(text.find('{'));
            nlohmann::json doc = nlohmann::json::parse(json, nullptr, false);
            ASSERT_FALSE(doc.is_discarded()) << text;
            EXPECT_EQ(doc["sent"], 8);
        }
        EXPECT_EQ(sim.records(kTare).size(), 8u) << "the records were sent";
    }
}

// PLU total report records with a name that holds a comma and a quote.
TEST_F(Scalectl, ReportCsvHasTheColumnNamesAndQuotesWhereRfc4180Says) {
    scalesim::Simulator sim;
    ASSERT_TRUE(started(sim));
    constexpr std::uint16_t kPluTotal = 4001;
    auto field = [](std::uint16_t code, const char* name) {
        for (int i = 0;; ++i) {
            scalelink_column_info_t col{};
            if (scalelink_column_info(code, i, &col, sizeof col) <= 0) break;
            if (std::string(col.name) == name) return col;
        }
        ADD_FAILURE() << name;
        return scalelink_column_info_t{};
    };
    std::vector<std::uint8_t> records;
    auto add = [&](std::int32_t number, const std::string& name, std::int32_t amount) {
        std::vector<std::uint8_t> r(58, 0);
        auto put = [&](const scalelink_column_info_t& col, std::int32_t v) {
            for (int i = 0; i < col.fieldSize; ++i)
                r[col.fieldOffset + i] = static_cast<std::uint8_t>(v >> (8 * i));
        };
        put(field(kPluTotal, "number"), number);
        put(field(kPluTotal, "amount_a"), amount);
        const auto nameCol = field(kPluTotal, "name");
        std::copy(name.begin(), name.end(), r.begin() + nameCol.fieldOffset);
        records.insert(records.end(), r.begin(), r.end());
    };
    add(1, "Ham, \"smoked\"", 1234);
    add(2, "Cheese", 50);
    sim.setReportData(kPluTotal, records);

    Outcome text = run(scaleOf(sim) + " report 'PLU Total Report'");
    ASSERT_EQ(text.exitCode, 0) << text.err;
    Outcome r = run(scaleOf(sim) + " report --format csv 'PLU Total Report'");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string header = r.out.substr(0, r.out.find("\r\n"));
    EXPECT_EQ(header.rfind("lead,number,", 0), 0u) << header;
    EXPECT_NE(header.find(",name,"), std::string::npos) << header;
    EXPECT_NE(r.out.find(",\"Ham, \"\"smoked\"\"\","), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(",Cheese,"), std::string::npos) << r.out;
    // Every data row has as many fields as the header (quoted commas aside).
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'),
              std::count(text.out.begin(), text.out.end(), '\n') + 1);

    r = run("--json " + scaleOf(sim) + " report 'PLU Total Report'");
    nlohmann::json doc = documentOf(r);
    ASSERT_GE(doc["rows"].size(), 2u) << doc.dump();
    EXPECT_EQ(doc["rows"][0]["name"], "Ham, \"smoked\"");
    EXPECT_EQ(doc["rows"][0]["amount_a"], "12.34");
    EXPECT_EQ(doc["rows"][1]["name"], "Cheese");
    EXPECT_EQ(doc["rows"][1]["number"], "2");
}

}  // namespace
}  // namespace scalectl::test

#endif
