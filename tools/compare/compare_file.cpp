// compare_file.cpp: a scenario run with the build before, then with the build after,
// frame by frame against the first run's digests; the build before runs a third time,
// to the first frame that differs, only when one does.
#include "compare/compare_file.h"

#include "serve/frame_calls.h"
#include "simulation.h"

#include <functional>
#include <memory>

namespace compare {

namespace {

using serve::FrameCallList;
// Sees each frame's calls in turn; false: the frames after it are not wanted.
using FrameVisitor = std::function<bool(std::uint64_t frame, const FrameCallList& calls)>;

//-----------------------------------------------------------------------------
// Frames as the trace numbers them
//-----------------------------------------------------------------------------

// Records what the host sees and hands each frame's calls on once the trace's frame
// number moves past it; a frame without any call is handed on too, as an empty list.
class FrameSplitter : public sim::TraceSink {
  public:
    explicit FrameSplitter(FrameVisitor visit) : visit_(std::move(visit)) {}

    bool wanted() const { return wanted_; }
    // The frames up to `last` handed on, that one too: the run is over.
    void close(std::uint64_t last) {
        reach(last);
        if (wanted_) hand_on();
    }

    void host_event(std::uint64_t frame, std::uint32_t tick, const char* name,
                    std::int64_t arg) override {
        if (reach(frame)) recorder_.host_event(frame, tick, name, arg);
    }
    void key_message(std::uint64_t frame, std::uint32_t tick, const sim::KeyMessage& msg) override {
        if (reach(frame)) recorder_.key_message(frame, tick, msg);
    }
    void world_event(std::uint64_t frame, std::uint32_t tick, const std::string& what) override {
        if (reach(frame)) recorder_.world_event(frame, tick, what);
    }
    void native_call(std::uint64_t frame, std::uint32_t tick, const sim::NativeSpec& native,
                     const std::uint64_t* args, int count,
                     const sim::NativeResult& result) override {
        if (reach(frame)) recorder_.native_call(frame, tick, native, args, count, result);
    }

  private:
    // Every frame before `frame` handed on; false once no more are wanted.
    bool reach(std::uint64_t frame) {
        while (wanted_ && frame_ < frame) hand_on();
        return wanted_;
    }
    void hand_on() {
        recorder_.finish_frame(frame_, 0);
        wanted_ = visit_(frame_, recorder_.current());
        recorder_.start_frame(); // the same list again, emptied
        ++frame_;
    }

    FrameVisitor visit_;
    serve::FrameCallRecorder recorder_;
    std::uint64_t frame_ = 0;
    bool wanted_ = true;
};

//-----------------------------------------------------------------------------
// One run
//-----------------------------------------------------------------------------

struct BuildRun {
    std::string error; // not loaded
    std::uint64_t frames = 0;
    std::string fault;
    std::uint64_t fault_frame = 0;
};

// The scenario on one build, its frames handed to visit until it wants no more.
BuildRun run_build(const sim::Scenario& scenario, const char* which, const std::string& plugin,
                   bool stub_unknown, FrameVisitor visit) {
    FrameSplitter frames(std::move(visit));
    sim::Simulation sim(scenario, plugin, &frames);
    sim.set_stub_unknown(stub_unknown);
    BuildRun run;
    const bool started = sim.start(run.error);
    if (!started && !sim.faulted()) { // a fault as it loads is behaviour, not an error
        run.error += std::string(" (") + which + ")";
        return run;
    }
    run.error.clear();
    while (frames.wanted() && sim.step()) {}
    sim.finish();
    frames.close(sim.clock().frame());
    run.frames = sim.frames_run();
    if (sim.faulted()) {
        run.fault = sim.fault();
        run.fault_frame = sim.clock().frame();
    }
    return run;
}

//-----------------------------------------------------------------------------
// The first call that differs
//-----------------------------------------------------------------------------

// The frame's calls as the viewer's calls panel lists them, in its order of fields.
nlohmann::ordered_json panel_calls(const FrameCallList* list) {
    if (!list) return nlohmann::ordered_json::array();
    return nlohmann::ordered_json::parse(serve::calls_json_text(*list))["calls"];
}

Difference first_call(std::uint64_t frame, const FrameCallList* before,
                      const FrameCallList* after) {
    const nlohmann::ordered_json a = panel_calls(before), b = panel_calls(after);
    std::size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    return {frame, i + 1, i < a.size() ? a[i] : nullptr, i < b.size() ? b[i] : nullptr};
}

void note_fault(FileComparison& c, const char* build, const BuildRun& run) {
    if (!run.fault.empty())
        c.faults.push_back(
            std::string(build) +
            (sim::is_unknown_native(run.fault) ? " stopped" : " broke the host's contract") +
            " at frame " + std::to_string(run.fault_frame) + ": " + run.fault);
}

} // namespace

FileComparison compare_file(const sim::Scenario& scenario, const std::string& before,
                            const std::string& after, bool stub_unknown) {
    FileComparison c;
    const auto failed = [](const BuildRun& run) { return FileComparison{run.error, 0, {}, {}}; };
    std::vector<std::uint64_t> digests;
    const BuildRun old_run = run_build(scenario, "BEFORE", before, stub_unknown,
                                       [&](std::uint64_t, const FrameCallList& l) {
                                           digests.push_back(serve::calls_digest(l));
                                           return true;
                                       });
    if (!old_run.error.empty()) return failed(old_run);
    c.frames = old_run.frames;
    note_fault(c, "BEFORE", old_run);

    // The build after stops at its first frame that differs, and keeps its calls.
    std::shared_ptr<const FrameCallList> changed;
    std::uint64_t seen = 0;
    const BuildRun new_run = run_build(
        scenario, "AFTER", after, stub_unknown, [&](std::uint64_t f, const FrameCallList& l) {
            seen = f + 1;
            if (f < digests.size() && serve::calls_digest(l) == digests[f]) return true;
            changed = std::make_shared<const FrameCallList>(l);
            return false;
        });
    if (!new_run.error.empty()) return failed(new_run);
    note_fault(c, "AFTER", new_run);
    if (!changed && seen == digests.size()) return c;
    const std::uint64_t frame = changed ? seen - 1 : seen; // else the build after ran fewer

    std::shared_ptr<const FrameCallList> old_calls;
    const BuildRun again = run_build(scenario, "BEFORE", before, stub_unknown,
                                     [&](std::uint64_t f, const FrameCallList& l) {
                                         if (f == frame)
                                             old_calls = std::make_shared<const FrameCallList>(l);
                                         return f < frame;
                                     });
    if (!again.error.empty()) return failed(again);
    c.first = first_call(frame, old_calls.get(), changed.get());
    return c;
}

} // namespace compare
