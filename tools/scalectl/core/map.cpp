// The TOML map of --map: every key checked against the type's own column
// table before any file or scale is read.
#include "core/map.h"

#include <set>

#include "core/failure.h"
#include "core/files.h"
#include "scalelink.h"

#ifdef SCALECTL_HAVE_TOML
#include <toml++/toml.h>
#endif

namespace scalectl {

// Fixed when the program is built. It stands outside the toml++ condition below, so both builds
// define it.
bool haveCsvInput() {
#ifdef SCALECTL_HAVE_CSV
    return true;
#else
    return false;
#endif
}

#ifndef SCALECTL_HAVE_TOML

// Without toml++ no map is ever returned: the call fails with the file exit code before the path
// is opened.
ShopMap loadMap(const std::string& path) {
    throw Failure(kExitFile, "cannot read the map " + path +
                                 ": this scalectl was built without toml++ (install "
                                 "libtomlplusplus-dev and build it again)");
}

#else

namespace {

// Returns the Failure instead of throwing it, so that each caller's own throw visibly ends its
// path. The text starts with map.path, which must therefore be set before the first check.
Failure mapError(const ShopMap& map, const std::string& what) {
    return Failure(kExitFile, map.path + ": " + what + "; nothing was read or sent");
}

// "0.001" -> -3, "1000" -> 3: a power of ten, written as one.
int powerOfTen(const ShopMap& map, const std::string& column, const toml::node& node) {
    std::string text;
    // value<>() also converts between number types, so is_integer() is what keeps a float out. A
    // float leaves text empty and is refused below.
    if (auto i = node.value<std::int64_t>(); i && node.is_integer()) text = std::to_string(*i);
    if (auto s = node.value<std::string>(); s && node.is_string()) text = *s;
    int power = 0;
    bool good = false;
    // Only zeros may stand between "0." and a final 1. "0.001" has 5 characters and its first
    // non-zero at index 4, so the power is -(5 - 2) = -3; "0.002" and "0.011" fail.
    if (text.rfind("0.", 0) == 0 && text.size() > 2 && text.back() == '1' &&
        text.find_first_not_of('0', 2) == text.size() - 1) {
        power = -static_cast<int>(text.size() - 2);
        good = true;
    } else if (!text.empty() && text[0] == '1' &&
               text.find_first_not_of('0', 1) == std::string::npos) {
        // The zeros after the 1 are the power: "1000" gives 3, and a plain "1" gives 0, which
        // moves nothing.
        power = static_cast<int>(text.size() - 1);
        good = true;
    }
    if (!good || power < -9 || power > 9) {
        throw mapError(map, "[factors] " + column +
                                " must be a power of ten such as \"0.001\" or \"1000\", written "
                                "as a string or an integer");
    }
    return power;
}

// Gives the constant as text, true and false as 1 and 0. A string passes through as written; it is
// not compared with the column's kind here.
std::string constantText(const ShopMap& map, const std::string& column, const toml::node& node) {
    if (node.is_integer()) return std::to_string(*node.value<std::int64_t>());
    if (node.is_boolean()) return *node.value<bool>() ? "1" : "0";
    if (node.is_string()) return *node.value<std::string>();
    // A TOML float is a binary fraction: prices and weights come as strings.
    throw mapError(map, "[constants] " + column +
                            " must be an integer, a boolean or a string (write decimals as "
                            "strings: \"1.99\")");
}

}  // namespace

ShopMap loadMap(const std::string& path) {
    ShopMap map;
    map.path = path;
    const std::string text = readWholeFile(path);
    toml::table root;
    try {
        root = toml::parse(text, path);
    } catch (const toml::parse_error& e) {
        throw mapError(map, "line " + std::to_string(e.source().begin.line) + ": " +
                                std::string(e.description()));
    }
    static const std::set<std::string> known = {"type",     "separator", "header",    "decimal",
                                                "encoding", "columns",   "constants", "factors"};
    // An unknown key is an error so that a misspelt one cannot silently leave its default in
    // force. Only the top level is checked here; names inside the sections are checked as they are
    // looked up.
    for (const auto& [key, node] : root) {
        if (!known.count(std::string(key.str()))) {
            throw mapError(map, "unknown key \"" + std::string(key.str()) +
                                    "\"; a map has type, separator, header, decimal, encoding, "
                                    "[columns], [constants] and [factors]");
        }
    }
    // The result is empty both when the key is absent and when it is not a string, so one message
    // serves both cases.
    const auto type = root["type"].value<std::string>();
    if (!type) throw mapError(map, "type = \"PLU\" (a type name) is missing");
    try {
        // The map keeps a pointer to the table entry, not a copy, so the entry must outlive the
        // map. A Failure from the lookup is thrown again below with the map's path in front.
        map.type = &findType(*type);
    } catch (const Failure& f) {
        throw mapError(map, f.what());
    }
    if (map.type->isReport || map.type->strToBin == nullptr || map.type->code == 802) {
        throw mapError(map, std::string(map.type->name) + " records are not written from files");
    }
    // Each optional key works alike: when absent, the default from ShopMap stays; when present
    // with a wrong type or value, it is an error and never falls back to the default.
    if (root.contains("separator")) {
        const auto sep = root["separator"].value<std::string>();
        if (!sep || (*sep != "," && *sep != ";" && *sep != "\t" && *sep != "auto")) {
            throw mapError(map, "separator is \",\", \";\", \"\\t\" or \"auto\"");
        }
        map.separator = *sep;
    }
    if (root.contains("header")) {
        const auto header = root["header"].value<bool>();
        // value<bool>() would also accept an integer, so is_boolean() is needed to refuse header =
        // 1.
        if (!header || !root["header"].is_boolean()) throw mapError(map, "header is true or false");
        map.header = *header;
    }
    if (root.contains("decimal")) {
        const auto decimal = root["decimal"].value<std::string>();
        if (!decimal || (*decimal != "." && *decimal != ",")) {
            throw mapError(map, "decimal is \".\" or \",\"");
        }
        map.decimal = (*decimal)[0];
    }
    if (root.contains("encoding")) {
        const toml::node& node = *root.get("encoding");
        if (node.is_integer() && *node.value<std::int64_t>() > 0 &&
            *node.value<std::int64_t>() < 100000) {
            // "utf-8" takes neither branch and leaves codePage at 0, which stands for UTF-8.
            map.codePage = static_cast<int>(*node.value<std::int64_t>());
        } else if (!(node.is_string() && *node.value<std::string>() == "utf-8")) {
            throw mapError(map, "encoding is \"utf-8\" or a code page number such as 1252");
        }
    }

    // The type's columns by name.
    std::vector<scalelink_column_info_t> infos;
    // The number of columns is not known beforehand: the index rises until the library answers
    // with a negative result. The size field is set anew for each call.
    for (int i = 0;; ++i) {
        scalelink_column_info_t info{};
        info.size = sizeof info;
        if (scalelink_column_info(map.type->code, i, &info, sizeof info) < 0) break;
        infos.push_back(info);
    }
    // Both [columns] and [constants] look their names up here, so they accept the same names. A
    // column that exists but is not written gets its own message, apart from an unknown name.
    auto column = [&](const std::string& section, const std::string& name) {
        for (const scalelink_column_info_t& info : infos) {
            if (name != info.name) continue;
            if (info.strToBinColumn <= 0 || info.strToBinKind == SCALELINK_KIND_NONE) {
                throw mapError(map, "[" + section + "] " + name + ": " + map.type->name +
                                        " records are not written with this column");
            }
            MapColumn c;
            c.name = name;
            c.writeColumn = info.strToBinColumn;
            c.kind = info.strToBinKind;
            const bool number =
                info.kind == SCALELINK_KIND_DECIMAL || info.kind == SCALELINK_KIND_INTEGER;
            // The column's read form has more decimals than its write form: with 3 against 0 the
            // shift is 3, and 0.250 becomes 250. Otherwise the shift stays 0.
            if (number && info.decimals > info.strToBinDecimals) {
                c.shift = info.decimals - info.strToBinDecimals;
            }
            return c;
        }
        std::string names;
        for (const scalelink_column_info_t& info : infos) {
            // The same test as above, so the message offers only columns a map can really use.
            if (info.strToBinColumn > 0 && info.strToBinKind != SCALELINK_KIND_NONE) {
                names += (names.empty() ? "" : ", ") + std::string(info.name);
            }
        }
        throw mapError(map, "[" + section + "] " + name + ": " + map.type->name +
                                " has no such column; its columns are " + names);
    };
    std::set<std::string> named;
    auto addColumn = [&](const std::string& section, const std::string& name, MapColumn c) {
        // TOML itself refuses a key given twice in one table, so a repeated name can only come
        // from the two sections together.
        if (!named.insert(name).second) {
            throw mapError(map, name + " is named in [columns] and in [constants]");
        }
        map.columns.push_back(std::move(c));
        (void)section;
    };
    if (const toml::table* columns = root["columns"].as_table()) {
        for (const auto& [key, node] : *columns) {
            const std::string name(key.str());
            MapColumn c = column("columns", name);
            // A column is found either by header text or by number, never both. An empty string
            // matches neither branch and is refused below.
            if (node.is_string() && !node.value<std::string>()->empty()) {
                c.header = *node.value<std::string>();
                // This relies on the header key having been read already; its position in the map
                // file does not matter.
                if (!map.header) {
                    throw mapError(map, "[columns] " + name + " names a header, \"" + c.header +
                                            "\", but header = false: name its column by number");
                }
            } else if (node.is_integer() && *node.value<std::int64_t>() >= 1 &&
                       *node.value<std::int64_t>() <= 10000) {
                c.number = static_cast<int>(*node.value<std::int64_t>());
            } else {
                throw mapError(map, "[columns] " + name +
                                        " is the file's header text or its column number (1 = "
                                        "the first)");
            }
            addColumn("columns", name, std::move(c));
        }
    } else if (root.contains("columns")) {
        // A missing [columns] passes here and is caught by the key check at the end.
        throw mapError(map, "[columns] is a table");
    }
    if (const toml::table* constants = root["constants"].as_table()) {
        for (const auto& [key, node] : *constants) {
            const std::string name(key.str());
            MapColumn c = column("constants", name);
            c.constant = true;
            c.value = constantText(map, name, node);
            addColumn("constants", name, std::move(c));
        }
    }
    // Factors come last because they change entries that [columns] has already added. A name that
    // is only a constant is skipped and so reported as not found.
    if (const toml::table* factors = root["factors"].as_table()) {
        for (const auto& [key, node] : *factors) {
            const std::string name(key.str());
            bool found = false;
            for (MapColumn& c : map.columns) {
                if (c.name != name || c.constant) continue;
                if (c.kind != SCALELINK_KIND_DECIMAL && c.kind != SCALELINK_KIND_INTEGER) {
                    throw mapError(map, "[factors] " + name + " is not a number column");
                }
                // Added to the unit shift, not put in its place: a column with shift 3 and the
                // factor "0.001" ends at 3 - 3 = 0, so a file's 250 stays 250.
                c.shift += powerOfTen(map, name, node);
                found = true;
            }
            if (!found) throw mapError(map, "[factors] " + name + " is no column of [columns]");
        }
    }
    // The first write column must come from the file, since a constant there would give every
    // record the same key.
    bool key = false;
    for (const MapColumn& c : map.columns) key = key || (c.writeColumn == 1 && !c.constant);
    if (!key) {
        throw mapError(map, std::string("[columns] names no column for the key of ") +
                                map.type->name + " records (its first column)");
    }
    return map;
}

#endif

}  // namespace scalectl
