// ReplaceString: every occurrence replaced, the search going on after each
// inserted text.
#pragma once

namespace scalelink::cases {

struct ReplaceCase {
    const char* text;
    const char* search;
    const char* replacement;
    const char* result;
};

constexpr ReplaceCase kReplaceString[] = {
    {"abb", "ab", "ba", "bba"},  // searched again from the match: "bab", then "bba"
    {"aaa", "a", "b", "bbb"},
    {"a,b,c", ",", ";", "a;b;c"},
    {"a,b,c", ",", "", "abc"},  // removal
    {"aabb", "ab", "a", "aa"},  // searched again at the match: "aab", then "aa"
    {"xyz", "q", "r", "xyz"},   // no occurrence
    {"", "a", "b", ""},
    {"abc", "", "X", "abc"},  // empty search: unchanged
    {"", "", "X", ""},
    {"a.b", ".", "..", "a..b"},  // replacement holds the search: goes on after it
    {"aa", "a", "aa", "aaaa"},
    {"abab", "ab", "xaby", "xabyxaby"},
    {"abcabc", "abc", "abc", "abcabc"},
    {"\r\n\r\n", "\r\n", "\n", "\n\n"},
};

}  // namespace scalelink::cases
