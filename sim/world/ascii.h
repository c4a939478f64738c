// ascii.h: letter case for names the simulator reads (models, keys, header values),
// in ASCII whatever the C library's locale.
//
//   lower(c) / lower(text)    'A'-'Z' to 'a'-'z', every other byte as it is
//   same_word(a, b)           equal but for case
#pragma once

#include <string>
#include <string_view>

namespace sim {

constexpr char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = lower(c);
    return out;
}

inline bool same_word(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t k = 0; k < a.size(); ++k)
        if (lower(a[k]) != lower(b[k])) return false;
    return true;
}

} // namespace sim
