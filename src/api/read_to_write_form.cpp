// scalelink_read_to_write_form: a record line as a read delivers it (the
// type's BinToStr form) turned into the line that writes the same record
// (its StrToBin form).
//
// The two forms are facts of the record tables; rather than copy them, the
// conversion asks the type's own converters. Each column of the write form
// is a knob: setting it and converting both ways shows which columns of the
// read form it drives and how (the same text, a weight in units against
// thousandths, single flag bits). The knobs are then set one by one until
// the read form they produce is the text given, and the whole line is
// checked by converting it back.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/export_guard.h"
#include "base/last_error.h"
#include "catalog/catalog.h"
#include "registry/registry.h"
#include "scalelink.h"
#include "text/field_splitter.h"
#include "text/numbers.h"
#include "text/text_helpers.h"

namespace scalelink {

namespace {

// More columns than any write form has.
constexpr std::size_t kKnobs = 128;
constexpr std::size_t kRecordArea = 4096;
constexpr std::size_t kLineArea = 16384;

std::string_view withoutLineEnd(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    return line;
}

class Probe {
  public:
    Probe(const registry::FILEHANDLER& handler, std::string_view sep)
        : m_handler(handler), m_sep(sep), m_sepText(sep) {}

    // The read form of the record that the write columns give; empty when
    // the reader takes no record from them.
    std::string readForm(const std::vector<std::string>& columns) {
        std::string line;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            if (i) line += m_sep;
            line += columns[i];
        }
        std::array<std::uint8_t, kRecordArea> record{};
        const int n =
            m_handler.strToBin(line.c_str(), static_cast<unsigned long>(line.size()), record.data(),
                               static_cast<unsigned long>(record.size()), m_sepText.c_str());
        if (n <= 0) return {};
        std::string out(kLineArea, '\0');
        const int len =
            m_handler.binToStr(record.data(), static_cast<unsigned long>(n), out.data(),
                               static_cast<unsigned long>(out.size()), m_sepText.c_str());
        if (len < 0) return {};
        out.resize(static_cast<std::size_t>(len));
        return out;
    }

    std::vector<std::string> split(std::string_view line) const {
        const text::FieldSplitter pieces(withoutLineEnd(line), m_sep);
        std::vector<std::string> columns;
        for (std::size_t i = 0; i < pieces.size(); ++i) columns.emplace_back(pieces[i]);
        return columns;
    }

