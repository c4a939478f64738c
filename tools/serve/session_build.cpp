// session_build.cpp: another build of the plug-in: watched, loaded from a private copy,
// compared with the running one, then taking over or refused.
#include "serve/session_hub.h"

#include "serve/viewer_json.h"

#include <openssl/evp.h>

#include <cstdio>

namespace serve {

//-----------------------------------------------------------------------------
// Another build
//-----------------------------------------------------------------------------

std::string build_id(const fs::path& file) {
    std::FILE* in = std::fopen(file.c_str(), "rb");
    if (!in) return "";
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
    std::vector<char> buffer(std::size_t{1} << 16);
    for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), in)) > 0;)
        EVP_DigestUpdate(ctx, buffer.data(), n);
    std::fclose(in);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_DigestFinal_ex(ctx, digest, &size);
    EVP_MD_CTX_free(ctx);
    std::string id;
    char hex[3];
    for (unsigned int i = 0; i < 6 && i < size; ++i) {
        std::snprintf(hex, sizeof hex, "%02x", digest[i]);
        id += hex;
    }
    return id;
}

std::string as_given(std::string text, const std::string& copy, const std::string& given) {
    if (copy.empty()) return text;
    for (std::size_t at = 0; (at = text.find(copy, at)) != std::string::npos; at += given.size())
        text.replace(at, copy.size(), given);
    return text;
}

// The plug-in file is looked at every 250 ms (a poll, not a notification: a build
// moved into place, written in place or through a new file are all seen alike), and
// loaded as BuildWatch says: once its size and time have stood still for two looks.
void LiveSession::Hub::watch_build() {
    build_watch.expires_after(std::chrono::milliseconds(250));
    build_watch.async_wait([this](error_code ec) {
        if (ec || stopped || stopping) return;
        std::error_code fe;
        const auto size = fs::file_size(session.options_.plugin, fe);
        const auto time = fs::last_write_time(session.options_.plugin, fe);
        const bool free = rule(phase(), Request::Reload).verdict == Verdict::Serve;
        if (file_watch.look(fe ? std::nullopt : std::optional<FileLook>(FileLook{size, time}),
                            free)) {
            reload(false, [this](ControlAnswer a) {
                if (a.status != 200)
                    std::fprintf(stderr, "cinderlock-sim serve: %s\n", a.error.c_str());
                else
                    std::fprintf(stderr, "cinderlock-sim serve: %s\n", took_over().c_str());
            });
        }
        watch_build();
    });
}

void LiveSession::Hub::publish_build(const std::string& error, json comparing) {
    const json b = {{"id", build.id},
                    {"path", session.options_.plugin},
                    {"since_frame", build_since},
                    {"reloads", reloads},
                    {"error", error},
                    {"comparing", std::move(comparing)}};
    {
        std::lock_guard lock(mutex);
        build_text = b.dump();
        ++version;
    }
    notify();
}

void LiveSession::Hub::reload_failed(const std::string& why, const Done& done) {
    publish_build(why);
    done({409, {}, "the new build was not loaded: " + why});
}

