// report: a sales report read from the scale as text.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <nlohmann/json.hpp>

#include "commands/commands.h"
#include "core/failure.h"
#include "core/files.h"
#include "core/line.h"
#include "core/output.h"
#include "core/transfers.h"
#include "core/types.h"

namespace scalectl {

namespace {

struct ReportOptions {
    std::string name;
    std::string out;
    std::string format = "text";
};

struct ReportColumn {
    std::string name;
    int kind = SCALELINK_KIND_NONE;
    std::string constant;
};

// The columns of a report's lines, in their order, from the library's table.
std::vector<ReportColumn> reportColumns(const TypeInfo& type) {
    std::vector<std::pair<int, ReportColumn>> found;
    for (int i = 0;; ++i) {
        scalelink_column_info_t col{};
        if (scalelink_column_info(type.code, i, &col, sizeof col) <= 0) break;
        if (col.column <= 0 || col.name == nullptr) continue;
        found.push_back({col.column, {col.name, col.kind, col.constant ? col.constant : ""}});
    }
    std::sort(found.begin(), found.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<ReportColumn> columns;
    for (auto& [number, column] : found) columns.push_back(std::move(column));
    return columns;
}

bool isNumber(const std::string& f, bool decimal) {
    std::size_t at = !f.empty() && f[0] == '-' ? 1 : 0, digits = 0, dots = 0;
    for (; at < f.size(); ++at) {
        if (f[at] == '.' && decimal && digits > 0) {
            ++dots;
        } else if (f[at] >= '0' && f[at] <= '9') {
            ++digits;
        } else {
            return false;
        }
    }
    return digits > 0 && dots <= 1 && f.back() != '.';
}

// Whether a field can be the column's: only texts hold the separator, so the
// other columns tell where the texts end.
bool fits(const ReportColumn& c, const std::string& f) {
    switch (c.kind) {
        case SCALELINK_KIND_CONSTANT:
            return f == c.constant;
        case SCALELINK_KIND_INTEGER:
            return isNumber(f, false);
        case SCALELINK_KIND_DECIMAL:
        case SCALELINK_KIND_NUMBER:
            return isNumber(f, true);
        case SCALELINK_KIND_FLAG:
            return f == "0" || f == "1";
        default:
            return true;
    }
}

// The pieces a column is split into at commas, before a text's own commas
// (a constant column may stand for several fields: "0,0,0").
std::size_t basePieces(const ReportColumn& c) {
    if (c.kind != SCALELINK_KIND_CONSTANT) return 1;
    return 1 + static_cast<std::size_t>(std::count(c.constant.begin(), c.constant.end(), ','));
}

// Lays the pieces of a line split at every comma onto the columns, giving
// each text column `extra[i]` more pieces; false when a column does not fit.
bool layOut(const std::vector<ReportColumn>& columns, const std::vector<std::string>& pieces,
            const std::vector<std::size_t>& extra, std::vector<std::string>& fields) {
    fields.clear();
    std::size_t at = 0, text = 0;
    for (const ReportColumn& c : columns) {
        std::size_t take = basePieces(c) + (c.kind == SCALELINK_KIND_TEXT ? extra[text++] : 0);
        if (at + take > pieces.size()) return false;
        std::string field = pieces[at];
        for (std::size_t i = 1; i < take; ++i) field += "," + pieces[at + i];
        at += take;
        if (!fits(c, field)) return false;
        fields.push_back(std::move(field));
    }
    return at == pieces.size();
}

// A report line split into its columns. A text may hold the separator: of
// the ways to give the surplus pieces to the texts, the one way where every
// other column fits is taken; none or several, and the line is refused
// rather than split by a guess.
std::vector<std::string> reportFields(const TypeInfo& type,
                                      const std::vector<ReportColumn>& columns,
                                      const std::string& line, std::size_t number) {
    std::vector<std::string> pieces;
    for (std::size_t at = 0;;) {
        const std::size_t comma = line.find(',', at);
        pieces.push_back(line.substr(at, comma == std::string::npos ? comma : comma - at));
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    std::size_t texts = 0, base = 0;
    for (const ReportColumn& c : columns) {
        texts += c.kind == SCALELINK_KIND_TEXT;
        base += basePieces(c);
    }
    std::vector<std::string> found, fields;
    int ways = 0;
    std::vector<std::size_t> extra(texts, 0);
    // Every way to share the surplus among the texts (few: reports have one or two).
    std::function<void(std::size_t, std::size_t)> share = [&](std::size_t i, std::size_t left) {
        if (ways > 1) return;
        if (i + 1 >= texts) {
            if (texts > 0) extra[texts - 1] = left;
            if ((texts > 0 || left == 0) && layOut(columns, pieces, extra, fields)) {
                ++ways;
                found = fields;
            }
            return;
        }
        for (std::size_t n = 0; n <= left; ++n) {
            extra[i] = n;
            share(i + 1, left - n);
        }
    };
    if (pieces.size() >= base) share(0, pieces.size() - base);
    // Lines whose every column ends with the separator end with an empty
    // piece that is no column: the line is laid out without it as well.
    if (pieces.size() > base && pieces.back().empty()) {
        pieces.pop_back();
        share(0, pieces.size() - base);
        pieces.emplace_back();
    }
    if (ways == 1) return found;
    if (ways == 0 && pieces.size() <= base) {
        // Fewer pieces than columns, or fields the table does not expect:
        // the line as it is, padded, rather than nothing.
        pieces.resize(columns.size());
        return pieces;
    }
    throw Failure(kExitFailed, "line " + std::to_string(number) + " of the " + type.name +
                                   " cannot be split into its " + std::to_string(columns.size()) +
                                   " columns: a text holds a comma, and where it ends cannot be "
                                   "told");
}

// A field as RFC 4180 writes it: quoted when it holds a quote, a comma or a
// line break, a quote doubled inside.
std::string csvField(const std::string& field) {
    if (field.find_first_of("\",\r\n") == std::string::npos) return field;
    std::string quoted = "\"";
    for (char c : field) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

std::string csvRow(const std::vector<std::string>& fields) {
    std::string row;
    for (std::size_t i = 0; i < fields.size(); ++i) row += (i ? "," : "") + csvField(fields[i]);
    return row + "\r\n";
}

int runReport(const std::string& scale, const ReportOptions& options) {
    const TypeInfo& type = findType(options.name);
    if (!type.isReport) {
        throw Failure(kExitUsage, std::string("\"") + type.name +
                                      "\" is no report; the reports are " + typeNameList(true));
    }
    ScaleSession session(scale);
    Line& line = session.line;
    const Target& target = line.target();
    line.requireAcknowledge();
    // As the loader reads a report: from 0 on; the scale ends it with key 0.
    ReadResult read = readRange(line, type, 0, 9999999);
    if (read.result == -1)
        throw transferFailure(line, read.result, "reading the " + std::string(type.name));
    const std::vector<ReportColumn> columns = reportColumns(type);
    std::vector<std::string> names;
    for (const ReportColumn& c : columns) names.push_back(c.name);
    std::string text, csv = csvRow(names);
    nlohmann::json lines = nlohmann::json::array(), rows = nlohmann::json::array();
    for (const std::string& r : read.records) {
        text += r;
        const std::string plain = r.substr(0, r.find_last_not_of("\r\n") + 1);
        lines.push_back(jsonText(plain));
        const std::vector<std::string> fields =
            reportFields(type, columns, plain, static_cast<std::size_t>(lines.size()));
        csv += csvRow(fields);
        nlohmann::json row = nlohmann::json::object();
        for (std::size_t i = 0; i < columns.size(); ++i) row[names[i]] = jsonText(fields[i]);
        rows.push_back(std::move(row));
    }
    if (!output().json || !options.out.empty()) {
        writeOutput(options.out, options.format == "csv" ? csv : text);
    }
    output().doc["report"] = type.name;
    output().doc["columns"] = names;
    output().doc["lines"] = lines;
    output().doc["rows"] = rows;
    note("read the " + std::string(type.name) + " from " + target.where() + " (" +
         std::to_string(read.records.size()) + " lines)");
    return kExitOk;
}

}  // namespace

void addReportCommand(CLI::App& app, Cli& cli) {
    auto report = std::make_shared<ReportOptions>();
    auto* reportCmd = app.add_subcommand("report", "read a sales report as text");
    reportCmd->add_option("NAME", report->name, "report name, e.g. \"PLU Total Report\"")
        ->required();
    reportCmd->add_option("-o,--output", report->out,
                          "file to write (default or \"-\": standard output)");
    reportCmd
        ->add_option("--format", report->format,
                     "text: the lines as the scale gives them (the default); csv: RFC 4180 with "
                     "a header row of the report's column names")
        ->check(CLI::IsMember({"text", "csv"}));
    reportCmd->callback(
        cli.onScale([report](const std::string& scale) { return runReport(scale, *report); }));
}

}  // namespace scalectl
