// branches.cpp: the branches' table.
#include "serve/branches.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>

namespace serve {

// Keeps the tree of branches in two maps: one holds whole branches, from which old ones are
// dropped, the other a small node for each branch added, which stays. The start, fork and rebuild
// paths all end in add, which gives an id to a branch that has none, so the first gets 1. Neither
// fork nor rebuild changes which branch is current; that waits for make_current. Questions about
// shared frames walk the nodes, so they can still be answered for a branch already dropped.
void BranchTable::start(std::string build, std::string copy) {
    Branch b;
    b.build = std::move(build);
    b.build_copy = std::move(copy);
    std::vector<std::uint64_t> none;
    current_ = add(std::move(b), none).id;
}

Branch* BranchTable::find(std::uint64_t id) {
    const auto it = branches_.find(id);
    return it == branches_.end() ? nullptr : &it->second;
}

Branch& BranchTable::add(Branch b, std::vector<std::uint64_t>& dropped) {
    if (!b.id) b.id = next_++;
    nodes_[b.id] = {b.parent, b.from_frame, b.rebuilt};
    // The oldest kept branch goes first; the current one, the one a trip goes to and
    // the new one stay.
    while (branches_.size() > MaxKeptBranches) {
        // The map is ordered by id and next_ only grows, so the search begins at the lowest id.
        // More than 16 branches are held here and at most two are skipped, so it stops before the
        // end.
        auto oldest = branches_.begin();
        while (oldest->first == current_ || oldest->first == pinned_) ++oldest;
        dropped.push_back(oldest->first);
        branches_.erase(oldest);
    }
    const std::uint64_t id = b.id;
    return branches_.emplace(id, std::move(b)).first->second;
}

Branch& BranchTable::fork(std::uint64_t frame, std::uint64_t id,
                          std::vector<std::uint64_t>& dropped) {
    const Branch& from = current();
    Branch b;
    b.id = id;
    b.parent = from.id;
    b.from_frame = frame;
    b.build = from.build;
    b.build_copy = from.build_copy;
    b.seen = frame;
    return add(std::move(b), dropped);
}

Branch& BranchTable::rebuild(std::string build, std::string copy,
                             std::vector<std::uint64_t>& dropped) {
    Branch b;
    b.parent = current_;
    b.rebuilt = true;
    b.build = std::move(build);
    b.build_copy = std::move(copy);
    return add(std::move(b), dropped);
}

// Each ancestor of the branch (itself first) with the frames the branch shares with
// it; a reload's branch shares nothing with the one it came from.
std::map<std::uint64_t, std::uint64_t> BranchTable::ancestors(std::uint64_t id) const {
    std::map<std::uint64_t, std::uint64_t> up;
    // With 2 forked from 1 at frame 80 and 3 from 2 at frame 50, the walk from 3 gives 3 no limit,
    // 2 gets 50 and 1 gets 50: the smallest fork frame on the way counts. Parent 0 ends the walk.
    for (std::uint64_t at = id, limit = std::numeric_limits<std::uint64_t>::max(); at;) {
        up[at] = limit;
        const auto it = nodes_.find(at);
        if (it == nodes_.end() || it->second.rebuilt) break;
        limit = std::min(limit, it->second.from_frame);
        at = it->second.parent;
    }
    return up;
}

// With 2 forked from 1 at frame 100 and 3 from 1 at frame 60, the common ancestor 1 gives 60. An
// answer of 0 still means a common start, unlike an empty one.
std::optional<std::uint64_t> BranchTable::shared(std::uint64_t a, std::uint64_t b) const {
    const std::map<std::uint64_t, std::uint64_t> of_a = ancestors(a);
    std::optional<std::uint64_t> best;
    for (const auto& [at, limit] : ancestors(b))
        if (const auto hit = of_a.find(at); hit != of_a.end())
            best = std::max(best.value_or(0), std::min(limit, hit->second));
    return best;
}

bool BranchTable::holds(std::uint64_t made_on, std::uint64_t frame, std::uint64_t in) const {
    // On its own branch a checkpoint serves whatever its frame, with no walk.
    if (made_on == in) return true;
    const std::optional<std::uint64_t> both = shared(made_on, in);
    return both && *both >= frame;
}

bool BranchTable::useful(std::uint64_t made_on, std::uint64_t frame) const {
    return std::any_of(branches_.begin(), branches_.end(),
                       [&](const auto& b) { return holds(made_on, frame, b.first); });
}

std::string BranchTable::json(std::uint64_t current_newest, std::size_t current_inputs) const {
    nlohmann::json out = nlohmann::json::array();
    for (const auto& [id, b] : branches_) {
        const bool now = id == current_;
        out.push_back({{"id", id},
                       {"from_frame", b.from_frame},
                       {"to_frame", now ? current_newest : b.history.newest()},
                       {"inputs", now ? current_inputs : b.history.inputs()},
                       {"current", now},
                       {"build", b.build}});
    }
    return out.dump();
}

std::size_t BranchTable::bytes() const {
    std::size_t n = 0;
    for (const auto& [id, b] : branches_) {
        n += sizeof(Branch) + b.history.bytes();
        for (const std::string& line : b.log) n += line.size() + sizeof(std::uint64_t);
    }
    return n;
}

} // namespace serve
