// command_line.cpp: CLI11 set up alike for every command.
#include "cli/command_line.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace cli {

namespace {

// One line: CLI11 may break a message over lines.
std::string one_line(std::string text) {
    std::replace(text.begin(), text.end(), '\n', ' ');
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

} // namespace

CLI::Validator port_number() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            unsigned port = 0;
            const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
            if (text.empty() || ec != std::errc() || end != text.data() + text.size() ||
                port > 65535)
                return "'" + text + "' is not a port number (0 to 65535)";
            return "";
        },
        "");
}

// A bare name is the file in the current folder. On Linux the loader is told so and
// messages keep the name as given; Windows' loader searches its own folders first, so
// the name is made a path there.
CLI::Validator plugin_file() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
#ifdef _WIN32
            if (!text.empty() && text.find_first_of("/\\") == std::string::npos) text = "./" + text;
#else
            (void)text;
#endif
            return "";
        },
        "");
}

CommandLine::CommandLine(const std::string& name, const std::string& description,
                         const std::string& exit_codes)
    : app(description, "cinderlock-sim " + name), prefix_("cinderlock-sim " + name) {
    app.footer("\n" + exit_codes);
    app.get_formatter()->column_width(26);
    // Unknown options and stray arguments are reported by parse(), in this tool's words.
    app.allow_extras();
}

std::string CommandLine::parse_args(const std::vector<std::string>& args, bool& help) {
    help = false;
    std::vector<std::string> reversed(args.rbegin(), args.rend()); // CLI11 takes them last first
    try {
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        help = true;
        return "";
    } catch (const CLI::ParseError& e) {
        return one_line(e.what());
    }
    const std::vector<std::string> extras = app.remaining();
    if (extras.empty()) return "";
    const std::string& first = extras.front();
    return first.size() > 1 && first[0] == '-' ? "unknown option " + first
                                               : "unexpected argument " + first;
}

std::optional<int> CommandLine::parse(const std::vector<std::string>& args) {
    bool help = false;
    const std::string error = parse_args(args, help);
    if (!error.empty()) return usage_error(error);
    if (help) {
        std::fputs(app.help().c_str(), stdout);
        return 0;
    }
    return std::nullopt;
}

std::optional<int> CommandLine::parse(int argc, char** argv) {
    return parse(std::vector<std::string>(argv + 1, argv + argc));
}

int CommandLine::usage_error(const std::string& what) const {
    std::fprintf(stderr, "%s: %s (%s --help lists the options)\n", prefix_.c_str(),
                 one_line(what).c_str(), prefix_.c_str());
    return 1;
}

} // namespace cli
