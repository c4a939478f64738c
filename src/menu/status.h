// status.h: the one status message, centred on screen for 2500 ms.
//
//   show_status(text)   replace the message and start its 2500 ms
//   draw_status()       draw it while it is live (10 native calls), else nothing
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

inline constexpr std::uint32_t StatusShowMs = 2500;

// The current or last message. Live while a message has been set and fewer than
// StatusShowMs have passed since, judged by elapsed time so the counter's wrap
// neither cuts a message short nor revives an old one.
struct StatusLine {
    std::string text;
    std::uint32_t shown_tick = 0;
    bool has_message = false;
};

extern StatusLine status_line;

// The only place that may allocate while the script runs: the text is copied into
// the status line's own storage.
void show_status(std::string_view text);
void draw_status();
