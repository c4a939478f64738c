// hex.cpp: hexadecimal, written and read without the C library's locale.
#include "world/hex.h"

namespace sim {

namespace {
// Writes exactly the asked number of digits, highest first, so leading zeros stay: v = 0x1F with 8
// digits gives 0x0000001F, where k = 1 yields 1 and k = 0 yields F. Bits above the asked digits
// are not written.
void append_hex(std::string& out, std::uint64_t v, int digits) {
    static constexpr char Hex[] = "0123456789ABCDEF";
    out += "0x";
    for (int k = digits - 1; k >= 0; --k) out += Hex[(v >> (4 * k)) & 0xF];
}
} // namespace

void append_hex32(std::string& out, std::uint32_t v) {
    append_hex(out, v, 8);
}
void append_hex64(std::string& out, std::uint64_t v) {
    append_hex(out, v, 16);
}

std::string hex32(std::uint32_t v) {
    std::string s;
    append_hex32(s, v);
    return s;
}

std::string hex64(std::uint64_t v) {
    std::string s;
    append_hex64(s, v);
    return s;
}

std::optional<std::uint64_t> parse_hex(std::string_view text) {
    // The length is tested first, so text[0] and text[1] can be read. The limit of 18 is the
    // prefix plus 16 digits, which just fill 64 bits.
    if (text.size() < 3 || text.size() > 18 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X'))
        return std::nullopt;
    std::uint64_t v = 0;
    for (const char c : text.substr(2)) {
        const int d = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
        if (d < 0) return std::nullopt;
        // Each digit moves the earlier ones up by four bits: for 0x1f, v is 1, then 16 | 15 = 31.
        v = v << 4 | static_cast<std::uint64_t>(d);
    }
    return v;
}

} // namespace sim
