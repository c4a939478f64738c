// live_session.cpp: input in, frames out, between the server and the simulation.
#include "serve/live_session.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace serve {

LiveSession::LiveSession(sim::Simulation& sim) : sim_(sim) {
    for (const auto& [hash, info] : sim_.world().catalogue)
        if (info.kind == sim::ModelKind::Vehicle && info.in_data) vehicle_models_.insert(info.name);
    publish();
}

//-----------------------------------------------------------------------------
// Any thread
//-----------------------------------------------------------------------------

void LiveSession::submit(const LiveInput& input) {
    std::lock_guard lock(mutex_);
    inbox_.push_back(input);
}

std::shared_ptr<const std::string> LiveSession::frame() const {
    std::lock_guard lock(mutex_);
    return frame_;
}

std::uint64_t LiveSession::frame_number() const {
    std::lock_guard lock(mutex_);
    return frame_number_;
}

std::uint64_t LiveSession::wait_frame(std::uint64_t seen, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    published_.wait_for(lock, timeout, [&] { return frame_number_ > seen || stopping_; });
    return frame_number_;
}

void LiveSession::log_since(std::uint64_t& next, std::vector<std::string>& lines) const {
    std::lock_guard lock(mutex_);
    next = std::max(next, log_base_);
    for (; next < log_base_ + log_.size(); ++next) lines.push_back(log_[next - log_base_]);
}

void LiveSession::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    published_.notify_all();
}

bool LiveSession::stopping() const {
    std::lock_guard lock(mutex_);
    return stopping_;
}

//-----------------------------------------------------------------------------
// Simulation thread
//-----------------------------------------------------------------------------

namespace {
std::string describe(const sim::TimedEvent& e) {
    char buf[96];
    switch (e.kind) {
    case sim::TimedEvent::Key: return "key";
    case sim::TimedEvent::Kill: return "kill";
    case sim::TimedEvent::Revive: return "revive";
    case sim::TimedEvent::Arrest:
        std::snprintf(buf, sizeof buf, "arrest %.0f ms", e.number);
        return buf;
    case sim::TimedEvent::Wanted:
        std::snprintf(buf, sizeof buf, "wanted level %.0f", e.number);
        return buf;
    case sim::TimedEvent::Turn:
        std::snprintf(buf, sizeof buf, "turn %g degrees", e.number);
        return buf;
    case sim::TimedEvent::Move:
        std::snprintf(buf, sizeof buf, "move by %.1f %.1f %.1f", static_cast<double>(e.vec.x),
                      static_cast<double>(e.vec.y), static_cast<double>(e.vec.z));
        return buf;
    case sim::TimedEvent::EnterVehicle: return "enter vehicle " + e.name;
    case sim::TimedEvent::LeaveVehicle: return "leave vehicle";
    }
    return "?";
}
} // namespace

// Events relative to the world (raise the wanted level, move ahead) are resolved
// here, on the thread that owns it, against the state of the moment.
sim::TimedEvent LiveSession::to_event(const LiveInput& in) {
    sim::World& world = sim_.world();
    sim::TimedEvent e;
    e.number = in.number.value_or(0);
    e.name = in.name;
    switch (in.kind) {
    case LiveInput::Key: e.kind = sim::TimedEvent::Key; break;
    case LiveInput::Kill: e.kind = sim::TimedEvent::Kill; break;
    case LiveInput::Revive: e.kind = sim::TimedEvent::Revive; break;
    case LiveInput::Arrest: e.kind = sim::TimedEvent::Arrest; break;
    case LiveInput::Wanted:
        e.kind = sim::TimedEvent::Wanted;
        if (!in.number) e.number = std::min(world.player.wanted_level + 1, MaxWantedLevel);
        break;
    case LiveInput::Turn: e.kind = sim::TimedEvent::Turn; break;
    case LiveInput::MoveAhead: {
        e.kind = sim::TimedEvent::Move;
        const sim::Character* c = world.player_character();
        const double h = (c ? c->heading : 0.0) * std::numbers::pi / 180.0;
        const double d = in.number.value_or(0);
        e.vec = {static_cast<float>(-std::sin(h) * d), static_cast<float>(std::cos(h) * d), 0};
        break;
    }
    case LiveInput::EnterVehicle: e.kind = sim::TimedEvent::EnterVehicle; break;
    case LiveInput::LeaveVehicle: e.kind = sim::TimedEvent::LeaveVehicle; break;
    }
    return e;
}

bool LiveSession::run_frame() {
    std::vector<LiveInput> inputs;
    {
        std::lock_guard lock(mutex_);
        inputs.swap(inbox_);
    }
    if (sim_.over()) {
        over_ = true;
        return false;
    }
    std::vector<std::string> events;
    std::set<int> pressed; // keys that go down in this frame
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const LiveInput& in = inputs[i];
        if (in.kind == LiveInput::Key && !in.down && pressed.count(in.code)) {
            // A tap quicker than a frame: the script reads held keys once a frame,
            // so the release waits for the next one (and the rest, to keep order).
            std::lock_guard lock(mutex_);
            inbox_.insert(inbox_.begin(), inputs.begin() + static_cast<std::ptrdiff_t>(i),
                          inputs.end());
            break;
        }
        if (in.kind == LiveInput::Key) {
            if (in.down) pressed.insert(in.code);
            sim_.queue_key(key_message(in));
        } else {
            const sim::TimedEvent e = to_event(in);
            events.push_back(describe(e));
            sim_.queue_event(e);
        }
    }
    const bool going = sim_.step();
    if (!going) over_ = true;
    std::vector<LogLine> lines;
    for (const std::string& what : events)
        lines.push_back(log_line(sim_.world().tick, "event", what));
    collect_log(sim_.world(), cursor_, lines);
    if (sim_.faulted()) lines.push_back(log_line(sim_.world().tick, "fault", sim_.fault()));
    {
        std::lock_guard lock(mutex_);
        for (LogLine& line : lines) log_.push_back(std::move(line.json));
        while (log_.size() > LogKeep) {
            log_.pop_front();
            ++log_base_;
        }
    }
    publish();
    return going;
}

void LiveSession::publish() {
    auto text = std::make_shared<const std::string>(frame_json(sim_).dump());
    {
        std::lock_guard lock(mutex_);
        frame_ = std::move(text);
        ++frame_number_;
    }
    published_.notify_all();
}

} // namespace serve
