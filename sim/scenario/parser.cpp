// parser.cpp: scenario files. One statement a line: settings first, then timed
// events ("at MS ..."), then an optional "end MS". Every mistake stops the parse
// with "FILE:LINE: what is wrong".
#include "scenario/keys.h"
#include "scenario/scenario.h"
#include "world/ascii.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string_view>

namespace sim {

namespace {

using Words = std::vector<std::string_view>;

// Longest run a scenario may describe, the longest held key and the longest stall.
constexpr std::int64_t MaxTimeMs = 1'000'000'000;
// Also bounds how many messages one hold can make: at most 18181 repeats. Added to the longest
// time it gives 1,000,600,000, well inside 32 bits, so a key-up time cannot wrap.
constexpr std::int64_t MaxHoldMs = 600'000;
constexpr std::int64_t MaxStallMs = 600'000;
// Serves as the wait before the first repeat as well as the gap between repeats.
constexpr std::uint32_t KeyRepeatMs = 33;
constexpr std::int64_t DefaultTapMs = 50;

// A word added here also needs a branch in setting(): that chain has no final else, so the word
// would be accepted and do nothing.
constexpr std::string_view SettingWords[] = {
    "resolution",    "fps",         "frame-ms",    "start-tick", "player-at", "player-model",
    "missing-model", "never-loads", "load-frames", "in-vehicle", "respawn-ms"};
// Used for hints only. event() tests the words itself, so a new event needs a branch there and an
// entry here to be suggested.
constexpr std::string_view EventWords[] = {
    "tap",    "down",   "up",   "hold", "message",       "kill",          "revive",
    "arrest", "wanted", "turn", "move", "enter-vehicle", "leave-vehicle", "stall"};

//-----------------------------------------------------------------------------
// Words and suggestions
//-----------------------------------------------------------------------------

Words split_words(std::string_view line) {
    // The comment is cut before splitting, so a # inside a word ends it too: "tap num1#x" gives
    // tap and num1.
    if (const auto hash = line.find('#'); hash != std::string_view::npos)
        line = line.substr(0, hash);
    // The words are views into the caller's line and must not be kept once that line is read over.
    Words words;
    std::size_t k = 0;
    // Counting \r as blank lets files with CRLF line ends parse, since getline removes only the
    // \n.
    const auto blank = [](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
    };
    while (k < line.size()) {
        while (k < line.size() && blank(line[k])) ++k;
        const std::size_t start = k;
        while (k < line.size() && !blank(line[k])) ++k;
        if (k > start) words.push_back(line.substr(start, k - start));
    }
    return words;
}

// Control bytes of the file as \xNN: a message quoting them says what is there, ends
// where it should (a NUL cut it short) and sends nothing raw to the terminal.
std::string escape_controls(std::string_view text) {
    static constexpr char Hex[] = "0123456789abcdef";
    std::string out;
    for (const char c : text) {
        // Unsigned, because a plain char may be negative and would then index Hex out of bounds or
        // pass for a control byte. Bytes from 0x80 up are copied as they are, which keeps UTF-8
        // text readable.
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x20 && b != 0x7f) {
            out += c;
            continue;
        }
        out += "\\x";
        // High half first, then low: an escape byte, 0x1b, becomes \x1b.
        out += Hex[b >> 4];
        out += Hex[b & 15];
    }
    return out;
}

// Edits between two words (insert, delete, replace, swap of neighbours), ignoring case.
std::size_t edit_distance(std::string_view a, std::string_view b) {
    const std::size_t n = a.size(), m = b.size();
    // One flat table. Cell (i, j) holds the edits that turn the first i characters of a into the
    // first j of b, and the answer is the last cell.
    std::vector<std::size_t> d((n + 1) * (m + 1));
    const auto at = [&](std::size_t i, std::size_t j) -> std::size_t& {
        return d[i * (m + 1) + j];
    };
    // Against an empty word the distance is the other word's length: all deletions here, all
    // insertions in the next loop.
    for (std::size_t i = 0; i <= n; ++i) at(i, 0) = i;
    for (std::size_t j = 0; j <= m; ++j) at(0, j) = j;
    for (std::size_t i = 1; i <= n; ++i)
        for (std::size_t j = 1; j <= m; ++j) {
            const std::size_t cost = lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1;
            at(i, j) = std::min({at(i - 1, j) + 1, at(i, j - 1) + 1, at(i - 1, j - 1) + cost});
            // Two neighbours swapped count as one edit where replacing both would be two, so "tpa"
            // is 1 away from "tap". The index test keeps i - 2 and j - 2 from going below zero.
            if (i > 1 && j > 1 && lower(a[i - 1]) == lower(b[j - 2]) &&
                lower(a[i - 2]) == lower(b[j - 1]))
                at(i, j) = std::min(at(i, j), at(i - 2, j - 2) + 1);
        }
    return at(n, m);
}

// " (did you mean 'x'?)" for the closest candidate near enough to be a typo, else "".
template <typename Range>
std::string suggestion(std::string_view word, const Range& candidates) {
    // Short words get less slack, or nearly any short word would match another: one edit up to 4
    // letters, two up to 8, three beyond.
    const std::size_t allowed = word.size() <= 4 ? 1 : word.size() <= 8 ? 2 : 3;
    std::string_view best;
    // Starts one above the limit, so the strict comparison admits only distances within it. A tie
    // keeps the earlier candidate: "num" suggests num0, although num1 is just as near.
    std::size_t best_distance = allowed + 1;
    for (const auto& candidate : candidates) {
        // The candidate is taken by reference so that this view, kept in best, points into the
        // caller's list. A copy made by the loop would leave it dangling.
        const std::string_view c(candidate);
        const std::size_t dist = edit_distance(word, c);
        if (dist < best_distance) {
            best_distance = dist;
            best = c;
        }
    }
    if (best.empty()) return "";
    return " (did you mean '" + std::string(best) + "'?)";
}

// An exact match, case included. suggestion() ignores case, so "FPS" is refused but gets 'fps' as
// its hint.
bool is_one_of(std::string_view word, const auto& list) {
    return std::find(std::begin(list), std::end(list), word) != std::end(list);
}

//-----------------------------------------------------------------------------
// The parser
//-----------------------------------------------------------------------------

class Parser {
  public:
    // Only a reference to the name is kept for messages, so the string must outlive the parser.
    Parser(const std::string& file) : file_(file) { sc_.file = file; }

