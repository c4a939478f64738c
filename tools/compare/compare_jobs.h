// compare_jobs.h: many scenario files compared, each in a child process of its own, up
// to `jobs` at once.
//
// A child process per file, rather than threads: the host serves one plug-in at a time
// per process (sim/host/host.h: the operations the plug-in imports act on the one
// current host), and a build loaded twice in one process is one module with one set of
// globals. A child also keeps a build that crashes or hangs (watched as `run` watches
// its run) from taking the others' results with it.
//
//   compare_files(scenarios, before, after, jobs, stub_unknown,
//                 [](std::size_t i, const FileOutcome& o) {
//       ... print file i's line; return false to start no further file ...
//   });
//
// Outcomes are handed on in the order of the files, each once it and every file
// before it are done.
#pragma once

#include "compare/compare_file.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace compare {

struct FileOutcome {
    FileComparison comparison;
    bool crashed = false; // comparison.error says how
};

using OutcomeHandler = std::function<bool(std::size_t file, const FileOutcome& outcome)>;

void compare_files(const std::vector<sim::Scenario>& scenarios, const std::string& before,
                   const std::string& after, unsigned jobs, bool stub_unknown,
                   const OutcomeHandler& done);

} // namespace compare
