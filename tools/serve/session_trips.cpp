// session_trips.cpp: requests to the session: control, past frames and trips, the
// timeline, saving and stopping.
#include "serve/session_hub.h"

#include "scenario/writer.h"
#include "serve/viewer_json.h"
#include "serve/worker_events.h"

#include <unistd.h>

#include <csignal>

namespace serve {
namespace {

// A worker that does not answer a stop within this is ended.
constexpr auto StopGrace = std::chrono::milliseconds(500);

} // namespace

//-----------------------------------------------------------------------------
// Requests
//-----------------------------------------------------------------------------

void LiveSession::Hub::finish(std::uint64_t id, ControlAnswer answer) {
    const auto it = pending.find(id);
    if (it == pending.end()) return;
    Pending p = std::move(it->second);
    pending.erase(it);
    if (p.timer) p.timer->cancel();
    if (p.kind == Pending::Read) --readers;
    if (p.kind == Pending::Travel) {
        travel.reset();
        if (answer.status != 200 && p.link && p.link != runner) close(p.link);
    }
    if (p.done) p.done(std::move(answer));
}

void LiveSession::Hub::control_request(const ControlRequest& r, Done done) {
    if (travel) return done({409, "a trip to another frame is under way"});
    if (r.action == ControlRequest::Reload) return reload(r.previous, std::move(done));
    if (r.action == ControlRequest::Back || r.action == ControlRequest::Seek) {
        std::uint64_t here, newest, target;
        {
            std::lock_guard lock(mutex);
            if (!control.paused || control.steps_left > 0)
                return done({409, "going back works while paused: pause first"});
            here = shown;
            newest = std::max(history.newest(), here);
        }
        if (r.action == ControlRequest::Back) {
            const auto back = static_cast<std::uint64_t>(r.frames);
            if (back > here)
                return done({400, "there is no frame before 0: frame " + std::to_string(here) +
                                      " is the " + std::to_string(here + 1) + "th of the session"});
            target = here - back;
        } else {
            if (r.frame > newest)
                return done({400, "frame " + std::to_string(r.frame) +
                                      " is not in the session: 0 to " + std::to_string(newest)});
            target = r.frame;
        }
        return travel_to(target, std::move(done));
    }
    if (!runner) return done({409, "the run is over"});
    const std::uint64_t id = next_id++;
    Pending p;
    p.kind = Pending::Control;
    p.done = std::move(done);
    pending[id] = std::move(p);
    json m = {{"t", "control"}, {"id", id}};
    switch (r.action) {
    case ControlRequest::Pause: m["action"] = "pause"; break;
    case ControlRequest::Resume: m["action"] = "resume"; break;
    case ControlRequest::Step:
        m["action"] = "step";
        m["frames"] = r.frames;
        break;
    case ControlRequest::Speed:
        m["action"] = "speed";
        m["factor"] = r.factor;
        break;
    default: break;
    }
    send(runner, m);
}

std::uint64_t LiveSession::Hub::spawn(const Checkpoint& from, Pending::Kind kind,
                                      std::uint64_t target, bool calls, Done done) {
    const std::uint64_t id = next_id++;
    Pending p;
    p.kind = kind;
    p.done = std::move(done);
    p.calls = calls;
    p.target = target;
    p.timer = std::make_shared<asio::steady_timer>(ioc, TripLimit);
    p.timer->async_wait([this, id](error_code ec) {
        if (!ec) finish(id, {503, "running the frame again took too long"});
    });
    pending[id] = std::move(p);
    send(checkpoint_links.at(from.id), {{"t", "spawn"},
                                        {"id", id},
                                        {"role", kind == Pending::Read      ? "reader"
                                                 : kind == Pending::Digests ? "digests"
                                                                            : "runner"},
                                        {"target", target},
                                        {"calls", calls},
                                        {"inputs", history.replay_input(from.frame, target)}});
    return id;
}

void LiveSession::Hub::travel_to(std::uint64_t target, Done done) {
    std::uint64_t here;
    {
        std::lock_guard lock(mutex);
        here = shown;
    }
    if (target == here && runner) {
        {
            std::lock_guard lock(mutex);
            control.break_hit.clear();
            ++version;
        }
        notify();
        return done({});
    }
    const std::optional<Checkpoint> from = history.checkpoint_for(target);
    if (!from || !checkpoint_links.count(from->id))
        return done({503, "no checkpoint to run frame " + std::to_string(target) + " from"});
    travel = spawn(*from, Pending::Travel, target, true, std::move(done));
}

// The worker running the frames flushes its trace and goes; the trip's takes over.
void LiveSession::Hub::hand_over(std::uint64_t id) {
    if (!runner) return go_live(id);
    retiring = runner;
    runner.reset();
    send(retiring, {{"t", "retire"}});
}

// The trip's worker takes over the frames, once the one before has handed over.
void LiveSession::Hub::go_live(std::uint64_t id) {
    const auto it = pending.find(id);
    if (it == pending.end() || !it->second.link) return;
    if (it->second.reload) commit_build(it->second);
    const LinkPtr link = it->second.link;
    runner = link;
    ++gen;
    json inbox = json::array();
    for (json& in : held_inputs) inbox.push_back(std::move(in));
    held_inputs.clear();
    int speed;
    {
        std::lock_guard lock(mutex);
        over = false;
        fault.clear();
        control.paused = true;
        control.steps_left = 0;
        control.break_hit.clear();
        speed = control.speed;
    }
    branch = it->second.target;
    fault_told = false;
    send(runner, {{"t", "live"},
                  {"id", id},
                  {"gen", gen},
                  {"control", {{"paused", true}, {"speed", speed}}},
                  {"breakpoints", breakpoints},
                  {"inbox", std::move(inbox)}});
}

//-----------------------------------------------------------------------------
// Past frames, the timeline, saving and stopping
//-----------------------------------------------------------------------------

void LiveSession::Hub::read_frame(std::uint64_t frame, bool calls, Done done) {
    {
        std::lock_guard lock(mutex);
        const std::uint64_t newest = std::max(history.newest(), shown);
        if (frame > newest)
            return done({400, "frame " + std::to_string(frame) + " is not in the session: 0 to " +
                                  std::to_string(newest)});
        if (frame == shown) return done({200, state_json(*latest, calls)});
    }
    if (readers >= MaxReaders) return done({503, "other past frames are being run: ask again"});
    const std::optional<Checkpoint> from = history.checkpoint_for(frame);
    if (!from || !checkpoint_links.count(from->id))
        return done({503, "no checkpoint to run frame " + std::to_string(frame) + " from"});
    ++readers;
    spawn(*from, Pending::Read, frame, calls, std::move(done));
}

// The frame's object, opened again for the fields that change without a frame.
std::string LiveSession::Hub::state_json(const Published& p, bool with_calls) const {
    if (p.state.size() < 2) return "{}";
    std::string out(p.state, 0, p.state.size() - 1);
    out += ",\"control\":{\"paused\":";
    out += control.paused ? "true" : "false";
    out += ",\"speed\":" + std::to_string(control.speed);
    out += ",\"stepping\":" + std::to_string(control.steps_left);
    if (!control.break_hit.empty()) out += ",\"break\":" + control.break_hit;
    out += '}';
    if (trace_bytes >= 0) out += ",\"trace_bytes\":" + std::to_string(trace_bytes);
    out += ",\"build\":" + build_text + ",\"compare\":" + compare_text;
    if (with_calls) out += ",\"calls\":" + (p.calls.empty() ? std::string("null") : p.calls);
    out += '}';
    return out;
}

std::string LiveSession::Hub::timeline_json(const TimelineQuery& query) {
    std::uint64_t here;
    {
        std::lock_guard lock(mutex);
        here = shown;
    }
    // The marks come as text; the keys in the order a JSON object writes them.
    return "{\"epoch\":" + std::to_string(history.epoch()) + ",\"frame\":" + std::to_string(here) +
           ",\"marks\":" + history.marks_text(query.since.value_or(0), query.buckets) +
           ",\"newest\":" + std::to_string(std::max(history.newest(), here)) + "}";
}

ControlAnswer LiveSession::Hub::scenario_text() {
    std::uint64_t upto, clock_frame;
    std::uint32_t offset, tick;
    {
        std::lock_guard lock(mutex);
        upto = shown;
        clock_frame = shown_clock_frame;
        offset = shown_offset;
        tick = shown_tick;
    }
    if (upto == 0) return {409, "no frame has run yet: step one first"};
    std::string body;
    if (!history.statements(upto, body)) return {409, body};
    const sim::Scenario& sc = session.options_.scenario;
    // The file's name in a comment: a line break in it must not start a statement.
    std::string name = sc.file.empty() ? "the default world" : sc.file;
    for (char& c : name)
        if (static_cast<unsigned char>(c) < 0x20) c = '?';
    std::string text =
        "# Cinderlock viewer session, saved at frame " + std::to_string(clock_frame) + " (tick " +
        std::to_string(tick) +
        ").\n# Replay: cinderlock-sim run FILE --trace calls.jsonl\n# Started from: " + name +
        "\n" + sim::settings_text(sc) + body;
    for (const sim::FrameStall& s : sc.stalls)
        if (s.at <= offset)
            text += "at " + std::to_string(s.at) + ' ' + sim::stall_statement(s) + '\n';
    text += "end " + std::to_string(offset) + '\n';
    return {200, std::move(text)};
}

void LiveSession::Hub::stop(Done done) {
    stopping = true;
    on_publish = nullptr;
    if (runner) {
        stop_done = std::move(done);
        send(runner, {{"t", "finish"}});
        auto timer = std::make_shared<asio::steady_timer>(ioc, StopGrace);
        timer->async_wait([this, timer](error_code) {
            if (!stop_done) return;
            auto d = std::move(stop_done);
            stop_done = nullptr;
            d({503, "the worker did not stop"});
        });
        return;
    }
    done({});
}

// Every worker ends: the running one is killed if it has not, the others see their
// socket close.
void LiveSession::Hub::end_all() {
    // Only those still connected: a worker that has gone may have left its pid to another.
    if (runner && !runner->closed && runner->pid > 0)
        ::kill(static_cast<pid_t>(runner->pid), SIGKILL);
    for (const auto& [id, p] : pending)
        if (p.link && !p.link->closed && p.link->pid > 0)
            ::kill(static_cast<pid_t>(p.link->pid), SIGKILL);
    std::vector<LinkPtr> all(links.begin(), links.end());
    for (const LinkPtr& l : all) close(l);
    checkpoint_links.clear();
    error_code ignored;
    acceptor.close(ignored);
    watch.cancel();
    build_watch.cancel();
    {
        std::lock_guard lock(mutex);
        stopped = true;
    }
    published.notify_all();
}

} // namespace serve
