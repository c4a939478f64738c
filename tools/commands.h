// commands.h: the subcommands of cinderlock-sim. Each gets the arguments from its
// own name on (argv[0] is "run", ...) and returns the process exit code, as
// cli/exit_codes.h states it for each.
#pragma once

int run_command(int argc, char** argv);
int serve_command(int argc, char** argv);   // tools/serve/, where CINDERLOCK_WITH_SERVE
int soak_command(int argc, char** argv);    // tools/soak/, where CINDERLOCK_WITH_SOAK
int compare_command(int argc, char** argv); // tools/compare/, where CINDERLOCK_WITH_COMPARE
