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
//
// That search costs a thousand conversions a line, so what it found is kept
// per type, separator and column count as a recipe (which read column, how
// scaled, which flag bits feed each write column). Later lines are built from
// the recipe and checked by one conversion; a line the recipe does not
// reproduce is searched afresh.
#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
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

// The text's value times 10^places as an integer, rounded half away from
// zero, computed from the digits.
std::string scaled(const std::string& text, int places) {
    const std::int64_t tenths = text::parseExact(text, places + 1).value;
    const std::int64_t magnitude = (tenths < 0 ? -tenths : tenths) + 5;
    return std::to_string(tenths < 0 ? -(magnitude / 10) : magnitude / 10);
}

// How the search set one write column.
struct KnobRecipe {
    enum class From : std::uint8_t { Zero, Column, Bits } from = From::Zero;
    std::size_t column = 0;  // the read column copied or scaled
    int places = 0;          // the text times 10^places; 0: the text itself
    // Flag bits that show as one read column each: bit, read column.
    std::vector<std::pair<int, std::size_t>> bits;
};

struct Recipe {
    std::vector<KnobRecipe> knobs;  // as many as the write line has columns
};

std::string applied(const KnobRecipe& r, const std::vector<std::string>& target) {
    switch (r.from) {
        case KnobRecipe::From::Zero:
            return std::string(1, '0');
        case KnobRecipe::From::Column:
            return r.places == 0 ? column(target, r.column)
                                 : scaled(column(target, r.column), r.places);
        case KnobRecipe::From::Bits: {
            long long bits = 0;
            for (const auto& [b, j] : r.bits) {
                if (column(target, j) == "1") bits |= 1LL << b;
            }
            return std::to_string(bits);
        }
    }
    return std::string(1, '0');
}

// The write columns (count of them, the rest left out) whose record reads
// as target, or nothing when none was found; recipe, when given, learns how
// each was set.
std::optional<std::vector<std::string>> solve(Probe& probe, std::string_view given,
                                              const std::vector<std::string>& target,
                                              std::size_t count, Recipe* recipe = nullptr) {
    std::vector<std::string> knobs(count, std::string(1, '0'));
    std::vector<KnobRecipe> steps(count);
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
        std::vector<KnobRecipe> ways;
        for (std::size_t j : driven) {
            const std::string t = column(target, j);
            for (int places : {0, 3, 2, 1}) {
                candidates.push_back(places == 0 ? t : scaled(t, places));
                ways.push_back({KnobRecipe::From::Column, j, places, {}});
            }
        }
        // Flag bits of one write column shown as columns of their own.
        KnobRecipe flags{KnobRecipe::From::Bits, 0, 0, {}};
        for (int b = 0; b < 31; ++b) {
            probeKnobs[k] = std::to_string(1LL << b);
            const auto one = changed(current, probe.split(probe.readForm(probeKnobs)));
            if (one.size() == 1) flags.bits.emplace_back(b, one[0]);
        }
        candidates.push_back(applied(flags, target));
        ways.push_back(std::move(flags));

        const auto matches = [&](const std::vector<std::string>& form) {
            for (std::size_t j : driven) {
                if (column(form, j) != column(target, j)) return false;
            }
            return true;
        };
        for (std::size_t c = 0; c < candidates.size(); ++c) {
            probeKnobs[k] = candidates[c];
            std::vector<std::string> form = probe.split(probe.readForm(probeKnobs));
            if (matches(form)) {
                knobs[k] = candidates[c];
                steps[k] = std::move(ways[c]);
                current = std::move(form);
                break;
            }
        }
    }

    knobs.resize(used);
    steps.resize(used);
    // The line end is the writer's: a host may have dropped it.
    if (withoutLineEnd(probe.readForm(knobs)) != withoutLineEnd(given)) return std::nullopt;
    if (recipe) recipe->knobs = std::move(steps);
    return knobs;
}

// Recipes by type, separator and read column count. Few types and
// separators are ever used, so the table stays small; past a bound no more
// are kept, and such lines are searched each time.
class RecipeCache {
  public:
    using Key = std::tuple<int, std::string, std::size_t>;

    std::optional<Recipe> find(const Key& key) const {
        std::shared_lock lock(m_mutex);
        const auto it = m_recipes.find(key);
        if (it == m_recipes.end()) return std::nullopt;
        return it->second;
    }

    void keep(Key key, Recipe recipe) {
        std::unique_lock lock(m_mutex);
        if (m_recipes.size() < kMostRecipes)
            m_recipes.insert_or_assign(std::move(key), std::move(recipe));
    }

  private:
    static constexpr std::size_t kMostRecipes = 1024;
    mutable std::shared_mutex m_mutex;
    std::map<Key, Recipe, std::less<>> m_recipes;
};

RecipeCache& recipes() {
    static RecipeCache cache;
    return cache;
}

// The write columns from a recipe, if their record reads as given.
std::optional<std::vector<std::string>> follow(Probe& probe, std::string_view given,
                                               const std::vector<std::string>& target,
                                               const Recipe& recipe) {
    std::vector<std::string> knobs;
    knobs.reserve(recipe.knobs.size());
    for (const KnobRecipe& r : recipe.knobs) knobs.push_back(applied(r, target));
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
    const RecipeCache::Key key{typeCode, sep ? std::string(sep) : std::string(), target.size()};
    std::optional<std::vector<std::string>> knobs;
    if (const auto known = recipes().find(key)) knobs = follow(probe, given, target, *known);
    if (!knobs) {
        Recipe learnt;
        knobs = solve(probe, given, target, target.size(), &learnt);
        if (!knobs) knobs = solve(probe, given, target, kKnobs, &learnt);
        if (knobs) recipes().keep(key, std::move(learnt));
    }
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
