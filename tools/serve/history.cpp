// history.cpp: the session's input by frame and its marks.
#include "serve/history.h"

#include "scenario/keys.h"
#include "scenario/writer.h"
#include "serve/worker_events.h"

#include <algorithm>
#include <cstring>

namespace serve {

namespace {

enum : std::uint8_t { Extended = 1, Alt = 2, WasDown = 4, UpNow = 8 };

template <class List>
auto after(List& list, std::uint64_t frame) {
    return std::upper_bound(list.begin(), list.end(), frame,
                            [](std::uint64_t f, const auto& item) { return f < item.frame; });
}
template <class List>
auto after(const List& list, std::uint64_t frame) {
    return std::upper_bound(list.begin(), list.end(), frame,
                            [](std::uint64_t f, const auto& item) { return f < item.frame; });
}

} // namespace

//-----------------------------------------------------------------------------
// Input and marks
//-----------------------------------------------------------------------------

bool InputHistory::add(std::uint64_t frame, std::uint32_t offset, const sim::TimedEvent& e) {
    HistoryInput in;
    in.frame = frame;
    in.offset = offset;
    in.kind = static_cast<std::uint8_t>(e.kind);
    switch (e.kind) {
    case sim::TimedEvent::Key:
        if (e.key.key > 255) return false;
        in.key = static_cast<std::uint8_t>(e.key.key);
        in.repeats = e.key.repeats;
        in.scan_code = e.key.scan_code;
        in.flags = static_cast<std::uint8_t>(
            (e.key.is_extended ? Extended : 0) | (e.key.with_alt ? Alt : 0) |
            (e.key.was_down_before ? WasDown : 0) | (e.key.is_up_now ? UpNow : 0));
        break;
    case sim::TimedEvent::Move: {
        const float v[3] = {e.vec.x, e.vec.y, e.vec.z};
        std::memcpy(in.value, v, sizeof v);
        break;
    }
    case sim::TimedEvent::EnterVehicle: {
        auto it = std::find(names_.begin(), names_.end(), e.name);
        if (it == names_.end()) {
            if (names_.size() > 0xFFFF) return false;
            names_.push_back(e.name);
            it = names_.end() - 1;
        }
        in.name = static_cast<std::uint16_t>(it - names_.begin());
        break;
    }
    default: std::memcpy(in.value, &e.number, sizeof e.number); break;
    }
    inputs_.push_back(in);
    return true;
}

sim::TimedEvent InputHistory::event(const HistoryInput& in) const {
    sim::TimedEvent e;
    e.at = in.offset;
    e.kind = static_cast<sim::TimedEvent::Kind>(in.kind);
    switch (e.kind) {
    case sim::TimedEvent::Key:
        e.key.key = in.key;
        e.key.repeats = in.repeats;
        e.key.scan_code = in.scan_code;
        e.key.is_extended = (in.flags & Extended) ? 1 : 0;
        e.key.with_alt = (in.flags & Alt) ? 1 : 0;
        e.key.was_down_before = (in.flags & WasDown) ? 1 : 0;
        e.key.is_up_now = (in.flags & UpNow) ? 1 : 0;
        break;
    case sim::TimedEvent::Move: {
        float v[3];
        std::memcpy(v, in.value, sizeof v);
        e.vec = {v[0], v[1], v[2]};
        break;
    }
    case sim::TimedEvent::EnterVehicle: e.name = names_.at(in.name); break;
    default: std::memcpy(&e.number, in.value, sizeof e.number); break;
    }
    return e;
}

void InputHistory::add_timeline(std::uint64_t frame, std::string statements) {
    timeline_.push_back({frame, std::move(statements)});
}

void InputHistory::mark(std::uint64_t frame, std::string kind, std::string text) {
    marks_.push_back({frame, std::move(kind), std::move(text)});
}

void InputHistory::problem(std::uint64_t frame, std::uint32_t offset, const std::string& text) {
    // The statement's own line, as a comment: a line break in the text must not end it.
    std::string line = "# at " + std::to_string(offset) + " ms an event was left out: " + text;
    for (char& c : line)
        if (static_cast<unsigned char>(c) < 0x20) c = '?';
    timeline_.push_back({frame, line + '\n'});
    mark(frame, "problem", text);
}

void InputHistory::drop_after(std::uint64_t frame) {
    inputs_.erase(after(inputs_, frame), inputs_.end());
    marks_.erase(after(marks_, frame), marks_.end());
    timeline_.erase(after(timeline_, frame), timeline_.end());
    newest_ = std::min(newest_, frame);
    ++epoch_;
}

// Per frame: the keys pressed, the world events, then the status texts and breaks.
nlohmann::json InputHistory::marks_json(std::uint64_t since) const {
    nlohmann::json out = nlohmann::json::array();
    auto in = after(inputs_, since);
    auto mark = after(marks_, since);
    while (in != inputs_.end() || mark != marks_.end()) {
        const std::uint64_t frame = std::min(in != inputs_.end() ? in->frame : UINT64_MAX,
                                             mark != marks_.end() ? mark->frame : UINT64_MAX);
        const auto first = in;
        for (; in != inputs_.end() && in->frame == frame; ++in)
            if (in->kind == sim::TimedEvent::Key && !(in->flags & (WasDown | UpNow)))
                out.push_back(
                    {{"frame", frame},
                     {"kind", "key"},
                     {"text", sim::key_name(in->key) + " (" + std::to_string(in->key) + ")"}});
        for (auto it = first; it != in; ++it)
            if (it->kind != sim::TimedEvent::Key)
                out.push_back(
                    {{"frame", frame}, {"kind", "event"}, {"text", describe(event(*it))}});
        for (; mark != marks_.end() && mark->frame == frame; ++mark)
            out.push_back({{"frame", frame}, {"kind", mark->kind}, {"text", mark->text}});
    }
    return out;
}

bool InputHistory::has_marks_after(std::uint64_t since) const {
    return after(inputs_, since) != inputs_.end() || after(marks_, since) != marks_.end();
}

std::vector<proto::FrameInput> InputHistory::replay_input(std::uint64_t from,
                                                          std::uint64_t to) const {
    std::vector<proto::FrameInput> out;
    for (auto it = after(inputs_, from); it != inputs_.end() && it->frame <= to; ++it)
        out.push_back({it->frame, event(*it)});
    return out;
}

// The scenario's events come first in a frame, then the live ones, as they applied.
bool InputHistory::statements(std::uint64_t upto, std::string& out) const {
    auto line = timeline_.begin();
    for (auto in = inputs_.begin(); in != inputs_.end() && in->frame <= upto; ++in) {
        for (; line != timeline_.end() && line->frame <= in->frame; ++line) out += line->statements;
        try {
            out +=
                "at " + std::to_string(in->offset) + ' ' + sim::event_statement(event(*in)) + '\n';
        } catch (const std::invalid_argument& error) {
            out = "the session cannot be saved: at " + std::to_string(in->offset) + " ms, " +
                  error.what();
            return false;
        }
    }
    for (; line != timeline_.end() && line->frame <= upto; ++line) out += line->statements;
    return true;
}

std::size_t InputHistory::bytes() const {
    // The deque's blocks hold 512 bytes (16 records) each, with a pointer in its map.
    const std::size_t blocks = (inputs_.size() + 15) / 16;
    std::size_t n = sizeof *this + blocks * (16 * sizeof(HistoryInput) + sizeof(void*)) +
                    marks_.capacity() * sizeof(Mark) + timeline_.capacity() * sizeof(Timeline);
    for (const Mark& m : marks_) n += m.kind.capacity() + m.text.capacity();
    for (const Timeline& t : timeline_) n += t.statements.capacity();
    for (const std::string& name : names_) n += sizeof name + name.capacity();
    return n;
}

} // namespace serve
