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

// Inputs between two counts of their marks: a span's count is read from the counts at
// its ends and at most this many inputs at each.
constexpr std::size_t InputBlock = 64;

// A key pressed (not a repeat, not a release) is a mark; so is every world event.
bool key_mark(const HistoryInput& in) {
    return in.kind == sim::TimedEvent::Key && !(in.flags & (WasDown | UpNow));
}
bool event_mark(const HistoryInput& in) {
    return in.kind != sim::TimedEvent::Key;
}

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
template <class List>
std::size_t from_frame(const List& list, std::uint64_t frame) {
    return static_cast<std::size_t>(
        std::lower_bound(list.begin(), list.end(), frame,
                         [](const auto& item, std::uint64_t f) { return item.frame < f; }) -
        list.begin());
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
    if (inputs_.size() % InputBlock == 0) input_blocks_.push_back(input_marks_);
    inputs_.push_back(in);
    input_marks_.keys += key_mark(in) ? 1 : 0;
    input_marks_.events += event_mark(in) ? 1 : 0;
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
    auto lane = std::find_if(lanes_.begin(), lanes_.end(),
                             [&](const MarkLane& l) { return l.kind == kind; });
    if (lane == lanes_.end()) lane = lanes_.insert(lanes_.end(), MarkLane{kind, {}});
    lane->at.push_back(static_cast<std::uint32_t>(marks_.size()));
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
    // The counts up to the inputs kept still stand.
    input_marks_ = input_marks_before(inputs_.size());
    input_blocks_.resize((inputs_.size() + InputBlock - 1) / InputBlock);
    marks_.erase(after(marks_, frame), marks_.end());
    for (MarkLane& lane : lanes_)
        while (!lane.at.empty() && lane.at.back() >= marks_.size()) lane.at.pop_back();
    timeline_.erase(after(timeline_, frame), timeline_.end());
    newest_ = std::min(newest_, frame);
    ++epoch_;
}

void InputHistory::drop_marks() {
    marks_.clear();
    lanes_.clear();
    ++epoch_;
}

InputHistory::InputMarks InputHistory::input_marks_before(std::size_t index) const {
    const std::size_t block = index / InputBlock;
    if (block >= input_blocks_.size()) return input_marks_; // the end, at a block's start
    InputMarks n = input_blocks_[block];
    for (std::size_t i = block * InputBlock; i < index; ++i) {
        n.keys += key_mark(inputs_[i]) ? 1 : 0;
        n.events += event_mark(inputs_[i]) ? 1 : 0;
    }
    return n;
}

// The place in inputs_ of the n-th key pressed (or world event), from 0.
std::size_t InputHistory::nth_input_mark(bool key, std::uint32_t n) const {
    const auto count = [key](const InputMarks& m) { return key ? m.keys : m.events; };
    // The last block with at most n such marks before it holds it.
    const auto next =
        std::upper_bound(input_blocks_.begin(), input_blocks_.end(), n,
                         [&](std::uint32_t v, const InputMarks& m) { return v < count(m); });
    const auto block = static_cast<std::size_t>(next - input_blocks_.begin()) - 1;
    std::uint32_t seen = count(input_blocks_[block]);
    for (std::size_t i = block * InputBlock; i < inputs_.size(); ++i) {
        if (!(key ? key_mark(inputs_[i]) : event_mark(inputs_[i]))) continue;
        if (seen == n) return i;
        ++seen;
    }
    return inputs_.size();
}

// The first input at or after the frame: the blocks' first inputs are searched, then
// one block, so that the deque is indexed some 20 times.
std::size_t InputHistory::input_at_frame(std::uint64_t frame) const {
    std::size_t lo = 0, hi = input_blocks_.size();
    while (lo < hi) {
        const std::size_t mid = (lo + hi) / 2;
        if (inputs_[mid * InputBlock].frame < frame)
            lo = mid + 1;
        else
            hi = mid;
    }
    // Block lo starts at or after the frame: the input sought is in the block before.
    std::size_t at = lo == 0 ? 0 : (lo - 1) * InputBlock;
    const std::size_t end = std::min(lo * InputBlock, inputs_.size());
    while (at < end && inputs_[at].frame < frame) ++at;
    return at;
}

std::string InputHistory::input_mark_text(const HistoryInput& in) const {
    if (in.kind == sim::TimedEvent::Key)
        return sim::key_name(in.key) + " (" + std::to_string(in.key) + ")";
    return describe(event(in));
}

namespace {

// {"frame", "kind", ["last", "more",] "text"}, the keys in the order a JSON object of
// the library writes them, so that a mark reads the same whichever way it was made.
void put_mark(std::string& out, std::uint64_t frame, std::string_view kind, std::string_view text,
              std::size_t more = 0, std::uint64_t last = 0) {
    out += out.size() > 1 ? ",{\"frame\":" : "{\"frame\":";
    out += std::to_string(frame);
    out += ",\"kind\":";
    out += nlohmann::json(kind).dump();
    if (more > 0) {
        out += ",\"last\":";
        out += std::to_string(last);
        out += ",\"more\":";
        out += std::to_string(more);
    }
    out += ",\"text\":";
    out += nlohmann::json(text).dump();
    out += '}';
}

} // namespace

