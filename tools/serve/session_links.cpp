// session_links.cpp: the workers' sockets, and what the running worker's reports change.
#include "serve/session_hub.h"

#include "serve/worker_events.h"
#include "serve/worker_wire.h"

namespace serve {

//-----------------------------------------------------------------------------
// Links
//-----------------------------------------------------------------------------

void LiveSession::Hub::accept() {
    acceptor.async_accept([this](error_code ec, local::socket socket) {
        if (ec) {
            if (acceptor.is_open() && !stopped) accept();
            return;
        }
        auto link = std::make_shared<Link>(std::move(socket));
        links.insert(link);
        read(link);
        accept();
    });
}

void LiveSession::Hub::read(const LinkPtr& link) {
    asio::async_read(link->socket, asio::buffer(&link->size, sizeof link->size),
                     [this, link](error_code ec, std::size_t) {
                         if (ec || link->size > wire::MaxMessage) return closed(link);
                         link->body.resize(link->size);
                         asio::async_read(link->socket, asio::buffer(link->body),
                                          [this, link](error_code ec2, std::size_t) {
                                              if (ec2) return closed(link);
                                              json m = json::parse(link->body, nullptr, false);
                                              if (m.is_discarded()) return closed(link);
                                              on_message(link, m);
                                              if (!link->closed) read(link);
                                          });
                     });
}

void LiveSession::Hub::send(const LinkPtr& link, const json& message) {
    if (!link || link->closed) return;
    link->out.push_back(wire::frame(message));
    if (link->out.size() > 1) return;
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

void LiveSession::Hub::close(const LinkPtr& link) {
    if (link->closed) return;
    link->closed = true;
    error_code ignored;
    link->socket.close(ignored);
    links.erase(link);
}

// A worker went: a checkpoint let go, a reader that answered, or the running one.
void LiveSession::Hub::closed(const LinkPtr& link) {
    const bool was_closed = link->closed;
    close(link);
    if (was_closed) return;
    if (link->role == "checkpoint") {
        history.remove_checkpoint(link->id);
        checkpoint_links.erase(link->id);
        return;
    }
    for (auto& [id, p] : pending) {
        if (p.link != link) continue;
        finish(id, {503, "the worker running frame " + std::to_string(p.target) +
                             " again ended before it was there"});
        break;
    }
    if (link == retiring) {
        retiring.reset();
        if (travel) go_live(*travel);
        return;
    }
    if (link == runner) runner_lost();
}

void LiveSession::Hub::on_message(const LinkPtr& link, const json& m) {
    const std::string type = m.value("t", "");
    if (type == "hello") {
        link->role = m.value("role", "");
        link->pid = m.value("pid", std::int64_t{0});
        if (link->role == "checkpoint") {
            // A new build's, kept aside until it takes over.
            if (loading && m.value("gen", std::uint64_t{0}) == gen + 1 && !stopping) {
                stashed.emplace_back(m.value("frame", std::uint64_t{0}), link);
                return;
            }
            // One of a worker gone: its frames may not be the session's any more.
            if (m.value("gen", std::uint64_t{0}) != gen || stopping) return close(link);
            link->id = next_id++;
            checkpoint_links[link->id] = link;
            if (const auto gone =
                    history.add_checkpoint(m.value("frame", std::uint64_t{0}), link->id)) {
                const LinkPtr old = checkpoint_links[*gone];
                checkpoint_links.erase(*gone);
                if (old) close(old);
            }
        } else if (link->role == "runner" && m.value("id", std::uint64_t{0}) == 0) {
            runner = link;
        } else {
            link->id = m.value("id", std::uint64_t{0});
            const auto it = pending.find(link->id);
            if (it == pending.end()) return close(link);
            it->second.link = link;
        }
    } else if (type == "started") {
        started = true;
    } else if (type == "start_failed") {
        start_failed = true;
        start_error = m.value("error", "");
        start_fault = m.value("fault", false);
    } else if (type == "frame") {
        if (link == runner) on_frame(m);
    } else if (type == "state") {
        if (link == runner) on_state(m);
    } else if (type == "control") {
        if (link == runner) on_control(m);
    } else if (type == "past") {
        const auto id = m.value("id", std::uint64_t{0});
        const auto it = pending.find(id);
        if (it == pending.end()) return close(link);
        ControlAnswer answer{503, m.value("error", "")};
        if (!m.contains("error") && it->second.raw) {
            answer = {
                200, json{{"state", m.value("state", "")}, {"calls", m.value("calls", "")}}.dump()};
        } else if (!m.contains("error")) {
            const Published p{m.value("state", ""), m.value("calls", "")};
            std::lock_guard lock(mutex);
            answer = {200, state_json(p, it->second.calls)};
        }
        finish(id, std::move(answer));
        close(link);
    } else if (type == "ready") {
        const auto id = m.value("id", std::uint64_t{0});
        if (!travel || *travel != id) return close(link);
        Pending& p = pending.at(id);
        if (!p.reload || m["first"].is_null()) return hand_over(id);
        // The old build's calls of the first frame that differs, before it goes.
        p.first = m["first"];
        p.first_calls = m.value("calls", "");
        read_frame(m["first"].get<std::uint64_t>(), true, [this, id](ControlAnswer old) {
            const auto it = pending.find(id);
            if (it == pending.end()) return;
            const json before = json::parse(old.error, nullptr, false);
            const json after = json::parse(it->second.first_calls, nullptr, false);
            const json none = json::array();
            const json& a =
                before.is_object() && before.contains("calls") && before["calls"].is_object()
                    ? before["calls"]["calls"]
                    : none;
            const json& b = after.is_object() && after.contains("calls") ? after["calls"] : none;
            std::size_t call = 0;
            while (call < a.size() && call < b.size() && a[call] == b[call]) ++call;
            it->second.first = {{"frame", it->second.first},
                                {"call", call},
                                {"before", call < a.size() ? a[call] : json()},
                                {"after", call < b.size() ? b[call] : json()}};
            hand_over(id);
        });
    } else if (type == "digests") {
        finish(m.value("id", std::uint64_t{0}), {200, m.value("list", json::array()).dump()});
        close(link);
    } else if (type == "retired" || type == "finished") {
        // What waited in the old worker came before what waited here.
        const json inbox = m.value("inbox", json::array());
        held_inputs.insert(held_inputs.begin(), inbox.begin(), inbox.end());
        if (!m.value("trace_ok", true)) session.trace_failed_ = true;
        close(link);
        if (link == retiring) {
            retiring.reset();
            if (travel) go_live(*travel);
        }
        if (type == "finished" && stop_done) {
            auto d = std::move(stop_done);
            stop_done = nullptr;
            d({});
        }
    } else if (type == "spawn_failed") {
        finish(m.value("id", std::uint64_t{0}),
               {503, "cannot run a past frame: " + m.value("error", std::string())});
    } else if (type == "trace_failed") {
        session.trace_failed_ = true;
        notify();
    }
}

//-----------------------------------------------------------------------------
// Reports of the running worker
//-----------------------------------------------------------------------------

void LiveSession::Hub::on_frame(const json& m) {
    const auto frame = m.value("frame", std::uint64_t{0});
    const auto offset = m.value("offset", std::uint32_t{0});
    going_on(frame);
    if (m.contains("timeline")) history.add_timeline(frame, m["timeline"].get<std::string>());
    for (const json& e : m.value("inputs", json::array()))
        history.add(frame, offset, event_from_json(e));
    if (m.contains("status")) history.mark(frame, "status", m["status"].get<std::string>());
    if (m.contains("break")) history.mark(frame, "break", m["break"].get<std::string>());
    history.ran(frame);
    const auto consumed = m.value("consumed", std::size_t{0});
    waiting -= std::min<std::size_t>(consumed, waiting.load());
    for (const json& line : m.value("log", json::array())) add_log(line.get<std::string>());
    if (m.contains("fault")) {
        std::lock_guard lock(mutex);
        over = true;
        fault = m["fault"].get<std::string>();
    }
    if (m.contains("fault") && !fault_told) {
        fault_told = true;
        std::fprintf(stderr,
                     "cinderlock-sim serve: the plug-in broke the host's contract: %s\n(the "
                     "viewer shows the last frame; Ctrl-C stops it)\n",
                     m["fault"].get<std::string>().c_str());
    }
}

// Going on from an earlier frame: the frames after it are gone, with their checkpoints.
void LiveSession::Hub::going_on(std::uint64_t frame) {
    if (!branch || frame <= *branch) return;
    if (history.newest() > *branch) {
        std::vector<std::uint64_t> dropped;
        history.drop_after(*branch, dropped);
        for (std::uint64_t id : dropped) {
            const auto it = checkpoint_links.find(id);
            if (it == checkpoint_links.end()) continue;
            close(it->second);
            checkpoint_links.erase(it);
        }
    }
    branch.reset();
}

void LiveSession::Hub::on_state(const json& m) {
    auto p = std::make_shared<Published>();
    p->state = m.value("state", "{}");
    p->calls = m.value("calls", "");
    const auto frame = m.value("frame", std::uint64_t{0});
    going_on(frame);
    history.ran(frame);
    {
        std::lock_guard lock(mutex);
        latest = std::move(p);
        shown = frame;
        shown_clock_frame = m.value("clock_frame", std::uint64_t{0});
        shown_offset = m.value("offset", std::uint32_t{0});
        shown_tick = m.value("tick", std::uint32_t{0});
        trace_bytes = m.value("trace_bytes", std::int64_t{-1});
        // Steps count down as the frames run: the frame says how many are left.
        if (const auto c = m.find("control"); c != m.end())
            control.steps_left = c->value("stepping", std::uint64_t{0});
        ++version;
    }
    notify();
}

void LiveSession::Hub::on_control(const json& m) {
    const json& c = m["control"];
    {
        std::lock_guard lock(mutex);
        control.paused = c.value("paused", control.paused);
        control.speed = c.value("speed", control.speed);
        control.steps_left = c.value("stepping", std::uint64_t{0});
        control.break_hit = c.contains("break") ? c["break"].dump() : std::string();
        ++version;
    }
    notify();
    if (m["id"].is_number()) {
        const auto id = m["id"].get<std::uint64_t>();
        finish(id, {m.value("status", 200), m.value("error", std::string())});
    }
}

void LiveSession::Hub::notify() {
    published.notify_all();
    if (on_publish) on_publish();
}

void LiveSession::Hub::add_log(std::string line) {
    std::lock_guard lock(mutex);
    log.push_back(std::move(line));
    while (log.size() > LogKeep) {
        log.pop_front();
        ++log_base;
    }
}

} // namespace serve
