// What a sync or restore may not do without being told: empty a type on a
// scale, delete a large share of it, or move prices far. A broken export (a
// header-only file, a column shifted, prices multiplied by 100) looks like
// any other file until these numbers are looked at.
#include <CLI/CLI.hpp>
#include <cstdlib>

#include "commands/sync.h"

namespace scalectl {

namespace {

// Deletes above both limits need --max-delete or --yes.
constexpr long kDeleteShareLimitPercent = 10;
constexpr long kDeleteCountLimit = 20;
// Records a refusal names before it counts the rest.
constexpr std::size_t kNamed = 10;

struct PriceColumn {
    std::string name;
    std::size_t offset = 0, size = 0;
    bool isSigned = false;
    int decimals = 0;
};

// The columns of a type that hold an amount of money in one integer field.
std::vector<PriceColumn> priceColumns(const TypeInfo& type) {
    std::vector<PriceColumn> columns;
    for (int i = 0;; ++i) {
        scalelink_column_info_t col{};
        if (scalelink_column_info(type.code, i, &col, sizeof col) <= 0) break;
        if (col.unit == nullptr || std::string(col.unit) != "currency unit") continue;
        if (col.fieldOffset < 0 || col.fieldSize < 1 || col.fieldSize > 8 || col.fieldBit >= 0) {
            continue;
        }
        columns.push_back({col.name, static_cast<std::size_t>(col.fieldOffset),
                           static_cast<std::size_t>(col.fieldSize), col.fieldSigned != 0,
                           std::max(0, col.decimals)});
    }
    return columns;
}

// A little-endian integer field; nullopt when the record is too short.
std::optional<std::int64_t> fieldValue(const Record& r, const PriceColumn& c) {
    if (c.offset + c.size > r.size()) return std::nullopt;
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < c.size; ++i) v |= std::uint64_t{r[c.offset + i]} << (8 * i);
    if (c.isSigned && c.size < 8 && (v >> (8 * c.size - 1)) & 1)
        v |= ~std::uint64_t{0} << (8 * c.size);
    if (!c.isSigned && c.size == 8 && v > static_cast<std::uint64_t>(INT64_MAX))
        return std::nullopt;
    return static_cast<std::int64_t>(v);
}

std::string amountText(std::int64_t value, int decimals) {
    std::string digits = std::to_string(value < 0 ? -static_cast<std::uint64_t>(value)
                                                  : static_cast<std::uint64_t>(value));
    if (decimals > 0) {
        if (digits.size() <= static_cast<std::size_t>(decimals)) {
            digits.insert(0, static_cast<std::size_t>(decimals) + 1 - digits.size(), '0');
        }
        digits.insert(digits.size() - static_cast<std::size_t>(decimals), ".");
    }
    return (value < 0 ? "-" : "") + digits;
}

// Whether a move from old to new is more than percent of old; integers only
// (a price that was 0 moves by more than any share of it).
bool movesMoreThan(std::int64_t oldValue, std::int64_t newValue, long percent) {
    if (oldValue == newValue) return false;
    if (oldValue == 0) return true;
    const __int128 change = static_cast<__int128>(newValue) - oldValue;
    const __int128 base = oldValue < 0 ? -static_cast<__int128>(oldValue) : oldValue;
    return (change < 0 ? -change : change) * 100 > base * percent;
}

std::optional<std::string> priceProblem(const Wanted& wanted, const Comparison& c, long percent,
                                        const std::string& scaleName) {
    const TypeInfo& type = *wanted.type;
    const std::vector<PriceColumn> columns = priceColumns(type);
    std::vector<std::string> moves;
    for (std::uint32_t key : c.plan.change) {
        const Record& before = c.stored.at(key);
        const Record& after = wanted.records.at(key);
        for (const PriceColumn& col : columns) {
            auto a = fieldValue(before, col), b = fieldValue(after, col);
            if (!a || !b || !movesMoreThan(*a, *b, percent)) continue;
            moves.push_back(recordLabel(type, key) + " " + col.name + " " +
                            amountText(*a, col.decimals) + " -> " + amountText(*b, col.decimals));
        }
    }
    if (moves.empty()) return std::nullopt;
    std::string list;
    for (std::size_t i = 0; i < moves.size() && i < kNamed; ++i) {
        list += (i ? ", " : "") + moves[i];
    }
    if (moves.size() > kNamed) list += " and " + std::to_string(moves.size() - kNamed) + " more";
    return std::to_string(moves.size()) + " prices of " + wanted.files.front() +
           " move by more than " + std::to_string(percent) + "% against what " + scaleName +
           " holds: " + list + "; nothing of " + type.name + " was sent";
}

}  // namespace

void SyncGuards::addOptions(CLI::App& command, bool withMaxChange) {
    command
        .add_option("--max-delete", maxDelete,
                    "with --delete: allow up to N deletes of a type on a scale (without it, more "
                    "than 10% and more than 20 of a type's records are refused)")
        ->type_name("N")
        ->check(CLI::NonNegativeNumber);
    command.add_flag("-y,--yes", yes,
                     "with --delete: allow any number of deletes (never all of a type: use "
                     "delete-all for that)");
    if (withMaxChange) {
        command
            .add_option("--max-change", maxChange,
                        "refuse the run when a price moves by more than PERCENT (a whole number) "
                        "against what the scale holds")
            ->type_name("PERCENT")
            ->check(CLI::NonNegativeNumber);
    }
}

std::optional<std::string> guardProblem(const Wanted& wanted, const Comparison& c,
                                        const SyncGuards& guards, const std::string& scaleName) {
    const TypeInfo& type = *wanted.type;
    const long deletes = static_cast<long>(c.plan.remove.size());
    const long held = static_cast<long>(c.stored.size());
    const std::string from = wanted.files.empty() ? std::string("the input") : wanted.files.front();
    if (deletes > 0 && wanted.records.empty()) {
        return from + " holds no " + type.name + " records: it would delete all " +
               std::to_string(deletes) + " " + type.name + " records on " + scaleName +
               "; nothing was sent (to empty the type, run: scalectl delete-all " + type.name + ")";
    }
    const bool large =
        deletes > kDeleteCountLimit && deletes * 100 > held * kDeleteShareLimitPercent;
    if (large && !guards.yes && !(guards.maxDelete && deletes <= *guards.maxDelete)) {
        return from + " would delete " + std::to_string(deletes) + " of the " +
               std::to_string(held) + " " + type.name + " records on " + scaleName +
               " (more than 10% and more than 20); nothing was sent (give --max-delete " +
               std::to_string(deletes) + " or --yes to allow it)";
    }
    if (guards.maxChange) return priceProblem(wanted, c, *guards.maxChange, scaleName);
    return std::nullopt;
}

}  // namespace scalectl
