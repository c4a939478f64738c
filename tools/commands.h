// commands.h: the subcommands of cinderlock-sim. Each gets the arguments from its
// own name on (argv[0] is "run", ...) and returns the process exit code:
//   0 done, 1 usage or I/O error, 2 the scenario file is wrong,
//   3 the plug-in broke the host's contract.
#pragma once

int run_command(int argc, char** argv);
int serve_command(int argc, char** argv); // tools/serve/, where CINDERLOCK_WITH_SERVE
int soak_command(int argc, char** argv);  // tools/soak/, where CINDERLOCK_WITH_SOAK
