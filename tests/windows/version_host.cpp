// Reads the version resource of a DLL file as Explorer's properties page and
// inventory tools do, with GetFileVersionInfo, and compares it with the
// version the build was configured with.
//
//   version_host DLL VERSION BITS
//
// VERSION is the library's version ("1.2.3"), BITS 32 or 64.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host_report.h"

namespace {

using host::report;

// "1.2.3" as the resource's four numbers: 1, 2, 3, 0.
bool parseVersion(const std::string& text, WORD parts[4]) {
    const char* p = text.c_str();
    for (int i = 0; i < 4; ++i) {
        parts[i] = 0;
        // Once the text has run out, the remaining parts keep the 0 set above, so "1.2" gives 1,
        // 2, 0, 0.
        if (*p == '\0') continue;
        char* end = nullptr;
        const unsigned long n = std::strtoul(p, &end, 10);
        // Each part must fit the 16-bit WORD it is stored in, so 65536 is refused, and so is a
        // suffix such as "3-rc1", where strtoul stops at the dash.
        if (end == p || n > 0xFFFF || (*end != '.' && *end != '\0')) return false;
        parts[i] = static_cast<WORD>(n);
        p = *end == '.' ? end + 1 : end;
    }
    // Text left after four parts fails the parse: "1.2.3.4.5" stops with p on the "5".
    return *p == '\0';
}

std::string fourNumbers(DWORD ms, DWORD ls) {
    char b[64];
    std::snprintf(b, sizeof b, "%lu.%lu.%lu.%lu", static_cast<unsigned long>(HIWORD(ms)),
                  static_cast<unsigned long>(LOWORD(ms)), static_cast<unsigned long>(HIWORD(ls)),
                  static_cast<unsigned long>(LOWORD(ls)));
    return b;
}

}  // namespace

int main(int argc, char** argv) {
    WORD want[4];
    // The argument count is tested first, so argv[2] is parsed only when it exists; a successful
    // parse has filled all four parts of want.
    if (argc != 4 || !parseVersion(argv[2], want)) {
        std::fprintf(stderr, "usage: version_host DLL VERSION BITS\n");
        return 2;
    }
    const char* dll = argv[1];
    const std::string version = argv[2];
    const std::string bits = argv[3];

    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(dll, &ignored);
    std::vector<char> info(size);
    // A size of 0 means no version data was found, and the second call is then not made.
    const bool read = size != 0 && GetFileVersionInfoA(dll, 0, size, info.data());
    report(read, "GetFileVersionInfo finds a version resource",
           "error " + std::to_string(GetLastError()));
    if (!read) return host::summary();

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT len = 0;
    // The root block "\\" is the fixed part. VerQueryValue returns a pointer into info, so that
    // buffer must stay unchanged while fixed, translation or text is in use. The length is tested
    // before the signature is read through the pointer.
    const bool haveFixed =
        VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &len) &&
        len >= sizeof *fixed && fixed->dwSignature == 0xFEEF04BD;
    report(haveFixed, "the resource has a fixed version block");
    if (haveFixed) {
        // MAKELONG takes the low word first, hence the swapped indices: 1.2 becomes 0x00010002.
        const DWORD ms = MAKELONG(want[1], want[0]);
        const DWORD ls = MAKELONG(want[3], want[2]);
        const std::string wanted = fourNumbers(ms, ls);
        const std::string file = fourNumbers(fixed->dwFileVersionMS, fixed->dwFileVersionLS);
        const std::string product =
            fourNumbers(fixed->dwProductVersionMS, fixed->dwProductVersionLS);
        report(file == wanted && product == wanted,
               "file and product version " + wanted + " (" + version + ")",
               "file " + file + ", product " + product);
        report(fixed->dwFileType == VFT_DLL, "the file type is a DLL",
               "type " + std::to_string(fixed->dwFileType));
    }

    // The strings, in the language and code page the resource names.
    struct Translation {
        WORD language;
        WORD codePage;
    }* translation = nullptr;
    // The value is an array of language and code page pairs. Only the first is used, and the
    // length test makes sure there is one.
    const bool haveTranslation = VerQueryValueA(info.data(), "\\VarFileInfo\\Translation",
                                                reinterpret_cast<void**>(&translation), &len) &&
                                 len >= sizeof *translation;
    report(haveTranslation, "the resource names the language of its strings");
    if (!haveTranslation) return host::summary();
    char prefix[64];
    // The string table's name is both numbers as four hex digits each: language 0x0409 with code
    // page 0x04B0 gives "\StringFileInfo\040904b0\".
    std::snprintf(prefix, sizeof prefix, "\\StringFileInfo\\%04x%04x\\", translation->language,
                  translation->codePage);

    struct {
        const char* key;
        std::string want;
        bool whole;  // else: the text ends with want
    } const strings[] = {
        {"FileVersion", version, true},
        {"ProductVersion", version, true},
        {"ProductName", "scalelink", true},
        {"OriginalFilename", "scalelink.dll", true},
        {"FileDescription", "(" + bits + "-bit)", false},
    };
    for (const auto& s : strings) {
        char* text = nullptr;
        const std::string path = prefix + std::string(s.key);
        // A missing string becomes "(none)", so its case fails with a readable detail and the
        // remaining strings are still checked.
        const std::string got =
            VerQueryValueA(info.data(), path.c_str(), reinterpret_cast<void**>(&text), &len) && text
                ? std::string(text)
                : std::string("(none)");
        // The size test must come before the subtraction, which would wrap for a text shorter than
        // the wanted ending and make compare throw.
        const bool ok =
            s.whole ? got == s.want
                    : got.size() >= s.want.size() &&
                          got.compare(got.size() - s.want.size(), s.want.size(), s.want) == 0;
        report(ok, std::string(s.key) + (s.whole ? " is \"" : " ends with \"") + s.want + "\"",
               "got \"" + got + "\"");
    }
    return host::summary();
}