// The new build loads from a private copy, in a fresh world, and runs the branch's
// input again up to its newest frame, compared frame by frame; only then does it take
// over, and the session goes back to the frame on show. Input meanwhile waits for it.
void LiveSession::Hub::reload(bool use_previous, Done done) {
    if (use_previous && previous.copy.empty()) return done({409, {}, "there is no previous build"});
    Build next = previous;
    if (!use_previous) {
        const fs::path copy = dir / ("build-" + std::to_string(++build_count)) /
                              fs::path(session.options_.plugin).filename();
        std::error_code ec;
        fs::create_directories(copy.parent_path(), ec);
        if (!ec)
            fs::copy_file(session.options_.plugin, copy, fs::copy_options::overwrite_existing, ec);
        if (ec)
            return reload_failed("cannot read " + session.options_.plugin + ": " + ec.message(),
                                 done);
        next = {build_id(copy), copy.string()};
    }
    const std::optional<CheckpointEntry> start =
        checkpoints.nearest(0, usable_for(branches.current_id()));
    if (!start) return reload_failed("no checkpoint at the start to run the session from", done);
    // The new build plays the branch's whole recording, to its newest frame, so a change
    // anywhere in it is found; the session then goes back to the frame on show.
    std::uint64_t target, stay;
    {
        std::lock_guard lock(mutex);
        stay = shown;
        target = std::max(history.newest(), shown);
    }
    // The frames stop where the new build takes over.
    if (runner) {
        proto::Control pause;
        pause.action = proto::Action::Pause;
        send(runner, pause);
    }
    // The reload's answer says what failed in words of the new build.
    Done answer = [this, done, copy = next.copy](ControlAnswer a) {
        if (a.status == 200) return done(std::move(a));
        a.error = as_given(a.error, copy, session.options_.plugin);
        const std::uint64_t at = beat->reload_frame.load();
        const int signal = beat->reload_signal.exchange(0);
        std::string why = a.error;
        // The beat counts frames from 1; 0 while the new build loads.
        const sim::BeatPhase phase = at ? sim::BeatPhase::Frame : sim::BeatPhase::Loading;
        if (signal)
            why = "the new build crashed " + cli::beat_place(phase, at) + " (" +
                  signal_text(signal) + ")";
        if (hung_reload)
            why = "the new build did not " + std::string(at ? "yield" : "return") + " for " +
                  std::to_string(HangMs / 1000) + " s " + cli::beat_place(phase, at);
        hung_reload = false;
        reload_failed(why, done);
    };
    // The old build's digests as its frames first ran: the new build is compared with
    // them at once, without running the old build again.
    if (frame_digests.size() >= target) {
        start_trip(
            *start, target, std::move(answer), next,
            std::vector<std::uint64_t>(frame_digests.begin(),
                                       frame_digests.begin() + static_cast<std::ptrdiff_t>(target)),
            branches.current_id(), stay);
        return;
    }
    // Some were lost with a worker that ended: the old build runs the session again for
    // them first, then the new build is compared with them. The trip holds the place
    // while the digests are read.
    Trip t;
    t.id = next_id++;
    t.target = target;
    t.build = next;
    t.stay = stay;
    t.done = std::move(answer);
    trip = std::move(t);
    const std::uint64_t holder = trip->id;
    spawn_reader(*start, Pending::Digests, target, false,
                 [this, holder, next, target, stay](ControlAnswer old) {
                     if (!trip || trip->id != holder || trip->link) return;
                     if (old.status != 200)
                         return fail_trip(409, "the old build could not run the session again: " +
                                                   old.error);
                     const std::optional<CheckpointEntry> from =
                         checkpoints.nearest(0, usable_for(branches.current_id()));
                     if (!from)
                         return fail_trip(409,
                                          "no checkpoint at the start to run the session from");
                     Done d = std::move(trip->done);
                     trip.reset();
                     const json list = json::parse(old.body, nullptr, false);
                     std::vector<std::uint64_t> old_digests;
                     if (list.is_array()) old_digests = list.get<std::vector<std::uint64_t>>();
                     start_trip(*from, target, std::move(d), next, std::move(old_digests),
                                branches.current_id(), stay);
                 });
    settle();
}

// How far the new build has come, told to the page while it runs (the worker counts
// its frames in the shared beat).
void LiveSession::Hub::watch_reload() {
    if (!trip || !trip->build) return;
    const std::uint64_t id = trip->id;
    trip->progress = std::make_shared<asio::steady_timer>(ioc, ProgressEvery);
    trip->progress->async_wait([this, id](error_code ec) {
        if (ec || !trip || trip->id != id || trip->ready) return;
        publish_build("", json{{"frames", beat->reload_frame.load()}, {"of", trip->target}});
        watch_reload();
    });
}

// The old build's calls of the first frame that differs, read before it goes.
void LiveSession::Hub::compare_first(const proto::Ready& m) {
    trip->comparing = true;
    trip->first = *m.first;
    trip->first_calls = m.calls;
    const std::uint64_t id = trip->id;
    read_frame(*m.first, true, [this, id](ControlAnswer old) {
        if (!trip || trip->id != id) return;
        trip->comparing = false;
        const json before = json::parse(old.body, nullptr, false);
        const json after = json::parse(trip->first_calls, nullptr, false);
        const json none = json::array();
        const json& a =
            before.is_object() && before.contains("calls") && before["calls"].is_object()
                ? before["calls"]["calls"]
                : none;
        const json& b = after.is_object() && after.contains("calls") ? after["calls"] : none;
        std::size_t call = 0;
        while (call < a.size() && call < b.size() && a[call] == b[call]) ++call;
        trip->first = {{"frame", trip->first},
                       {"call", call},
                       {"before", call < a.size() ? a[call] : json()},
                       {"after", call < b.size() ? b[call] : json()}};
        advance_trip();
    });
}

// The new build's worker takes over, on a branch of its own: the old build's
// checkpoints stay for the branch it leaves.
void LiveSession::Hub::commit_build() {
    rebuilt_branch(*trip->build);
    for (CheckpointEntry& c : stashed)
        if (const LinkPtr gone = checkpoints.add(std::move(c))) close(gone);
    stashed.clear();
    previous = build;
    build = *trip->build;
    build_since = trip->stay;
    ++reloads;
    const json compare = {{"frames", trip->target}, {"first_difference", trip->first}};
    {
        std::lock_guard lock(mutex);
        compare_text = compare.dump();
    }
    publish_build("");
    // Said in the log too: the page's log is where one looks for what the session did.
    std::uint32_t tick;
    {
        std::lock_guard lock(mutex);
        tick = shown_tick;
    }
    add_log(log_line(tick, "event", took_over()).json, build_since);
}

// "build 5c43a1b2c3d4 took over at frame 1808": the frame on show when it was asked,
// by its number in the trace.
std::string LiveSession::Hub::took_over() const {
    return "build " + build.id + " took over at " +
           (build_since ? "frame " + std::to_string(build_since - 1) : std::string("the start"));
}

} // namespace serve
