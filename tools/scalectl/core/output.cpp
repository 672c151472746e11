// What goes where: records and results on stdout (or one JSON document with
// --json), progress and notes on stderr (not with -q), warnings and errors on
// stderr always. scalectl's own lines end with LF on every system.
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "core/output.h"

namespace scalectl {

Output& output() {
    static nlohmann::json doc = nlohmann::json::object();
    static Output settings{false, false, false, doc};
    return settings;
}

namespace {

// Whether --json escaped a byte; lines of several threads (push) may set it.
std::atomic<bool> escapedBytes{false};

// The length of the UTF-8 sequence at text[at], or 0 when it is none
// (overlong forms, surrogates and code points above U+10FFFF are none).
std::size_t utf8Length(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char b = byte(at);
    if (b < 0x80) return 1;
    std::size_t n;
    unsigned char low = 0x80, high = 0xBF;  // the allowed range of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
        if (b == 0xE0) low = 0xA0;
        if (b == 0xED) high = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
        if (b == 0xF0) low = 0x90;
        if (b == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (at + n > text.size()) return 0;
    if (byte(at + 1) < low || byte(at + 1) > high) return 0;
    for (std::size_t i = 2; i < n; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
    }
    return n;
}

void sealStrings(nlohmann::json& value) {
    if (value.is_string()) {
        const std::string& text = value.get_ref<const std::string&>();
        if (!isUtf8(text)) value = jsonText(text);
    } else if (value.is_array()) {
        for (nlohmann::json& item : value) sealStrings(item);
    } else if (value.is_object()) {
        // Keys cannot be changed in place: an object with a bad key is built again.
        bool badKey = false;
        for (auto it = value.begin(); it != value.end(); ++it) {
            badKey = badKey || !isUtf8(it.key());
            sealStrings(it.value());
        }
        if (badKey) {
            nlohmann::json rebuilt = nlohmann::json::object();
            for (auto it = value.begin(); it != value.end(); ++it) {
                rebuilt[isUtf8(it.key()) ? it.key() : jsonText(it.key())] = std::move(it.value());
            }
            value = std::move(rebuilt);
        }
    }
}

}  // namespace

bool isUtf8(std::string_view bytes) {
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t n = utf8Length(bytes, at);
        if (n == 0) return false;
        at += n;
    }
    return true;
}

std::string jsonText(std::string_view bytes) {
    static const char hex[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(bytes.size());
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t n = utf8Length(bytes, at);
        if (n == 0) {
            const auto b = static_cast<unsigned char>(bytes[at]);
            text += "\\x";
            text += hex[b >> 4];
            text += hex[b & 15];
            escapedBytes = true;
            ++at;
            continue;
        }
        if (bytes[at] == '\\') text += '\\';
        text.append(bytes.substr(at, n));
        at += n;
    }
    return text;
}

std::string documentText(nlohmann::json& doc) {
    try {
        sealStrings(doc);
        if (doc.is_object()) doc["escaped_bytes"] = escapedBytes.load();
        // replace: a last guard, never reached once the strings are sealed.
        return doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    } catch (const std::exception&) {
        // Only memory can run out here; the document still says how the run ended.
        const auto* exit = doc.is_object() && doc.contains("exit")
                               ? doc["exit"].get_ptr<const nlohmann::json::number_integer_t*>()
                               : nullptr;
        return "{\"exit\": " + std::to_string(exit ? *exit : 1) +
               ", \"ok\": false, \"error\": \"the JSON document could not be built\"}\n";
    }
}

void say(const std::string& text) {
    if (output().json || output().quiet) return;
    std::fputs(text.c_str(), stdout);
    std::fputc('\n', stdout);
}

void note(const std::string& text) {
    if (output().quiet) return;
    std::fprintf(stderr, "%s\n", text.c_str());
}

void warn(const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
}

bool stderrIsTerminal() {
    return isatty(STDERR_FILENO) != 0;
}

std::string localTimeText(std::time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
    return text;
}

double since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace scalectl
