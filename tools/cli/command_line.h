// command_line.h: the command-line parser every cinderlock-sim command uses (CLI11),
// so that each takes `--opt value` and `--opt=value`, lists its options and exit
// codes under --help, and reports a usage error in one line with exit code 1.
//
//   CommandLine cl("run", "Runs the plug-in ...", RunExitCodes);
//   cl.app.add_option("--trace", trace, "...")->type_name("FILE|-");
//   if (const auto code = cl.parse(argc, argv)) return *code;   // help or usage error
//
//   port_number()    a check for a TCP port option: "--port: 'abc' is not a port
//                    number (0 to 65535)"
//   plugin_file()    the --plugin option's reading: a bare NAME is the file in the
//                    current folder (./NAME), not one on the library search path
#pragma once

#include "cli/exit_codes.h"

#include <CLI/CLI.hpp>

#include <optional>
#include <string>
#include <vector>

namespace cli {

CLI::Validator port_number();
CLI::Validator plugin_file();

class CommandLine {
  public:
    // name: the command's name after "cinderlock-sim"; exit_codes: the help's last lines
    // (exit_codes.h).
    CommandLine(const std::string& name, const std::string& description,
                const std::string& exit_codes);

    // The arguments after the command's name. Returns the exit code when the command
    // is done (0 after --help, 1 after a usage error, printed as one line), else
    // nothing: the options are set and the command runs.
    std::optional<int> parse(const std::vector<std::string>& args);
    std::optional<int> parse(int argc, char** argv); // argv[0] is the command's name

    // The same without printing: the usage error in one line, or empty when the
    // options are set (or --help was asked: `help`).
    std::string parse_args(const std::vector<std::string>& args, bool& help);

    // A usage error found after parsing: one line on standard error; returns 1.
    int usage_error(const std::string& what) const;

    CLI::App app;

  private:
    std::string prefix_; // "cinderlock-sim run"
};

} // namespace cli
