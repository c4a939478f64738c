// session_link.h: the session's end of one worker's connection, and the table of the
// checkpoints, the one owner of each checkpoint's frame and connection.
//
//   CheckpointTable table;
//   table.add(entry)             a checkpoint said hello; answers the one to let go, if any
//   table.remove(link)           a checkpoint ended
//   table.nearest(target, use)   the checkpoint to run a frame again from, among those usable
//   table.drop_if(gone)          the checkpoints of branches no longer kept
//   table.take_all()             every checkpoint, let go (the session ends)
#pragma once

#include "serve/worker_protocol.h"

#include <boost/asio/local/stream_protocol.hpp>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace serve {

// One worker process at the other end of a local socket.
struct Link {
    explicit Link(boost::asio::local::stream_protocol::socket s) : socket(std::move(s)) {}
    boost::asio::local::stream_protocol::socket socket;
    std::deque<std::string> out;
    std::uint32_t size = 0;
    std::string body;
    bool hello = false; // until then, who it is is not known
    proto::Role role = proto::Role::Runner;
    std::uint64_t id = 0; // the spawn it answers
    std::uint64_t gen = 0;
    std::uint64_t frame = 0; // a checkpoint's
    std::int64_t pid = 0;
    bool closed = false;
};
using LinkPtr = std::shared_ptr<Link>;

struct CheckpointEntry {
    std::uint64_t frame = 0;
    std::uint64_t branch = 0; // the branch whose frames it ran
    LinkPtr link;
};

class CheckpointTable {
  public:
    // The checkpoint to let go, when there are more than MaxCheckpoints.
    LinkPtr add(CheckpointEntry entry);
    void remove(const Link* link);
    // The newest usable checkpoint before the target (at it for frame 0), if any.
    std::optional<CheckpointEntry>
    nearest(std::uint64_t target, const std::function<bool(const CheckpointEntry&)>& usable) const;
    std::vector<LinkPtr> drop_if(const std::function<bool(const CheckpointEntry&)>& gone);
    std::vector<LinkPtr> take_all();
    std::size_t size() const { return list_.size(); }
    bool has(std::uint64_t frame) const;

  private:
    std::vector<CheckpointEntry> list_; // by frame
};

} // namespace serve
