// history.cpp: the session's input by frame.
#include "serve/history.h"

#include <algorithm>

namespace serve {

void InputHistory::add(std::uint64_t frame, const sim::TimedEvent& event, sim::Relative relative) {
    inputs_.push_back({frame, event, relative});
}

std::span<const HistoryInput> InputHistory::inputs_of(std::uint64_t frame) const {
    const auto by_frame = [](const HistoryInput& in, std::uint64_t f) { return in.frame < f; };
    const auto first = std::lower_bound(inputs_.begin(), inputs_.end(), frame, by_frame);
    auto last = first;
    while (last != inputs_.end() && last->frame == frame) ++last;
    return {first, last};
}

void InputHistory::drop_after(std::uint64_t frame) {
    std::erase_if(inputs_, [&](const HistoryInput& in) { return in.frame > frame; });
    std::erase_if(marks_, [&](const HistoryMark& m) { return m.frame > frame; });
    newest_ = std::min(newest_, frame);
}

void InputHistory::mark(std::uint64_t frame, std::string kind, std::string text) {
    marks_.push_back({frame, std::move(kind), std::move(text)});
}

std::size_t InputHistory::bytes() const {
    std::size_t n = sizeof *this + inputs_.capacity() * sizeof(HistoryInput) +
                    marks_.capacity() * sizeof(HistoryMark);
    const auto text = [](const std::string& s) {
        return s.capacity() > std::string().capacity() ? s.capacity() + 1 : 0;
    };
    for (const HistoryInput& in : inputs_) n += text(in.event.name);
    for (const HistoryMark& m : marks_) n += text(m.kind) + text(m.text);
    return n;
}

} // namespace serve
