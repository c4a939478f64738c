// serve_command.h: `cinderlock-sim serve [SCENARIO] [--port N] [--paused] [--watch]
// [--trace FILE] [--plugin PATH] [--stub-unknown]`.
//
// Runs the plug-in in the simulated game in real time (frames paced by the wall
// clock, simulated on the virtual clock) and serves the live viewer on
// 127.0.0.1, one world for every tab, until SIGINT or SIGTERM.
//
// Exit codes: cli/exit_codes.h (ServeExitCodes).
#pragma once

#include <string>
#include <vector>

namespace serve {

inline constexpr int DefaultPort = 8080;

struct ServeOptions {
    std::string scenario;   // empty: the default world
    int port = DefaultPort; // 0: any free port
    bool paused = false;    // start paused at frame 0
    bool watch = false;     // reload the plug-in when its file changes
    std::string trace;      // empty: no trace file
    std::string plugin;
    bool stub_unknown = false; // answer natives the simulated game lacks with 0
};

// Parses the arguments after "serve"; false with a message on a bad one.
bool parse_serve_options(const std::vector<std::string>& args, ServeOptions& options,
                         std::string& error);

// args: the arguments after "serve". default_plugin: the plug-in built with the tool.
int serve_main(const std::vector<std::string>& args, const std::string& default_plugin);

} // namespace serve

// The dispatcher's entry (commands.h): argv[0] is "serve".
int serve_command(int argc, char** argv);