    // Good for one call: the counters and seen settings are not reset, and the scenario is moved
    // out at the end.
    Scenario parse(const std::string& text) {
        std::string_view body = text;
        if (body.substr(0, 3) == "\xEF\xBB\xBF") body.remove_prefix(3); // byte-order mark
        std::istringstream in{std::string(body)};
        std::string line;
        while (std::getline(in, line)) {
            // Counted before the line is looked at, so blank and comment lines count and the first
            // line is 1. That leaves 0 free to mean "none yet".
            ++line_;
            const Words words = split_words(line);
            if (!words.empty()) statement(words);
        }
        finish();
        // The move is explicit because sc_ is a member; a plain return would copy the event list.
        return std::move(sc_);
    }

  private:
    // Words quoted from the file are escaped here once, so callers pass them raw. As it does not
    // return, functions such as key() may end on a call to it.
    [[noreturn]] void fail(const std::string& what) const {
        throw ScenarioError(file_ + ":" + std::to_string(line_) + ": " + escape_controls(what));
    }

    // Argument count: words after the statement word (or after "at MS WORD").
    void need(const Words& args, std::string_view word, std::size_t min, std::size_t max,
              std::string_view usage) const {
        // The usage text is only for the message, as in "'tap' takes 1 or 2 arguments (KEY
        // [HOLD_MS]), got 3".
        if (args.size() >= min && args.size() <= max) return;
        std::string count = std::to_string(min);
        if (max != min) count += (max == min + 1 ? " or " : " to ") + std::to_string(max);
        const bool one = min == 1 && max == 1;
        fail("'" + std::string(word) + "' takes " + count + (one ? " argument" : " arguments") +
             (usage.empty() ? "" : " (" + std::string(usage) + ")") + ", got " +
             std::to_string(args.size()));
    }

