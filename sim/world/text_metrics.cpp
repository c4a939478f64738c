// text_metrics.cpp: word wrapping by the one text-size model.
#include "world/text_metrics.h"

namespace sim {

namespace {

// Calls emit(begin, end) for each line of text, at most capacity glyphs each
// (0: unlimited); returns the line count, at least 1.
template <typename Emit>
std::size_t for_each_line(std::string_view text, std::size_t capacity, Emit&& emit) {
    const std::size_t size = text.size();
    if (capacity == 0 || size <= capacity) {
        emit(std::size_t{0}, size);
        return 1;
    }
    std::size_t count = 0;
    std::size_t pos = 0;
    while (pos < size && text[pos] == ' ') ++pos;
    while (pos < size) {
        if (size - pos <= capacity) {
            emit(pos, size);
            ++count;
            break;
        }
        // The last space that ends a line of at most capacity glyphs; text[pos] is no space.
        std::size_t brk = pos + capacity;
        while (brk > pos && text[brk] != ' ') --brk;
        std::size_t end = brk;
        std::size_t next = brk;
        if (brk == pos) {
            end = next = pos + capacity; // one word longer than the line
        } else {
            while (text[end - 1] == ' ') --end;
        }
        while (next < size && text[next] == ' ') ++next;
        emit(pos, end);
        ++count;
        pos = next;
    }
    if (count == 0) { // nothing but spaces
        emit(size, size);
        count = 1;
    }
    return count;
}

} // namespace

std::size_t line_capacity(float x, const TextStyle& style, int screen_w, int screen_h) {
    const double advance = glyph_advance_px(style.scale_y, screen_h);
    if (!(advance > 0.0) || screen_w <= 0) return 0;
    const double range = style.centre ? static_cast<double>(style.wrap_end) - style.wrap_start
                                      : static_cast<double>(style.wrap_end) - x;
    const double glyphs = range * screen_w / advance;
    if (!(glyphs >= 1.0)) return 1; // also a range given as not-a-number
    if (glyphs >= 1e9) return 0;
    return static_cast<std::size_t>(glyphs);
}

std::size_t count_wrapped_lines(std::string_view text, float x, const TextStyle& style,
                                int screen_w, int screen_h) {
    return for_each_line(text, line_capacity(x, style, screen_w, screen_h),
                         [](std::size_t, std::size_t) {});
}

void wrap_text_into(std::vector<std::string>& lines, std::string_view text, float x,
                    const TextStyle& style, int screen_w, int screen_h) {
    std::size_t n = 0;
    for_each_line(text, line_capacity(x, style, screen_w, screen_h),
                  [&](std::size_t begin, std::size_t end) {
                      if (n == lines.size()) lines.emplace_back();
                      lines[n++].assign(text.substr(begin, end - begin));
                  });
    lines.resize(n);
}

std::vector<std::string> wrap_text(const std::string& text, float x, const TextStyle& style,
                                   int screen_w, int screen_h) {
    std::vector<std::string> lines;
    wrap_text_into(lines, text, x, style, screen_w, screen_h);
    return lines;
}

} // namespace sim
