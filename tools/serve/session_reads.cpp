// session_reads.cpp: requests that read the session: past frames, the frame on show,
// the timeline and the saved session; and stopping it.
#include "serve/session_hub.h"

#include "scenario/writer.h"

#include <unistd.h>

#include <csignal>

namespace serve {
namespace {

// A worker that does not answer a stop within this is ended.
constexpr auto StopGrace = std::chrono::milliseconds(500);

} // namespace

//-----------------------------------------------------------------------------
// Past frames
//-----------------------------------------------------------------------------

void LiveSession::Hub::read_frame(std::uint64_t frame, bool calls, Done done) {
    const Rule verdict = rule(phase(), Request::Past);
    if (verdict.verdict != Verdict::Serve) return done({503, {}, std::string(verdict.why)});
    {
        std::lock_guard lock(mutex);
        const std::uint64_t newest = std::max(history.newest(), shown);
        if (frame > newest)
            return done({400,
                         {},
                         "frame " + std::to_string(frame) + " is not in the session: 0 to " +
                             std::to_string(newest)});
        if (frame == shown) return done({200, state_json(*latest, calls), {}});
    }
    if (readers >= MaxReaders) return done({503, {}, "other past frames are being run: ask again"});
    const std::optional<CheckpointEntry> from =
        checkpoints.nearest(frame, usable_for(branches.current_id()));
    if (!from)
        return done({503, {}, "no checkpoint to run frame " + std::to_string(frame) + " from"});
    ++readers;
    spawn_reader(*from, Pending::Read, frame, calls, std::move(done));
}

// A process forked from the checkpoint runs on to the frame, answers and ends.
std::uint64_t LiveSession::Hub::spawn_reader(const CheckpointEntry& from, Pending::Kind kind,
                                             std::uint64_t target, bool calls, Done done) {
    Pending p;
    p.kind = kind;
    p.done = std::move(done);
    p.calls = calls;
    p.target = target;
    const std::uint64_t id = ask(std::move(p), TripLimit, "running the frame again took too long");
    proto::Spawn m;
    m.id = id;
    m.role = kind == Pending::Digests ? proto::Role::Digests : proto::Role::Reader;
    m.target = target;
    m.calls = calls;
    m.inputs = history.replay_input(from.frame, target);
    send(from.link, m);
    return id;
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
    out += ",\"phase\":\"" + std::string(phase_name(shown_phase)) + '"';
    out += shown_playback ? ",\"mode\":\"playback\"" : ",\"mode\":\"live\"";
    out += ",\"branch\":" + std::to_string(shown_branch);
    out += ",\"newest\":" + std::to_string(shown_newest);
    if (trace_bytes >= 0) out += ",\"trace_bytes\":" + std::to_string(trace_bytes);
    out += ",\"build\":" + build_text + ",\"compare\":" + compare_text;
    if (with_calls) out += ",\"calls\":" + (p.calls.empty() ? std::string("null") : p.calls);
    out += '}';
    return out;
}

//-----------------------------------------------------------------------------
// The timeline and the saved session
//-----------------------------------------------------------------------------

std::string LiveSession::Hub::timeline_json(const TimelineQuery& query) {
    std::uint64_t here;
    {
        std::lock_guard lock(mutex);
        here = shown;
    }
    // The marks come as text; the keys in the order a JSON object writes them. Another
    // branch's marks are another epoch.
    const std::uint64_t epoch = (switches << 32) + history.epoch();
    return "{\"epoch\":" + std::to_string(epoch) + ",\"frame\":" + std::to_string(here) +
           ",\"marks\":" + history.marks_text(query.since.value_or(0), query.buckets) +
           ",\"newest\":" + std::to_string(std::max(history.newest(), here)) + "}";
}

// A branch's whole recording, up to its newest frame.
ControlAnswer LiveSession::Hub::scenario_text(std::optional<std::uint64_t> branch) {
    const std::uint64_t id = branch.value_or(branches.current_id());
    const Branch* b = branches.find(id);
    if (!b) return {404, {}, "there is no branch " + std::to_string(id) + " (see /api/branches)"};
    const std::uint64_t upto = b->end.frame, clock_frame = b->end.clock_frame;
    const std::uint32_t offset = b->end.offset, tick = b->end.tick;
    if (upto == 0) return {409, {}, "no frame has run yet: step one first"};
    std::string body;
    if (!history_of(id).statements(upto, body)) return {409, {}, body};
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
    return {200, std::move(text), {}};
}

//-----------------------------------------------------------------------------
// Stopping
//-----------------------------------------------------------------------------

void LiveSession::Hub::stop(Done done) {
    stopping = true;
    on_publish = nullptr;
    // Whatever waits is answered now.
    std::vector<std::uint64_t> ids;
    for (const auto& [id, p] : pending) ids.push_back(id);
    for (std::uint64_t id : ids) finish(id, {503, {}, "the session is stopping"});
    if (trip && !trip->live) fail_trip(503, "the session is stopping");
    if (trip) trip_done({503, {}, "the session is stopping"});
    if (runner) {
        stop_done = std::move(done);
        send(runner, proto::Finish{});
        auto timer = std::make_shared<asio::steady_timer>(ioc, StopGrace);
        timer->async_wait([this, timer](error_code) {
            if (!stop_done) return;
            auto d = std::move(stop_done);
            stop_done = nullptr;
            d({503, {}, "the worker did not stop"});
        });
        return;
    }
    done({});
}

// Every worker ends now, checkpoints and readers too: what holds the trace file is
// gone once the session has stopped (another session may take it at once).
void LiveSession::Hub::end_all() {
    // Only those still connected: a worker that has gone may have left its pid to another.
    for (const LinkPtr& l : links)
        if (l->hello && !l->closed && l->pid > 0) ::kill(static_cast<pid_t>(l->pid), SIGKILL);
    std::vector<LinkPtr> all(links.begin(), links.end());
    for (const LinkPtr& l : all) close(l);
    checkpoints.take_all();
    stashed.clear();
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
