// keys.cpp: key names, scan codes and key messages.
#include "scenario/keys.h"

#include "world/ascii.h"
#include "world/hex.h"

#include <array>
#include <charconv>
#include <cstdio>

namespace sim {

//-----------------------------------------------------------------------------
// Names
//-----------------------------------------------------------------------------

namespace {

struct NamedKey {
    std::string_view name;
    std::uint32_t code;
};

// The size is stated by hand and has to match the list: too large a count would add entries with
// an empty name and code 0. Both lookups take the first match.
constexpr std::array<NamedKey, 11> NamedKeys{{
    {"num0", 0x60},
    {"num1", 0x61},
    {"num2", 0x62},
    {"num3", 0x63},
    {"num4", 0x64},
    {"num5", 0x65},
    {"num6", 0x66},
    {"num7", 0x67},
    {"num8", 0x68},
    {"num9", 0x69},
    {"backspace", 0x08},
}};

} // namespace

// Tries the names, then hexadecimal with its prefix, then decimal, so a bare 61 means 61 and not
// 0x61.
std::optional<std::uint32_t> key_code(std::string_view word) {
    for (const NamedKey& k : NamedKeys)
        if (same_word(word, k.name)) return k.code;
    // Kept in 64 bits until the range check: narrowed earlier, 4294967393 would wrap to 97 and
    // pass for num1.
    std::uint64_t code = 0;
    // A lone "0x" is too short for this branch. The decimal one then stops at the x and refuses
    // it.
    if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
        const std::optional<std::uint64_t> hex = parse_hex(word);
        if (!hex) return std::nullopt;
        code = *hex;
    } else {
        const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), code);
        // The end check refuses trailing characters such as 97a; the error code refuses overflow
        // and words without digits.
        if (ec != std::errc() || end != word.data() + word.size() || word.empty())
            return std::nullopt;
    }
    if (code < 1 || code > MaxKeyCode) return std::nullopt;
    return static_cast<std::uint32_t>(code);
}

std::string key_name(std::uint32_t code) {
    for (const NamedKey& k : NamedKeys)
        if (k.code == code) return std::string(k.name);
    // Two digits is the minimum width. A full 32-bit code takes eight, which with the prefix and
    // the final zero makes 11 bytes.
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%02X", static_cast<unsigned>(code));
    return buf;
}

std::vector<std::string_view> key_names() {
    std::vector<std::string_view> out;
    // The views point at string literals, so they stay valid after the return.
    for (const NamedKey& k : NamedKeys) out.push_back(k.name);
    return out;
}

//-----------------------------------------------------------------------------
// Scan codes (keyboard set 1, as a standard keyboard reports them)
//-----------------------------------------------------------------------------

std::uint8_t scan_code(std::uint32_t code) {
    static constexpr std::uint8_t Letters[26] = {
        0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
        0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
    // Starts with the 0 key, which sits after 9 on the row: '1' gives 0x02, '9' gives 0x0A and '0'
    // gives 0x0B.
    static constexpr std::uint8_t Digits[10] = {0x0B, 0x02, 0x03, 0x04, 0x05,
                                                0x06, 0x07, 0x08, 0x09, 0x0A};
    // Follows the pad's rows, not the digits: 7 to 9 are 0x47 to 0x49, while 0 is 0x52.
    static constexpr std::uint8_t Keypad[10] = {0x52, 0x4F, 0x50, 0x51, 0x4B,
                                                0x4C, 0x4D, 0x47, 0x48, 0x49};
    // Letter codes are the capitals only. 0x61, a lower-case a in ASCII, is keypad 1 and is caught
    // below.
    if (code >= 'A' && code <= 'Z') return Letters[code - 'A'];
    if (code >= '0' && code <= '9') return Digits[code - '0'];
    if (code >= 0x60 && code <= 0x69) return Keypad[code - 0x60];
    // F1 to F10 run without a gap, 0x3B to 0x44. F11 and F12 do not continue the run and have
    // their own cases.
    if (code >= 0x70 && code <= 0x79) return static_cast<std::uint8_t>(0x3B + (code - 0x70));
    switch (code) {
    case 0x08: return 0x0E; // backspace
    case 0x09: return 0x0F; // tab
    case 0x0D: return 0x1C; // enter
    case 0x10: return 0x2A; // shift
    case 0x11: return 0x1D; // control
    case 0x12: return 0x38; // alt
    case 0x1B: return 0x01; // escape
    case 0x20: return 0x39; // space
    case 0x25: return 0x4B; // arrows, on their own block
    case 0x26: return 0x48;
    case 0x27: return 0x4D;
    case 0x28: return 0x50;
    case 0x2D: return 0x52; // insert
    case 0x2E: return 0x53; // delete
    case 0x6A: return 0x37; // keypad *
    case 0x6B: return 0x4E; // keypad +
    case 0x6D: return 0x4A; // keypad -
    case 0x6E: return 0x53; // keypad .
    case 0x6F: return 0x35; // keypad /
    case 0x7A: return 0x57; // F11
    case 0x7B: return 0x58; // F12
    default: return 0;
    }
}

// Needed because scan codes are shared: left arrow and keypad 4 both give 0x4B, delete and the
// keypad point both 0x53. This flag tells them apart.
bool is_extended_key(std::uint32_t code) {
    return (code >= 0x25 && code <= 0x28) || code == 0x2D || code == 0x2E || code == 0x6F;
}

//-----------------------------------------------------------------------------
// Messages
//-----------------------------------------------------------------------------

KeyMessage key_down(std::uint32_t code, bool repeat) {
    // with_alt is not set here and keeps the default of KeyMessage.
    KeyMessage m;
    m.key = code;
    m.repeats = 1;
    m.scan_code = scan_code(code);
    m.is_extended = is_extended_key(code) ? 1 : 0;
    m.was_down_before = repeat ? 1 : 0;
    m.is_up_now = 0;
    return m;
}

KeyMessage key_up(std::uint32_t code) {
    // Starts from the key-down so that code, scan code and extended flag agree in both; a released
    // key was by definition down before.
    KeyMessage m = key_down(code);
    m.was_down_before = 1;
    m.is_up_now = 1;
    return m;
}

} // namespace sim
