// game_data.cpp: reading the game's data tables: tab-separated, '#' starts a comment line.
#include "world/game_data.h"

#include "world/hex.h"

#include <charconv>
#include <stdexcept>

namespace sim::game_data {

namespace {

// Never returns, so the field readers below can use their value right after the check that calls
// this.
[[noreturn]] void fail(std::string_view file, int line, const std::string& what) {
    throw std::runtime_error(std::string(file) + ":" + std::to_string(line) + ": " + what);
}

// Appended piece by piece: a literal plus a temporary string trips a false -Wrestrict
// in optimised builds of GCC 12.
std::string quoted(std::string_view s, std::string_view after) {
    std::string out = "'";
    out += s;
    out += "'";
    out += after;
    return out;
}

// Empty fields are kept, so a line with n tabs gives n + 1 fields: "a", two tabs and "b" give "a",
// "" and "b". The fields are views into the line and hold only while its text does.
std::vector<std::string_view> fields_of(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t from = 0;
    for (std::size_t at; (at = line.find('\t', from)) != std::string_view::npos; from = at + 1)
        out.push_back(line.substr(from, at - from));
    out.push_back(line.substr(from));
    return out;
}

// Calls row(fields, line number) for every line that is neither blank nor a comment.
template <typename Row>
void each_row(std::string_view text, Row row) {
    int n = 0;
    while (!text.empty()) {
        // Counted before blank lines and comments are skipped, so the number in an error is the
        // line's real place in the file.
        ++n;
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without a newline is still read, and the text then becomes empty, which ends
        // the loop.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        // Files with Windows line ends leave a carriage return here, which would otherwise end up
        // in the last field.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
        row(fields_of(line), n);
    }
}

std::uint32_t hash_field(std::string_view file, int line, std::string_view s) {
    const std::optional<std::uint64_t> v = parse_hex(s);
    // Ten characters including "0x" leave at most eight digits, so the cast to 32 bits loses
    // nothing.
    if (s.size() != 10 || !s.starts_with("0x") || !v)
        fail(file, line, "hash " + quoted(s, " is not 0x and eight hexadecimal digits"));
    return static_cast<std::uint32_t>(*v);
}

int int_field(std::string_view file, int line, std::string_view s) {
    int v = 0;
    const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // The end pointer must reach the end of the field, so "12a" is refused; a negative or
    // overflowing number is refused too.
    if (s.empty() || ec != std::errc{} || ptr != s.data() + s.size() || v < 0)
        fail(file, line, quoted(s, " is not a count"));
    return v;
}

float float_field(std::string_view file, int line, std::string_view s) {
    float v = 0;
    const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc{} || ptr != s.data() + s.size())
        fail(file, line, quoted(s, " is not a number"));
    return v;
}

void need_fields(std::string_view file, int line, std::size_t have, std::size_t want) {
    if (have != want)
        fail(file, line, std::to_string(have) + " fields; a row has " + std::to_string(want));
}

} // namespace

// A table that is not among the embedded files reads as empty text, which parse() takes as a table
// without rows.
std::string_view models_tsv() {
    return embedded_text(embedded_tables(), "models.tsv");
}
std::string_view weapons_tsv() {
    return embedded_text(embedded_tables(), "weapons.tsv");
}
std::string_view sounds_tsv() {
    return embedded_text(embedded_tables(), "sounds.tsv");
}

// The first malformed row throws, so a caller gets either all three tables or none. The rows copy
// their text into strings and do not depend on the input afterwards.
Tables parse(std::string_view models, std::string_view weapons, std::string_view sounds) {
    Tables t;
    each_row(models, [&](const std::vector<std::string_view>& f, int n) {
        constexpr std::string_view File = "models.tsv";
        // Name, kind, type and hash come first, then six box fields, which must be present but
        // empty for a character.
        need_fields(File, n, f.size(), 10);
        ModelRow m;
        m.name = f[0];
        if (f[1] != "vehicle" && f[1] != "character")
            fail(File, n, "kind " + quoted(f[1], " is neither character nor vehicle"));
        m.vehicle = f[1] == "vehicle";
        m.type = f[2];
        m.hash = hash_field(File, n, f[3]);
        if (m.vehicle) {
            std::array<float, 6> box{};
            for (std::size_t k = 0; k < 6; ++k) box[k] = float_field(File, n, f[4 + k]);
            // The fields hold the three minimums and then the three maximums, so each is compared
            // with the one three places on. Equal values pass.
            if (box[0] > box[3] || box[1] > box[4] || box[2] > box[5])
                fail(File, n, "the box's minimum lies beyond its maximum");
            m.box = box;
        } else {
            for (std::size_t k = 4; k < 10; ++k)
                if (!f[k].empty()) fail(File, n, "a character model has no box");
        }
        m.line = n;
        t.models.push_back(std::move(m));
    });
    each_row(weapons, [&](const std::vector<std::string_view>& f, int n) {
        constexpr std::string_view File = "weapons.tsv";
        need_fields(File, n, f.size(), 7);
        WeaponRow w;
        w.name = f[0];
        w.hash = hash_field(File, n, f[1]);
        w.group = f[2];
        w.ammo_type = f[3];
        w.max_ammo_default = int_field(File, n, f[4]);
        // The last two columns must be valid counts, but their values are not kept.
        int_field(File, n, f[5]);
        int_field(File, n, f[6]);
        w.line = n;
        t.weapons.push_back(std::move(w));
    });
    each_row(sounds, [&](const std::vector<std::string_view>& f, int n) {
        need_fields("sounds.tsv", n, f.size(), 2);
        t.sounds.push_back(SoundRow{std::string(f[0]), std::string(f[1]), n});
    });
    return t;
}

const Tables& tables() {
    // Parsed during the first call and kept until the program ends, so references into the tables
    // stay valid. If parsing throws, the next call tries again.
    static const Tables parsed = parse(models_tsv(), weapons_tsv(), sounds_tsv());
    return parsed;
}

} // namespace sim::game_data
