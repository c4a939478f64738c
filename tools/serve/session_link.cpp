// session_link.cpp: the checkpoints' table.
#include "serve/session_link.h"

#include "serve/live_session.h"

#include <algorithm>

namespace serve {

namespace {

// The place past the last entry whose frame is not greater, so entries of the same frame keep the
// order they came in. It relies on the list being sorted by frame.
auto after(std::vector<CheckpointEntry>& list, std::uint64_t frame) {
    return std::upper_bound(list.begin(), list.end(), frame,
                            [](std::uint64_t f, const CheckpointEntry& c) { return f < c.frame; });
}

} // namespace

LinkPtr CheckpointTable::add(CheckpointEntry entry) {
    list_.insert(after(list_, entry.frame), std::move(entry));
    if (list_.size() <= MaxCheckpoints) return nullptr;
    // Let go of the one whose neighbours are closest: the gaps stay even, the newest
    // stays, and so does each build's frame 0 (its branches start there).
    std::size_t best = 1;
    // An inner entry is judged by the distance between its two neighbours: with frames 0, 10, 20,
    // 25 and 40 the gaps are 20, 15 and 20, so 20 goes. On a tie the earlier one goes.
    std::uint64_t best_gap = UINT64_MAX;
    for (std::size_t i = 1; i + 1 < list_.size(); ++i) {
        if (list_[i].frame == 0) continue;
        const std::uint64_t gap = list_[i + 1].frame - list_[i - 1].frame;
        if (gap < best_gap) {
            best_gap = gap;
            best = i;
        }
    }
    // Taken out before the erase destroys the entry. The table closes no connection: that is left
    // to the caller.
    LinkPtr gone = std::move(list_[best].link);
    list_.erase(list_.begin() + static_cast<std::ptrdiff_t>(best));
    return gone;
}

void CheckpointTable::remove(const Link* link) {
    std::erase_if(list_, [&](const CheckpointEntry& c) { return c.link.get() == link; });
}

std::optional<CheckpointEntry>
CheckpointTable::nearest(std::uint64_t target,
                         const std::function<bool(const CheckpointEntry&)>& usable) const {
    // The list is in frame order, so the last match is the nearest. A checkpoint at the target has
    // already run that frame: for target 20, out of 10 and 20, the answer is 10.
    std::optional<CheckpointEntry> best;
    for (const CheckpointEntry& c : list_)
        if ((c.frame < target || (c.frame == 0 && target == 0)) && usable(c)) best = c;
    return best;
}

std::vector<LinkPtr>
CheckpointTable::drop_if(const std::function<bool(const CheckpointEntry&)>& gone) {
    // Moving a link out leaves it null, and the null marks the entry for the erase below.
    std::vector<LinkPtr> out;
    for (CheckpointEntry& c : list_)
        if (gone(c)) out.push_back(std::move(c.link));
    std::erase_if(list_, [](const CheckpointEntry& c) { return !c.link; });
    return out;
}

std::vector<LinkPtr> CheckpointTable::take_all() {
    std::vector<LinkPtr> gone;
    for (CheckpointEntry& c : list_) gone.push_back(std::move(c.link));
    list_.clear();
    return gone;
}

bool CheckpointTable::has(std::uint64_t frame) const {
    return std::any_of(list_.begin(), list_.end(),
                       [&](const CheckpointEntry& c) { return c.frame == frame; });
}

} // namespace serve
