// caption.cpp: padded captions with their state, and bounded formatting.
#include "menu/caption.h"

#include <cstdarg>
#include <cstdio>

Text caption_with_state(Text caption, const bool* flag) {
    while (caption.size() < CaptionWidth) caption.append(' ');
    if (flag != nullptr) caption.append(*flag ? " [ON]" : " [OFF]");
    return caption;
}

void format_text(char (&buffer)[FormatBufferSize], const char* format, ...) {
    std::va_list values;
    va_start(values, format);
    const int written = std::vsnprintf(buffer, FormatBufferSize, format, values);
    va_end(values);
    // Some C runtimes leave a cut text unterminated, and an encoding error leaves it undefined.
    if (written < 0) buffer[0] = '\0';
    buffer[FormatBufferSize - 1] = '\0';
}
