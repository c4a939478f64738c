// worker_wire.h: messages between the viewer's session and its worker processes.
//
// A message is a JSON object, sent as its length (4 bytes, this machine's order) then
// its text, over a local stream socket. The workers use these blocking calls; the
// session reads the same framing with asynchronous I/O (session_links.cpp).
//
//   wire::frame(message)                     the bytes of one message
//   wire::send(fd, message)                  blocking; false once the peer is gone
//   wire::receive(fd, message, timeout_ms)   the next message, a timeout, or closed
//   wire::connect_to(path)                   a connected socket, or -1
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace serve::wire {

// A message larger than this is a fault of the peer, not a message.
inline constexpr std::uint32_t MaxMessage = 256u << 20;

std::string frame(const nlohmann::json& message);
bool send(int fd, const nlohmann::json& message);

enum class Got { Message, Timeout, Closed };
// timeout_ms < 0 waits for as long as it takes.
Got receive(int fd, nlohmann::json& message, int timeout_ms);

int connect_to(const std::string& path);

} // namespace serve::wire