// Per frame: the keys pressed, the world events, then the status texts and breaks.
std::string InputHistory::marks_text(std::uint64_t since, std::size_t buckets) const {
    buckets = std::clamp<std::size_t>(buckets, 1, MaxMarkBuckets);
    if (since == UINT64_MAX) return "[]";
    const std::size_t in_from = input_at_frame(since + 1);
    const InputMarks before = input_marks_before(in_from);
    std::size_t count = (input_marks_.keys - before.keys) + (input_marks_.events - before.events);
    const std::size_t marks_from = from_frame(marks_, since + 1);
    count += marks_.size() - marks_from;
    if (count > buckets) return merged_text(since, buckets);

    std::string out = "[";
    auto in = inputs_.begin() + static_cast<std::ptrdiff_t>(in_from);
    auto mark = marks_.begin() + static_cast<std::ptrdiff_t>(marks_from);
    while (in != inputs_.end() || mark != marks_.end()) {
        const std::uint64_t frame = std::min(in != inputs_.end() ? in->frame : UINT64_MAX,
                                             mark != marks_.end() ? mark->frame : UINT64_MAX);
        const auto first = in;
        for (; in != inputs_.end() && in->frame == frame; ++in)
            if (key_mark(*in)) put_mark(out, frame, "key", input_mark_text(*in));
        for (auto it = first; it != in; ++it)
            if (event_mark(*it)) put_mark(out, frame, "event", input_mark_text(*it));
        for (; mark != marks_.end() && mark->frame == frame; ++mark)
            put_mark(out, frame, mark->kind, mark->text);
    }
    return out + "]";
}

// [since + 1, newest] in `buckets` spans of (nearly) equal frames; per span and kind,
// its first mark stands for all of them. Each span's ends are found by binary search,
// and the marks between are counted from the counts kept, never read one by one.
std::string InputHistory::merged_text(std::uint64_t since, std::size_t buckets) const {
    std::uint64_t last = newest_;
    if (!inputs_.empty()) last = std::max(last, inputs_.back().frame);
    if (!marks_.empty()) last = std::max(last, marks_.back().frame);
    const std::uint64_t first = since + 1;
    const std::uint64_t range = last - first + 1;
    const std::uint64_t spans = std::min<std::uint64_t>(buckets, range);
    // The first frame of span i, without overflow: range * i / spans.
    const auto start = [&](std::uint64_t i) {
        return first + range / spans * i + range % spans * i / spans;
    };

    // The counts of marks before a frame: of the inputs, and places in each lane.
    struct Ends {
        InputMarks inputs;
        std::vector<std::size_t> lanes;
    };
    const auto ends_at = [&](std::uint64_t frame, Ends& e) {
        e.inputs = input_marks_before(input_at_frame(frame));
        e.lanes.clear();
        for (const MarkLane& lane : lanes_)
            e.lanes.push_back(
                static_cast<std::size_t>(std::lower_bound(lane.at.begin(), lane.at.end(), frame,
                                                          [&](std::uint32_t at, std::uint64_t f) {
                                                              return marks_[at].frame < f;
                                                          }) -
                                         lane.at.begin()));
    };
    // A span's first mark of a kind, with how many more there are and the last one's frame.
    struct Merged {
        std::uint64_t frame;
        std::size_t order; // keys, events, then the lanes, as in a frame unmerged
        std::string_view kind;
        std::string text;
        std::size_t more;
        std::uint64_t last;
    };

    std::string out = "[";
    std::vector<Merged> span;
    Ends from, to;
    ends_at(start(0), from);
    for (std::uint64_t i = 0; i < spans; ++i) {
        ends_at(start(i + 1), to);
        span.clear();
        for (const bool key : {true, false}) {
            const std::uint32_t a = key ? from.inputs.keys : from.inputs.events;
            const std::uint32_t b = key ? to.inputs.keys : to.inputs.events;
            if (a == b) continue;
            const HistoryInput& head = inputs_[nth_input_mark(key, a)];
            const std::uint64_t tail = b - a > 1 ? inputs_[nth_input_mark(key, b - 1)].frame : 0;
            span.push_back({head.frame, key ? 0u : 1u, key ? "key" : "event", input_mark_text(head),
                            b - a - 1, tail});
        }
        for (std::size_t l = 0; l < lanes_.size(); ++l) {
            const std::size_t a = from.lanes[l], b = to.lanes[l];
            if (a == b) continue;
            const Mark& head = marks_[lanes_[l].at[a]];
            span.push_back({head.frame, 2 + l, head.kind, head.text, b - a - 1,
                            marks_[lanes_[l].at[b - 1]].frame});
        }
        std::sort(span.begin(), span.end(), [](const Merged& x, const Merged& y) {
            return x.frame != y.frame ? x.frame < y.frame : x.order < y.order;
        });
        for (const Merged& m : span) put_mark(out, m.frame, m.kind, m.text, m.more, m.last);
        std::swap(from, to);
    }
    return out + "]";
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
                    input_blocks_.capacity() * sizeof(InputMarks) +
                    marks_.capacity() * sizeof(Mark) + timeline_.capacity() * sizeof(Timeline);
    for (const Mark& m : marks_) n += m.kind.capacity() + m.text.capacity();
    for (const MarkLane& lane : lanes_)
        n += sizeof lane + lane.kind.capacity() + lane.at.capacity() * sizeof(std::uint32_t);
    for (const Timeline& t : timeline_) n += t.statements.capacity();
    for (const std::string& name : names_) n += sizeof name + name.capacity();
    return n;
}

} // namespace serve