  private:
    const registry::FILEHANDLER& m_handler;
    std::string_view m_sep;
    std::string m_sepText;
};

std::string column(const std::vector<std::string>& columns, std::size_t j) {
    return j < columns.size() ? columns[j] : std::string();
}

// The columns of a and b that differ.
std::vector<std::size_t> changed(const std::vector<std::string>& a,
                                 const std::vector<std::string>& b) {
    std::vector<std::size_t> out;
    for (std::size_t j = 0; j < std::max(a.size(), b.size()); ++j) {
        if (column(a, j) != column(b, j)) out.push_back(j);
    }
    return out;
}

std::string scaled(const std::string& text, double factor) {
    const double value = text::parseDouble(text) * factor;
    return std::to_string(static_cast<long long>(std::llround(value)));
}

// The write columns (count of them, the rest left out) whose record reads
// as target, or nothing when none was found.
std::optional<std::vector<std::string>> solve(Probe& probe, std::string_view given,
                                              const std::vector<std::string>& target,
                                              std::size_t count) {
    std::vector<std::string> knobs(count, std::string(1, '0'));
    std::vector<std::string> current = probe.split(probe.readForm(knobs));
    std::size_t used = 0;

    for (std::size_t k = 0; k < count; ++k) {
        // Which read columns the knob drives: seen with a small number, and
        // with the text the target has in the same place (a name that only
        // some texts are).
        std::vector<std::string> probeKnobs = knobs;
        probeKnobs[k].assign(1, '5');
        std::vector<std::size_t> driven = changed(current, probe.split(probe.readForm(probeKnobs)));
        probeKnobs[k] = column(target, k);
        for (std::size_t j : changed(current, probe.split(probe.readForm(probeKnobs)))) {
            if (std::find(driven.begin(), driven.end(), j) == driven.end()) driven.push_back(j);
        }
        if (driven.empty()) continue;
        used = k + 1;

        // What the knob might need to be, from the columns it drives.
        std::vector<std::string> candidates;
        for (std::size_t j : driven) {
            const std::string t = column(target, j);
            for (const std::string& c : {t, scaled(t, 1000), scaled(t, 100), scaled(t, 10)}) {
                candidates.push_back(c);
            }
        }
        // Flag bits of one write column shown as columns of their own.
        long long bits = 0;
        for (int b = 0; b < 31; ++b) {
            probeKnobs[k] = std::to_string(1LL << b);
            const auto one = changed(current, probe.split(probe.readForm(probeKnobs)));
            if (one.size() == 1 && column(target, one[0]) == "1") bits |= 1LL << b;
        }
        candidates.push_back(std::to_string(bits));

        const auto matches = [&](const std::vector<std::string>& form) {
            for (std::size_t j : driven) {
                if (column(form, j) != column(target, j)) return false;
            }
            return true;
        };
        for (const std::string& c : candidates) {
            probeKnobs[k] = c;
            std::vector<std::string> form = probe.split(probe.readForm(probeKnobs));
            if (matches(form)) {
                knobs[k] = c;
                current = std::move(form);
                break;
            }
        }
    }

    knobs.resize(used);
    // The line end is the writer's: a host may have dropped it.
    if (withoutLineEnd(probe.readForm(knobs)) != withoutLineEnd(given)) return std::nullopt;
    return knobs;
}

int convert(int typeCode, const char* text, unsigned long textLen, char* dst, unsigned long dstLen,
            const char* sep) {
    if (dst && dstLen) std::memset(dst, 0, dstLen);
    if (!text || !dst) {
        recordError(SCALELINK_E_BAD_ARGUMENT, "read to write form: no text or no buffer (null)");
        return -1;
    }
    const registry::FILEHANDLER* handler = nullptr;
    for (const registry::HandlerRow& row : registry::registrationTable()) {
        if (row.code == typeCode) handler = &row.handler;
    }
    // Reports are only read; a memory image line names a file, not a record.
    if (!handler || catalog::IsReportType(typeCode) || typeCode == catalog::kBramType) {
        recordError(SCALELINK_E_BAD_ARGUMENT,
                    text::FormatText("data type %d has no write form", typeCode));
        return -1;
    }
    std::string_view given(text, textLen);
    given = given.substr(0, std::min(given.find('\0'), given.size()));

    Probe probe(*handler, sep ? std::string_view(sep) : std::string_view());
    const std::vector<std::string> target = probe.split(given);
    // As many write columns as the read form has first: a reader that takes
    // the rest of the line as one text would take further columns into it.
    // Then as many as any write form has.
    auto knobs = solve(probe, given, target, target.size());
    if (!knobs) knobs = solve(probe, given, target, kKnobs);
    if (!knobs) {
        recordError(SCALELINK_E_BAD_FILE_LINE,
                    text::FormatText("'%.100s' is not a line that data type %d reads as a record",
                                     std::string(given).c_str(), typeCode));
        return -1;
    }
    std::string line;
    for (std::size_t i = 0; i < knobs->size(); ++i) {
        if (i) line += sep ? sep : "";
        line += (*knobs)[i];
    }
    if (line.size() + 1 > dstLen) {
        recordError(SCALELINK_E_BUFFER_TOO_SMALL,
                    text::FormatText("read to write form: %lu bytes needed, %lu given",
                                     static_cast<unsigned long>(line.size() + 1), dstLen));
        return -1;
    }
    std::memcpy(dst, line.c_str(), line.size() + 1);
    return static_cast<int>(line.size());
}

}  // namespace

}  // namespace scalelink

int SCALELINK_CALL scalelink_read_to_write_form(int typeCode, const char* text,
                                                unsigned long textLen, char* dst,
                                                unsigned long dstLen, const char* sep) {
    return scalelink::guarded(
        -1, [&] { return scalelink::convert(typeCode, text, textLen, dst, dstLen, sep); });
}
