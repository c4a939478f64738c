// compare_command.cpp: cinderlock-sim compare, two builds of the plug-in run through the
// same scenario files and compared call for call.
#include "commands.h"

#include "cli/command_line.h"
#include "compare/compare_jobs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

namespace {

constexpr const char* Description =
    "Runs each scenario file with two builds of the plug-in and compares them call for\n"
    "call: every native call with its arguments and answer, the host's waits and the key\n"
    "messages, in order (the screen is drawn from them). Prints one line per file: the\n"
    "same behaviour over its frames, or the first frame and call that differ.";

// The defaults hold for options that are not given. CLI11 keeps references to these fields and
// fills them while parsing, so the object must outlive the parser's use of it.
struct Options {
    std::string before, after;
    std::vector<std::string> files;
    bool json = false;
    unsigned jobs = 1;
    bool stub_unknown = false;
};

void add_options(CLI::App& app, Options& o) {
    app.add_option("BEFORE", o.before, "the plug-in build to compare against")
        ->type_name("PATH")
        ->required();
    app.add_option("AFTER", o.after, "the plug-in build to compare")->type_name("PATH")->required();
    app.add_option("FILE", o.files, "the scenario files to run with both")
        ->type_name("")
        ->required();
    app.add_flag("--json", o.json,
                 "write [{\"file\", \"frames\", \"first_difference\"}] instead of the lines");
    // Zero is refused by the range, so at least one job is asked for. The check's own description
    // is blanked to keep its range text out of the help.
    app.add_option("--jobs", o.jobs, "files compared at once, each in its own process (default 1)")
        ->type_name("N")
        ->check(CLI::Range(1u, 256u).description(""));
    app.add_flag("--stub-unknown", o.stub_unknown,
                 "answer natives the simulated game lacks with 0 in both builds and go on");
}

//-----------------------------------------------------------------------------
// Checks before anything runs
//-----------------------------------------------------------------------------

constexpr const char* BuildWanted =
    "give the path of a build of the plug-in, such as build/release/src/Cinderlock.so";

// A build that is not a readable file, in words, or empty.
std::string unreadable_build(const char* which, const std::string& path) {
    // The order matters for the wording: a missing path gets the system's reason, a folder is "not
    // a file" even when it is readable, and only a regular file is tested for permission. stat
    // follows links, so a link to a build is accepted.
    struct stat st {};
    std::string why;
    if (::stat(path.c_str(), &st) != 0)
        why = std::strerror(errno);
    else if (!S_ISREG(st.st_mode))
        why = "not a file";
    else if (::access(path.c_str(), R_OK) != 0)
        why = std::strerror(errno);
    if (why.empty()) return "";
    return "cannot read " + path + " (" + which + ": " + why + "); " + BuildWanted;
}

// Every file read and parsed; 0, or the exit code of the first kind of error (each one
// printed): 2 for a wrong file, else 1.
int load_all(const std::vector<std::string>& files, std::vector<sim::Scenario>& out) {
    // Goes on after an error so that one run reports every bad file. A wrong scenario outranks
    // other errors in either order: 1 then 2 gives 2, and 2 then 1 stays 2. After an error out is
    // shorter than files and their indexes no longer match, so the caller must not use it.
    int code = 0;
    for (const std::string& file : files) {
        try {
            out.push_back(sim::load_scenario(file));
        } catch (const sim::ScenarioError& e) {
            std::cerr << e.what() << '\n';
            code = 2;
        } catch (const std::exception& e) {
            std::cerr << "cinderlock-sim compare: " << e.what() << '\n';
            if (code == 0) code = 1;
        }
    }
    return code;
}

//-----------------------------------------------------------------------------
// Output
//-----------------------------------------------------------------------------

std::string call_text(const nlohmann::ordered_json& call) {
    // Null stands for a build that has no call at that place. Bytes that are not valid UTF-8 are
    // replaced, since dump would otherwise throw on them; -1 keeps the call on one line.
    return call.is_null()
               ? "no call"
               : call.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// Without a difference the frame count is told, such as "a: same behaviour over 600 frames"; with
// one, only the first differing call is shown, both builds' versions side by side.
std::string line(const std::string& file, const compare::FileComparison& c) {
    if (!c.first) return file + ": same behaviour over " + std::to_string(c.frames) + " frames";
    const compare::Difference& d = *c.first;
    return file + ": first differs at frame " + std::to_string(d.frame) + ", call " +
           std::to_string(d.call) + ": " + call_text(d.before) + " → " + call_text(d.after);
}

// first_difference is present in each entry: null when the builds agree, else an object. A reader
// can test it without looking for a missing key.
nlohmann::ordered_json entry(const std::string& file, const compare::FileComparison& c) {
    nlohmann::ordered_json first = nullptr;
    if (c.first)
        first = {{"frame", c.first->frame},
                 {"call", c.first->call},
                 {"before", c.first->before},
                 {"after", c.first->after}};
    return {{"file", file}, {"frames", c.frames}, {"first_difference", first}};
}

} // namespace

int compare_command(int argc, char** argv) {
    Options o;
    cli::CommandLine cl("compare", Description, cli::CompareExitCodes);
    add_options(cl.app, o);
    if (const auto code = cl.parse(argc, argv)) return *code;
    // Both builds are checked before any scenario is read, and BEFORE is reported first if both
    // are bad. The pairs hold pointers, so the paths are not copied.
    for (const auto& [which, path] : {std::pair{"BEFORE", &o.before}, {"AFTER", &o.after}})
        if (const std::string error = unreadable_build(which, *path); !error.empty()) {
            std::cerr << "cinderlock-sim compare: " << error << '\n';
            return 1;
        }
    std::vector<sim::Scenario> scenarios;
    // One bad file stops the command before any build is run. Past this point scenarios[i] belongs
    // to o.files[i], which the callback below relies on.
    if (const int code = load_all(o.files, scenarios)) return code;

    // Each file's line as soon as it and those before it are done.
    bool differs = false, failed = false, crashed = false;
    nlohmann::ordered_json doc = nlohmann::ordered_json::array();
    compare::compare_files(
        scenarios, o.before, o.after, o.jobs, o.stub_unknown,
        [&](std::size_t i, const compare::FileOutcome& out) {
            const std::string& file = o.files[i];
            const compare::FileComparison& c = out.comparison;
            // Faults are printed whatever the outcome, and do not change the exit code by
            // themselves.
            for (const std::string& fault : c.faults)
                std::cerr << "cinderlock-sim compare: " << file << ": " << fault << '\n';
            // Must come before the test of c.error, which also carries the crash's text: a crash
            // would otherwise be reported as a build that does not load. Other files are still
            // compared after it.
            if (out.crashed) {
                std::cerr << "cinderlock-sim compare: " << file << ": " << c.error
                          << "; run it with each build alone to see which: cinderlock-sim run "
                          << file << " --plugin " << o.before << ", then --plugin " << o.after
                          << '\n';
                crashed = true;
                return true;
            }
            if (!c.error.empty()) {
                std::cerr << "cinderlock-sim compare: " << c.error << "; " << BuildWanted << '\n';
                failed = true;
                return false; // a build that does not load fails every file alike
            }
            differs = differs || c.first.has_value();
            // Lines are flushed one by one to show progress, while the JSON entries wait, as they
            // form one array. Crashed and failed files add no entry, so the array can be shorter
            // than the list of files.
            if (o.json)
                doc.push_back(entry(file, c));
            else
                std::cout << line(file, c) << std::endl;
            return true;
        });
    // Printed after a crash or a failed load too, so the output is still a whole document, if
    // perhaps an empty array.
    if (o.json)
        std::cout << doc.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace)
                  << std::endl;
    // A failed stream stays failed, so this one test covers every line written above. It comes
    // before the result: lost output gives 1 even if a file crashed.
    if (!std::cout) {
        std::cerr << "cinderlock-sim compare: cannot write the standard output ("
                  << (errno ? std::strerror(errno) : "the write failed") << ")\n";
        return 1;
    }
    // A crash outranks a difference: with one file differing and another crashed, the code is 3. A
    // difference and a build that cannot be loaded share 1.
    return crashed ? 3 : differs || failed ? 1 : 0;
}
