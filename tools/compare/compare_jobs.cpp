// compare_jobs.cpp: a child process per file, watched for a crash or a hang of either
// build, its comparison sent back through a pipe as JSON text.
#include "compare/compare_jobs.h"

#include "cli/watched_child.h"

#include <optional>

namespace compare {

namespace {

using nlohmann::ordered_json;

//-----------------------------------------------------------------------------
// A comparison as JSON text, from the child to its parent
//-----------------------------------------------------------------------------

std::string encode(const FileComparison& c) {
    // Stays JSON null when the runs agree; decode reads that null back as an empty first.
    ordered_json first = nullptr;
    if (c.first)
        first = {{"frame", c.first->frame},
                 {"call", c.first->call},
                 {"before", c.first->before},
                 {"after", c.first->after}};
    const ordered_json doc = {
        {"error", c.error}, {"frames", c.frames}, {"first", first}, {"faults", c.faults}};
    // By default dump throws on a string that is not valid UTF-8; replace puts U+FFFD in place of
    // the bad bytes, so the comparison can still be sent.
    return doc.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

std::optional<FileComparison> decode(const std::string& text) {
    // With exceptions off, empty or cut-off text gives a discarded value, which is no object and
    // so ends as nullopt.
    const ordered_json doc = ordered_json::parse(text, nullptr, false);
    if (!doc.is_object()) return std::nullopt;
    // at and get throw on a missing key or a wrong type, so a document of another shape also comes
    // back as nullopt.
    try {
        FileComparison c;
        c.error = doc.at("error").get<std::string>();
        c.frames = doc.at("frames").get<std::uint64_t>();
        c.faults = doc.at("faults").get<std::vector<std::string>>();
        const ordered_json& first = doc.at("first");
        if (!first.is_null())
            c.first = Difference{first.at("frame").get<std::uint64_t>(),
                                 first.at("call").get<std::uint64_t>(), first.at("before"),
                                 first.at("after")};
        return c;
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

//-----------------------------------------------------------------------------
// Child processes
//-----------------------------------------------------------------------------

FileOutcome failure(std::string why, bool crashed) {
    FileOutcome out;
    out.comparison.error = std::move(why);
    out.crashed = crashed;
    return out;
}

// The child's outcome: what it sent, or how it ended (a build that crashed or hung is
// told as the other commands tell it, with its frame).
FileOutcome outcome(const cli::ChildEnd& end) {
    const std::optional<FileComparison> c = decode(end.output);
    // A build that could not be loaded also arrives this way, with comparison.error set and
    // crashed false.
    if (end.kind == cli::ChildEnd::Exited && end.code == 0 && c) return {*c, false};
    if (!end.fault.empty()) return failure(end.fault, true);
    return failure("the comparison ended with exit status " + std::to_string(end.code), true);
}

} // namespace

void compare_files(const std::vector<sim::Scenario>& scenarios, const std::string& before,
                   const std::string& after, unsigned jobs, bool stub_unknown,
                   const OutcomeHandler& done) {
    // A slot stays empty until its file is done, since children may end in any order.
    std::vector<std::optional<FileOutcome>> outcomes(scenarios.size());
    std::vector<cli::Child> running;
    // Runs index for index with running: both grow together, and the entry of a child that ended
    // is erased after the wait.
    std::vector<std::size_t> files; // the file each running child compares
    std::size_t next = 0, handed = 0;
    bool starting = true;
    // Once done returns false no file is started, but the children still running are waited for
    // and their outcomes may still be handed on.
    while (!running.empty() || (starting && next < scenarios.size())) {
        while (starting && next < scenarios.size() && running.size() < jobs) {
            const sim::Scenario& scenario = scenarios[next];
            std::string error;
            std::optional<cli::Child> child = cli::start_child(
                [&](int out) {
                    return cli::write_all(
                               out, encode(compare_file(scenario, before, after, stub_unknown)))
                               ? 0
                               : 1;
                },
                error);
            if (child) {
                running.push_back(std::move(*child));
                files.push_back(next);
            } else {
                // No child to wait for, so the outcome is filled in here and the hand-on loop
                // below does not stall at this file.
                outcomes[next] = failure(error, false);
            }
            ++next;
        }
        if (!running.empty()) {
            cli::ChildEnd end;
            const std::size_t i = cli::wait_any(running, end);
            outcomes[files[i]] = outcome(end);
            files.erase(files.begin() + static_cast<std::ptrdiff_t>(i));
        }
        // Stops at the first file not done. With two jobs, if file 1 ends before file 0, nothing
        // is handed on; when file 0 ends, 0 and then 1 go out together.
        for (; handed < next && outcomes[handed]; ++handed)
            if (!done(handed, *outcomes[handed])) starting = false;
    }
}

} // namespace compare