    //-------------------------------------------------------------------------
    // Numbers
    //-------------------------------------------------------------------------

    std::int64_t integer(std::string_view word, const std::string& what, std::int64_t min,
                         std::int64_t max) const {
        // The sign is taken off first and the rest read as an unsigned magnitude, so a sign works
        // with hexadecimal too: -0x10 is -16.
        std::string_view digits = word;
        bool negative = false;
        if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) {
            negative = digits[0] == '-';
            digits.remove_prefix(1);
        }
        int base = 10;
        // A bare "0x" stays decimal and fails below, because the x is left over.
        if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
            digits.remove_prefix(2);
            base = 16;
        }
        std::uint64_t magnitude = 0;
        const auto [end, ec] =
            std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
        // A number too large for 64 bits is still a number: from_chars passes over all its digits
        // and reports the range. It is let through so that the message is about the limit and not
        // about a bad number.
        if (digits.empty() || end != digits.data() + digits.size() ||
            (ec != std::errc() && ec != std::errc::result_out_of_range))
            fail("bad number '" + std::string(word) + "' for " + what +
                 " (a whole number is needed)");
        const bool huge = ec == std::errc::result_out_of_range ||
                          magnitude > static_cast<std::uint64_t>(INT64_MAX);
        // -0 is accepted, since its magnitude is 0.
        if (negative && min >= 0 && (huge || magnitude > 0))
            fail(what + " must not be negative (got " + std::string(word) + ")");
        // Oversized values are pinned to the ends of the 64-bit range, which makes the limit
        // checks below refuse them while the message quotes the word as written.
        const std::int64_t value = huge ? (negative ? INT64_MIN : INT64_MAX)
                                        : (negative ? -static_cast<std::int64_t>(magnitude)
                                                    : static_cast<std::int64_t>(magnitude));
        // When the minimum is 0 or less, only the upper limit is worth telling: "wanted 7" says at
        // most 5. With a minimum of 1, as for fps, the next check names both ends.
        if (value > max && min <= 0)
            fail(what + " must be at most " + std::to_string(max) + " (got " + std::string(word) +
                 ")");
        if (value < min || value > max)
            fail(what + " must be from " + std::to_string(min) + " to " + std::to_string(max) +
                 " (got " + std::string(word) + ")");
        return value;
    }

    double real(std::string_view word, const std::string& what) const {
        std::string_view digits = word;
        // from_chars takes a minus sign but not a plus.
        if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
        double value = 0;
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        // from_chars also reads "inf" and "nan", hence the test for a finite value.
        if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() ||
            !std::isfinite(value))
            fail("bad number '" + std::string(word) + "' for " + what);
        return value;
    }

    // Positions and headings are floats in the world: a number beyond a float's range
    // would become infinite there, and no file could say it.
    float single(std::string_view word, const std::string& what) const {
        // The first magnitude that rounds to infinity: the largest float plus half its step.
        static const double limit = std::ldexp(1.0, 128) - std::ldexp(1.0, 103);
        const double value = real(word, what);
        // Compared while still a double: after the cast 1e39 would already be infinite. Values
        // just under the limit round down to the largest float and pass.
        if (std::fabs(value) >= limit)
            fail("number '" + std::string(word) + "' for " + what + " is out of range");
        return static_cast<float>(value);
    }

    std::uint32_t time(std::string_view word, const std::string& what) const {
        // The upper limit is far below 2^32, so the cast loses nothing.
        return static_cast<std::uint32_t>(integer(word, what, 0, MaxTimeMs));
    }

    std::uint32_t key(std::string_view word) const {
        if (const auto code = key_code(word)) return *code;
        // A near miss gets a suggestion; anything further off gets the list of what is allowed.
        std::string hint = suggestion(word, key_names());
        if (hint.empty())
            hint = " (keys: num0 to num9, backspace, or a code from 1 to 254 such as 0x61)";
        fail("unknown key '" + std::string(word) + "'" + hint);
    }

    // A model of the catalogue, by its canonical name.
    std::string model(std::string_view word, std::optional<ModelKind> kind) {
        const ModelInfo* info = catalogue_.model_info_by_name(std::string(word));
        if (!info) {
            std::vector<std::string> names;
            for (const auto& entry : catalogue_.catalogue) names.push_back(entry.second.name);
            fail("unknown model '" + std::string(word) + "'" + suggestion(word, names));
        }
        // Without a kind either sort of model will do, as for missing-model, never-loads and
        // load-frames.
        if (kind && info->kind != *kind)
            fail("'" + info->name + "' is a " +
                 (info->kind == ModelKind::Vehicle ? "vehicle" : "character") + " model, not a " +
                 (*kind == ModelKind::Vehicle ? "vehicle" : "character") + " model");
        // The catalogue's name and not the word as typed, because setting() builds its duplicate
        // keys and its lists from it.
        return info->name;
    }

    //-------------------------------------------------------------------------
    // Statements
    //-------------------------------------------------------------------------

    void statement(const Words& words) {
        const std::string_view word = words[0];
        const Words args(words.begin() + 1, words.end());
        // Tested before the word is examined, so a second 'end' or a misspelt line after it gets
        // this message.
        if (end_line_) fail("nothing may follow 'end' (line " + std::to_string(*end_line_) + ")");
        if (word == "at") return event(args);
        if (word == "end") return end(args);
        if (is_one_of(word, SettingWords)) return setting(word, args);
        // Reached when an event lacks its 'at'; a hint on how to write it helps more than "unknown
        // statement".
        if (is_one_of(word, EventWords))
            fail("'" + std::string(word) + "' is an event: write 'at MS " + std::string(word) +
                 " ...'");
        std::vector<std::string_view> known(std::begin(SettingWords), std::end(SettingWords));
        known.push_back("at");
        known.push_back("end");
        fail("unknown statement '" + std::string(word) + "'" + suggestion(word, known));
    }

    // A setting that may be given once (key: what it sets).
    void once(const std::string& key, std::string_view shown) {
        // emplace leaves an existing entry alone, so on a repeat the iterator gives the line of
        // the first setting.
        const auto [it, fresh] = seen_.emplace(key, line_);
        if (!fresh)
            fail("'" + std::string(shown) + "' is already set (line " + std::to_string(it->second) +
                 ")");
    }

    void setting(std::string_view word, const Words& args) {
        if (first_event_line_)
            fail("setting '" + std::string(word) + "' after the first event (line " +
                 std::to_string(first_event_line_) + "); settings come first");
        WorldSettings& w = sc_.world;
        if (word == "resolution") {
            need(args, word, 2, 2, "WIDTH HEIGHT");
            once("resolution", word);
            w.width = static_cast<int>(integer(args[0], "the width", 1, 16384));
            w.height = static_cast<int>(integer(args[1], "the height", 1, 16384));
        } else if (word == "fps" || word == "frame-ms") {
            need(args, word, 1, 1, word == "fps" ? "FRAMES_PER_SECOND" : "MS");
            // Both words share the key "frame rate". The other word is reported as a conflict
            // here; the same word again falls through to once() as already set.
            if (const auto it = seen_.find("frame rate");
                it != seen_.end() && frame_rate_word_ != word)
                fail("'" + std::string(word) + "' conflicts with '" + frame_rate_word_ +
                     "' (line " + std::to_string(it->second) + ")");
            once("frame rate", word);
            frame_rate_word_ = std::string(word);
            if (word == "fps")
                sc_.fps = static_cast<int>(integer(args[0], "the frame rate", 1, 1000));
            else
                sc_.frame_ms = static_cast<int>(integer(args[0], "the frame length", 1, 1000));
        } else if (word == "start-tick") {
            need(args, word, 1, 1, "TICK");
            once("start-tick", word);
            sc_.start_tick =
                static_cast<std::uint32_t>(integer(args[0], "the start tick", 0, UINT32_MAX));
        } else if (word == "player-at") {
            need(args, word, 4, 4, "X Y Z HEADING");
            once("player-at", word);
            // Braces evaluate from left to right, so with several bad numbers the first one is the
            // one reported.
            w.player_position = {single(args[0], "x"), single(args[1], "y"), single(args[2], "z")};
            w.player_heading = single(args[3], "the heading");
        } else if (word == "player-model") {
            need(args, word, 1, 1, "MODEL");
            once("player-model", word);
            w.player_model = model(args[0], ModelKind::Character);
        } else if (word == "missing-model" || word == "never-loads") {
            need(args, word, 1, 1, "MODEL");
            // The name is resolved first because it is part of the key: a model may appear once
            // under each word, and different models may repeat the word.
            const std::string name = model(args[0], std::nullopt);
            once(std::string(word) + " " + name, std::string(word) + " " + name);
            (word == "missing-model" ? sc_.missing_models : sc_.never_loads).push_back(name);
        } else if (word == "load-frames") {
            need(args, word, 1, 2, "FRAMES [MODEL]");
            const int frames = static_cast<int>(integer(args[0], "the load frames", 0, 100000));
            // The short form sets the general value and the long one a single model's. Their keys
            // differ, so a file may hold both, in either order.
            if (args.size() == 1) {
                once("load-frames", word);
                w.load_frames = frames;
            } else {
                const std::string name = model(args[1], std::nullopt);
                once("load-frames " + name, "load-frames " + name);
                sc_.model_load_frames[name] = frames;
            }
        } else if (word == "in-vehicle") {
            need(args, word, 1, 1, "MODEL");
            once("in-vehicle", word);
            w.in_vehicle = model(args[0], ModelKind::Vehicle);
        } else if (word == "respawn-ms") {
            need(args, word, 1, 1, "MS");
            once("respawn-ms", word);
            w.respawn_ms =
                static_cast<std::uint32_t>(integer(args[0], "the respawn time", 0, MaxTimeMs));
        }
    }

    void end(const Words& args) {
        need(args, "end", 1, 1, "MS");
        sc_.end_ms = time(args[0], "the end time");
        // Set together with end_ms; finish() relies on this when it reads end_line_ after testing
        // only end_ms.
        end_line_ = line_;
    }

    //-------------------------------------------------------------------------
    // Events
    //-------------------------------------------------------------------------

    void add(std::uint32_t at, TimedEvent e) {
        // Stamps the event with the statement's line, which finish() uses to find the statement
        // again.
        e.at = at;
        e.line = line_;
        sc_.events.push_back(std::move(e));
    }

    void add_key(std::uint32_t at, const KeyMessage& msg) {
        TimedEvent e;
        e.kind = TimedEvent::Key;
        e.key = msg;
        add(at, e);
    }

    // One double carries every kind's number. The whole numbers passed in are at most
    // 1,000,000,000, which a double holds exactly.
    void add_kind(std::uint32_t at, TimedEvent::Kind kind, double number = 0) {
        TimedEvent e;
        e.kind = kind;
        e.number = number;
        add(at, e);
    }

    void event(const Words& words) {
        if (words.size() < 2) fail("'at' takes a time and an event, as in 'at 500 tap num1'");
        const std::uint32_t at = time(words[0], "the time");
        // Any 'at' line closes the settings, a stall included, although a stall goes into its own
        // list.
        if (!first_event_line_) first_event_line_ = line_;
        const std::string_view word = words[1];
        const Words args(words.begin() + 2, words.end());
        // One statement can make many events at later times, so its own word and start are kept
        // for the messages of finish().
        event_lines_[line_] = {std::string(word), at};
        if (word == "tap") {
            need(args, word, 1, 2, "KEY [HOLD_MS]");
            const std::uint32_t code = key(args[0]);
            const std::int64_t hold =
                args.size() == 2 ? integer(args[1], "the hold time", 0, MaxHoldMs) : DefaultTapMs;
            add_key(at, key_down(code));
            // With a hold of 0 both messages have the same time; the stable sort in finish() keeps
            // the key-down first.
            add_key(at + static_cast<std::uint32_t>(hold), key_up(code));
        } else if (word == "down") {
            need(args, word, 1, 1, "KEY");
            add_key(at, key_down(key(args[0])));
        } else if (word == "up") {
            need(args, word, 1, 1, "KEY");
            add_key(at, key_up(key(args[0])));
        } else if (word == "hold") {
            need(args, word, 2, 2, "KEY MS");
            const std::uint32_t code = key(args[0]);
            const auto hold =
                static_cast<std::uint32_t>(integer(args[1], "the hold time", 1, MaxHoldMs));
            add_key(at, key_down(code));
            // Repeats stop short of the release: a hold of 100 from time 0 gives repeats at 33, 66
            // and 99 and the key-up at 100. A hold of 33 or less gives none.
            for (std::uint32_t t = KeyRepeatMs; t < hold; t += KeyRepeatMs)
                add_key(at + t, key_down(code, true));
            add_key(at + hold, key_up(code));
        } else if (word == "message") {
            need(args, word, 4, 4, "CODE IS_UP_NOW WAS_DOWN_BEFORE WITH_ALT");
            KeyMessage m;
            // This form bypasses key(): any 32-bit code is taken, beyond the 254 that named keys
            // allow, and the flags may be any int, not just 0 or 1. A code without a known scan
            // code gets 0.
            m.key = static_cast<std::uint32_t>(integer(args[0], "the key code", 0, UINT32_MAX));
            m.is_up_now = static_cast<int>(integer(args[1], "is-up-now", INT32_MIN, INT32_MAX));
            m.was_down_before =
                static_cast<int>(integer(args[2], "was-down-before", INT32_MIN, INT32_MAX));
            m.with_alt = static_cast<int>(integer(args[3], "with-alt", INT32_MIN, INT32_MAX));
            m.repeats = 1;
            m.scan_code = scan_code(m.key);
            m.is_extended = is_extended_key(m.key) ? 1 : 0;
            add_key(at, m);
        } else if (word == "kill" || word == "revive" || word == "leave-vehicle") {
            need(args, word, 0, 0, "");
            add_kind(at, word == "kill"     ? TimedEvent::Kill
                         : word == "revive" ? TimedEvent::Revive
                                            : TimedEvent::LeaveVehicle);
        } else if (word == "arrest") {
            need(args, word, 1, 1, "MS");
            add_kind(at, TimedEvent::Arrest,
                     static_cast<double>(integer(args[0], "the arrest time", 1, MaxTimeMs)));
        } else if (word == "wanted") {
            need(args, word, 1, 1, "LEVEL");
            add_kind(at, TimedEvent::Wanted,
                     static_cast<double>(integer(args[0], "the wanted level", 0, 5)));
        } else if (word == "turn") {
            need(args, word, 1, 1, "DEGREES");
            add_kind(at, TimedEvent::Turn, real(args[0], "the turn"));
        } else if (word == "move") {
            need(args, word, 3, 3, "X Y Z");
            TimedEvent e;
            e.kind = TimedEvent::Move;
            e.vec = {single(args[0], "x"), single(args[1], "y"), single(args[2], "z")};
            add(at, e);
        } else if (word == "enter-vehicle") {
            need(args, word, 1, 1, "MODEL");
            TimedEvent e;
            e.kind = TimedEvent::EnterVehicle;
            e.name = model(args[0], ModelKind::Vehicle);
            add(at, e);
        } else if (word == "stall") {
            need(args, word, 1, 1, "MS");
            const auto ms =
                static_cast<std::uint32_t>(integer(args[0], "the stall", 1, MaxStallMs));
            // Kept apart from the events, so finish() has to sort this list and compare it with
            // the end time separately.
            sc_.stalls.push_back({at, ms});
        } else if (is_one_of(word, SettingWords) || word == "end" || word == "at") {
            fail("'" + std::string(word) + "' is not an event" +
                 (word == "at" ? "" : "; settings come before the first event"));
        } else {
            fail("unknown event '" + std::string(word) + "'" + suggestion(word, EventWords));
        }
    }

    //-------------------------------------------------------------------------
    // After the last line
    //-------------------------------------------------------------------------

    void finish() {
        // Same time: in the order written (a statement's own messages in their order).
        std::stable_sort(sc_.events.begin(), sc_.events.end(),
                         [](const TimedEvent& a, const TimedEvent& b) { return a.at < b.at; });
        // Sorted so that back() is the latest stall, which is the only one the end time must be
        // compared with.
        std::stable_sort(sc_.stalls.begin(), sc_.stalls.end(),
                         [](const FrameStall& a, const FrameStall& b) { return a.at < b.at; });
        if (sc_.end_ms && !sc_.stalls.empty() && sc_.stalls.back().at > *sc_.end_ms) {
            // By now line_ is at the last line of the file; it is moved back so that fail() points
            // at the 'end' statement. Times equal to the end are accepted.
            line_ = *end_line_;
            fail("end " + std::to_string(*sc_.end_ms) + " comes before the stall at " +
                 std::to_string(sc_.stalls.back().at) + " ms");
        }
        if (sc_.end_ms && !sc_.events.empty() && sc_.events.back().at > *sc_.end_ms) {
            const TimedEvent& last = sc_.events.back();
            line_ = *end_line_;
            const std::string before = "end " + std::to_string(*sc_.end_ms) + " comes before ";
            // A tap or hold that starts in time may still end after: its key-up is named.
            const auto made = event_lines_.find(last.line);
            // With "end 1000", "at 980 tap num1" starts in time but its key-up falls at 1030, so
            // the message names the key-up. A statement that itself starts after the end gets the
            // general message below.
            if (made != event_lines_.end() && made->second.second <= *sc_.end_ms &&
                last.kind == TimedEvent::Key && last.key.is_up_now)
                fail(before + "the key-up of the " + made->second.first + " at line " +
                     std::to_string(last.line) + " (at " + std::to_string(last.at) + " ms)");
            fail(before + "the event at " + std::to_string(last.at) + " ms (line " +
                 std::to_string(last.line) + ")");
        }
    }

    const std::string& file_;
    Scenario sc_;
    // Only its catalogue is consulted; the scenario's own settings go to sc_.world.
    World catalogue_; // for model names
    int line_ = 0;
    int first_event_line_ = 0;
    std::optional<int> end_line_;
    std::map<std::string, int> seen_; // settings given, with their lines
    // Each event statement's word and time, by line.
    std::map<int, std::pair<std::string, std::uint32_t>> event_lines_;
    // Which of fps and frame-ms was given, since seen_ stores both under one key.
    std::string frame_rate_word_;
};

} // namespace

Scenario parse_scenario(const std::string& text, const std::string& file) {
    return Parser(file).parse(text);
}

Scenario load_scenario(const std::string& path) {
    std::error_code ec;
    // Checked first because on some systems a folder opens as a stream and fails only when read.
    // With an error code the test does not throw: a missing path counts as no folder and is
    // reported by the open below.
    if (std::filesystem::is_directory(path, ec))
        throw std::runtime_error("cannot read " + path + ": it is a folder");
    // The system's reason: errno as the stream's open or read left it.
    const auto why = [] { return std::string(errno ? std::strerror(errno) : "the read failed"); };
    // Cleared so that a value left by some earlier call is not given as the reason.
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path + ": " + why());
    std::ostringstream text;
    // For an empty file this sets the fail bit of text, not of in; the string stays empty and
    // parses as a scenario without statements.
    text << in.rdbuf();
    if (in.bad()) throw std::runtime_error("cannot read " + path + ": " + why());
    return parse_scenario(text.str(), path);
}

} // namespace sim
