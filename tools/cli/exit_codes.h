// exit_codes.h: what each cinderlock-sim command's exit code means, as every help
// (the dispatcher's and each command's --help) states it.
//
//   RunExitCodes     run, and the dispatcher's own usage errors
//   ServeExitCodes   serve
//   SoakExitCodes    soak
//   CompareExitCodes compare
#pragma once

namespace cli {

inline constexpr const char* RunExitCodes =
    "exit codes: 0 done, 1 usage or I/O error, 2 the scenario file is wrong,\n"
    "            3 the plug-in broke the host's contract, crashed or hung";

inline constexpr const char* ServeExitCodes =
    "exit codes: 0 stopped (Ctrl-C), 1 usage error, cannot start (plug-in, port, trace\n"
    "            file) or the trace could not be written, 2 the scenario file is wrong,\n"
    "            3 the plug-in broke the host's contract, crashed or hung";

inline constexpr const char* SoakExitCodes =
    "exit codes: 0 no failure, 1 usage or I/O error, 2 a replayed scenario file is wrong,\n"
    "            3 an invariant broke, or the plug-in crashed or hung";

inline constexpr const char* CompareExitCodes =
    "exit codes: 0 every file behaves the same, 1 a file behaves differently, or a usage\n"
    "            or I/O error (a build that cannot be loaded too), 2 a scenario file is\n"
    "            wrong, 3 a build crashed or hung in the run";

} // namespace cli
