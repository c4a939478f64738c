// cinderlock_sim.cpp: the cinderlock-sim command, a dispatcher over subcommands.
#include "commands.h"

#include "cli/exit_codes.h"

#include <cstdio>
#include <cstring>

namespace {

// Each command's options are listed by its own --help; this table says only what
// each is for.
struct Command {
    const char* name;
    int (*run)(int argc, char** argv);
    const char* arguments; // after the name, as its --help's usage line starts
    const char* purpose;
};

// The order here is the order of the help. An entry exists only where its macro is defined, so a
// command that is built out is missing from the help and main refuses it as unknown; run is there
// in every build.
constexpr Command Commands[] = {
    {"run", run_command, "SCENARIO [OPTIONS]",
     "run the plug-in in the simulated game through a scenario"},
#ifdef CINDERLOCK_WITH_SERVE
    {"serve", serve_command, "[SCENARIO] [OPTIONS]",
     "play the plug-in live in the browser, pause, step, see each frame's calls, save it as a "
     "scenario (serves http://127.0.0.1:8080/)"},
#endif
#ifdef CINDERLOCK_WITH_SOAK
    {"soak", soak_command, "[OPTIONS] | soak --replay FILE...",
     "random play with every invariant checked in every frame; failures shrunk to scenario "
     "files"},
#endif
#ifdef CINDERLOCK_WITH_COMPARE
    {"compare", compare_command, "BEFORE AFTER FILE... [OPTIONS]",
     "run scenario files with two builds of the plug-in and name the first frame and call "
     "where they differ"},
#endif
};

// The caller picks the stream: standard output when help was asked for, standard error when the
// command line was wrong, so that a pipe gets no help text in place of results.
void usage(std::FILE* out) {
    std::fprintf(out, "usage: cinderlock-sim COMMAND [ARGUMENTS]\n"
                      "       cinderlock-sim --version\n\ncommands:\n");
    for (const Command& c : Commands)
        std::fprintf(out, "  %s %s\n      %s\n", c.name, c.arguments, c.purpose);
    std::fprintf(out,
                 "\n'cinderlock-sim COMMAND --help' lists a command's options and exit "
                 "codes.\n%s\n",
                 cli::RunExitCodes);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        usage(stderr);
        return 1;
    }
    // These words are tested before the table, so an entry named help would never be reached.
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0 ||
        std::strcmp(argv[1], "help") == 0) {
        usage(stdout);
        return 0;
    }
    if (std::strcmp(argv[1], "--version") == 0) {
        std::printf("cinderlock-sim %s\n", CINDERLOCK_VERSION);
        return 0;
    }
    // The command gets the array from its own name on, as CommandLine::parse expects it: for
    // 'cinderlock-sim run a --json', argc 4 becomes 3 and argv[0] is "run". What it returns is the
    // process exit code.
    for (const Command& c : Commands)
        if (std::strcmp(argv[1], c.name) == 0) return c.run(argc - 1, argv + 1);
    std::fprintf(stderr, "cinderlock-sim: unknown command '%s'\n\n", argv[1]);
    usage(stderr);
    return 1;
}
