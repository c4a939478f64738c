// session_links.cpp: the workers' sockets, and each message sent to its handler by who
// sent it. A message where it has no meaning is a protocol error, said and let go.
#include "serve/session_hub.h"

#include "serve/worker_wire.h"

namespace serve {

namespace {

// One lambda for each message type, joined into one visitor. There is no catch-all, so a message
// type added without a handler does not compile.
template <class... F>
struct Overload : F... {
    using F::operator()...;
};

} // namespace

//-----------------------------------------------------------------------------
// Links
//-----------------------------------------------------------------------------

void LiveSession::Hub::accept() {
    acceptor.async_accept([this](error_code ec, local::socket socket) {
        if (ec) {
            // A failed accept is tried again while the acceptor is open; closing the acceptor or
            // stopping the session ends the chain.
            if (acceptor.is_open() && !stopped) accept();
            return;
        }
        auto link = std::make_shared<Link>(std::move(socket));
        links.insert(link);
        session.descriptors_held_ = links.size();
        read(link);
        accept();
    });
}

void LiveSession::Hub::read(const LinkPtr& link) {
    // A message is its size, then that many bytes of JSON. The handlers hold the link, so the
    // buffers inside it outlive the read even if every table lets go of it.
    asio::async_read(link->socket, asio::buffer(&link->size, sizeof link->size),
                     [this, link](error_code ec, std::size_t) {
                         // The size is checked before the body is resized to it, so a bad size
                         // costs no memory and ends the connection.
                         if (ec || link->size > wire::MaxMessage) return closed(link);
                         link->body.resize(link->size);
                         asio::async_read(link->socket, asio::buffer(link->body),
                                          [this, link](error_code ec2, std::size_t) {
                                              if (ec2) return closed(link);
                                              // Parsed without exceptions: a malformed body
                                              // becomes a discarded value, which is handed to
                                              // decode like any other.
                                              const json j =
                                                  json::parse(link->body, nullptr, false);
                                              proto::FromWorker m;
                                              std::string error;
                                              if (!proto::decode(j, m, error)) {
                                                  protocol_error(link, error);
                                                  // Ended through closed, not close, so that whatever
                                                  // waits on this worker is answered.
                                                  return closed(link);
                                              }
                                              on_message(link, m);
                                              // The next read starts only once the message is
                                              // handled, as it reuses size and body. A handler may
                                              // have closed the link, and then the chain ends
                                              // here.
                                              if (!link->closed) read(link);
                                          });
                     });
}

// Messages leave in the order sent, with one write under way at a time. The text stays at the
// front of the queue until it is written, because the write uses its memory; adding to the back of
// a deque does not move it.
void LiveSession::Hub::send(const LinkPtr& link, const proto::ToWorker& message) {
    if (!link || link->closed) return;
    link->out.push_back(wire::frame(proto::encode(message)));
    // More than one in the queue means a write is already under way, and its handler goes on to
    // this message.
    if (link->out.size() > 1) return;
    // The lambda is handed itself so that the completion handler can keep a copy and start the
    // next write after this function has returned.
    const auto write = [this, link](auto& self) -> void {
        asio::async_write(link->socket, asio::buffer(link->out.front()),
                          [this, link, self](error_code ec, std::size_t) {
                              if (ec) return closed(link);
                              link->out.pop_front();
                              if (!link->out.empty()) self(self);
                          });
    };
    write(write);
}

// The session's own end of a connection: nobody waiting is answered and no table of checkpoints is
// touched. The read still under way then fails and reaches closed, which sees the flag and does
// nothing, so a worker let go on purpose is not taken for one that was lost.
void LiveSession::Hub::close(const LinkPtr& link) {
    if (!link || link->closed) return;
    link->closed = true;
    error_code ignored;
    link->socket.close(ignored);
    links.erase(link);
    session.descriptors_held_ = links.size();
}

// A worker went: a checkpoint let go, a reader that answered, the runner, or a
// spawned worker before it was there.
void LiveSession::Hub::closed(const LinkPtr& link) {
    // Read before close sets it: only an end the session did not make itself goes on below.
    const bool was_closed = link->closed;
    close(link);
    if (was_closed) return;
    if (link->role == proto::Role::Checkpoint) {
        checkpoints.remove(link.get());
        std::erase_if(stashed, [&](const CheckpointEntry& c) { return c.link == link; });
        return;
    }
    // Whatever waited on it is answered.
    std::vector<std::uint64_t> waited;
    // The ids are gathered first, so that the walk over pending is finished before finish is
    // called for any of them.
    for (const auto& [id, p] : pending)
        if (p.link == link) waited.push_back(id);
    for (std::uint64_t id : waited) {
        const Pending& p = pending.at(id);
        finish(id,
               {503,
                {},
                p.kind == Pending::Control ? "the worker ended before it answered"
                                           : "the worker running " + cli::frame_label(p.target) +
                                                 " again ended before it was there"});
    }
    // A worker that ends while handing over has retired all the same, even if its message never
    // came.
    if (link == retiring) return retired(link, true);
    // Only a trip not yet live fails here. Once it is live and its worker is the runner,
    // runner_lost below ends the trip too.
    if (trip && trip->link == link && !trip->live)
        return fail_trip(503, "the worker running " + cli::frame_label(trip->target) +
                                  " again ended before it was there");
    if (link == runner) runner_lost();
    settle();
}

// Only tells of the error. Whether the connection stays is the caller's choice: a message out of
// place is dropped and the worker kept, while one that cannot be decoded ends the connection.
void LiveSession::Hub::protocol_error(const LinkPtr& link, std::string_view what) {
    std::fprintf(stderr, "cinderlock-sim serve: protocol error: %.*s (from %s process %lld)\n",
                 static_cast<int>(what.size()), what.data(),
                 link->hello ? std::string(proto::role_name(link->role)).c_str() : "a new",
                 static_cast<long long>(link->pid));
}

//-----------------------------------------------------------------------------
// Messages, by who sent them
//-----------------------------------------------------------------------------

void LiveSession::Hub::on_message(const LinkPtr& link, proto::FromWorker& message) {
    // Until the hello no request, trip or runner can name this link, so a plain close leaves
    // nobody waiting.
    if (!link->hello && !std::holds_alternative<proto::Hello>(message)) {
        protocol_error(link, "\"" + std::string(proto::name_of(message)) + "\" before hello");
        return close(link);
    }
    // Who sent it is settled before any handler runs, as a handler may change the runner or end
    // the trip.
    const bool running = link == runner;
    const bool answering = running || link == retiring; // its answers are still delivered
    const bool spawned = trip && trip->link == link;
    // A return of this inside a handler leaves only that handler's lambda; the settle at the end
    // still runs.
    const auto out_of_place = [&] {
        protocol_error(link, "\"" + std::string(proto::name_of(message)) + "\" out of place");
    };
    // Any message from the runner shows that it answers again, even one that turns out to be out
    // of place.
    if (running) heard(link);
    std::visit(Overload{
                   [&](proto::Hello& m) {
                       if (link->hello) return out_of_place();
                       on_hello(link, m);
                   },
                   [&](proto::Started&) {
                       if (!running || started) return out_of_place();
                       started = true;
                   },
                   [&](proto::StartFailed& m) {
                       if (!running || started) return out_of_place();
                       start_failed = true;
                       start_error = m.error;
                       start_fault = m.fault;
                   },
                   [&](proto::FrameReport& m) {
                       if (!answering) return out_of_place();
                       on_frame(m); // one handing over may have taken input into a frame
                   },
                   [&](proto::StateReport& m) {
                       if (!answering) return out_of_place();
                       // A state from a worker handing over is expected but dropped; only the
                       // runner's changes what is on show.
                       if (running) on_state(m);
                   },
                   [&](proto::ControlDone& m) {
                       // A trip's worker told to go live may answer as well, though it need not be
                       // the runner.
                       if (!answering && !(spawned && trip->live)) return out_of_place();
                       on_control_done(link, m);
                   },
                   [&](proto::Ready& m) {
                       if (!spawned || trip->ready || m.id != trip->id) return out_of_place();
                       on_ready(link, m);
                   },
                   [&](proto::Past& m) {
                       const auto it = pending.find(m.id);
                       // The id alone is not enough: the answer must come from the worker the
                       // request was tied to at its hello.
                       if (it == pending.end() || it->second.link != link) return out_of_place();
                       ControlAnswer answer;
                       if (it->second.raw) {
                           // Both texts are passed on untouched, for an asker that parses them
                           // itself, as show_last_good does.
                           answer.body = json{{"state", m.state}, {"calls", m.calls}}.dump();
                       } else {
                           const Published p{std::move(m.state), std::move(m.calls)};
                           // state_json needs the mutex held. The lock ends with this block,
                           // before finish, since an asker's callback may take the same mutex.
                           std::lock_guard lock(mutex);
                           answer.body = state_json(p, it->second.calls);
                       }
                       finish(m.id, std::move(answer));
                       close(link);
                   },
                   [&](proto::PastFailed& m) {
                       if (spawned && m.id == trip->id) {
                           // Closed first, so that the end of this connection is not reported as a
                           // second failure of the trip.
                           close(link);
                           return fail_trip(503, m.error);
                       }
                       const auto it = pending.find(m.id);
                       if (it == pending.end() || it->second.link != link) return out_of_place();
                       finish(m.id, {503, {}, m.error});
                       close(link);
                   },
                   [&](proto::DigestList& m) {
                       const auto it = pending.find(m.id);
                       if (it == pending.end() || it->second.link != link) return out_of_place();
                       finish(m.id, {200, json(m.list).dump(), {}});
                       close(link);
                   },
                   [&](proto::Retired& m) {
                       if (link != retiring) return out_of_place();
                       retired(link, m.trace_ok);
                   },
                   [&](proto::Finished& m) {
                       if (!running && link != retiring) return out_of_place();
                       if (!m.trace_ok) session.trace_failed_ = true;
                       // Closed by the session before the process ends, so that a worker that
                       // finished is not handled as a lost runner.
                       close(link);
                       if (stop_done) {
                           // Moved out and cleared before the call, so that it is answered once,
                           // even if the callback leads back here.
                           auto d = std::move(stop_done);
                           stop_done = nullptr;
                           d({});
                       }
                   },
                   [&](proto::SpawnFailed& m) {
                       // The checkpoint asked to spawn reports this, not the worker wanted, so the
                       // request is found by id alone and the checkpoint's connection stays open.
                       if (link->role != proto::Role::Checkpoint) return out_of_place();
                       if (trip && m.id == trip->id)
                           return fail_trip(503, "cannot run a past frame: " + m.error);
                       finish(m.id, {503, {}, "cannot run a past frame: " + m.error});
                   },
                   [&](proto::FrameDigests& m) {
                       if (!answering) return out_of_place();
                       if (running) record_digests(m);
                   },
                   [&](proto::TraceFailed&) {
                       if (!answering) return out_of_place();
                       session.trace_failed_ = true;
                       notify();
                   },
               },
               message);
    settle();
}

// Ties a new connection to what it was started for: the first runner, the trip, or a waiting
// request. Each place is taken only while empty, so a second worker with the same id is closed.
void LiveSession::Hub::on_hello(const LinkPtr& link, const proto::Hello& m) {
    link->hello = true;
    link->role = m.role;
    link->id = m.id;
    link->gen = m.gen;
    link->frame = m.frame;
    link->pid = m.pid;
    switch (m.role) {
    case proto::Role::Checkpoint: return on_checkpoint(link);
    case proto::Role::Runner:
        // The first worker answers no spawn, so its id is 0. Any later runner must carry the id of
        // the trip under way, as a reload's worker does.
        if (m.id == 0 && !started && !runner) {
            runner = link; // the first worker
            return;
        }
        [[fallthrough]];
    case proto::Role::Reload:
        if (trip && m.id == trip->id && !trip->link) {
            trip->link = link;
            return;
        }
        break;
    case proto::Role::Reader:
    case proto::Role::Digests: {
        const auto it = pending.find(m.id);
        if (it != pending.end() && !it->second.link) {
            it->second.link = link;
            return;
        }
        break;
    }
    }
    // A worker for a request already answered (its deadline passed, say).
    close(link);
}

void LiveSession::Hub::on_checkpoint(const LinkPtr& link) {
    // A new build's, kept aside until it takes over.
    if (trip && trip->build && link->gen == gen + 1 && !stopping) {
        // The new build's generation is one past the current: with gen 3, a checkpoint of
        // generation 4 is set aside. Its branch is left at 0 here, and the trip is moved on as it
        // may be waiting for this one.
        stashed.push_back({link->frame, 0, link});
        return advance_trip();
    }
    // Its frames are those of the branch its runner ran; kept while a branch uses them.
    const auto made_on = gen_branch.find(link->gen);
    // Closed without a removal, as it was never in the table.
    if (stopping || made_on == gen_branch.end() || !branches.useful(made_on->second, link->frame))
        return close(link);
    // The one let go may be the one just added, if it landed between two close neighbours. It has
    // already left the table, so closing it is enough.
    if (const LinkPtr gone = checkpoints.add({link->frame, made_on->second, link})) close(gone);
}

} // namespace serve
