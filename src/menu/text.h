// text.h: a small fixed-capacity text value for captions and formatted titles.
//
//   Text t("CALL #1")     copy of a zero-terminated text, cut to the capacity
//   t.append(" [ON]")     append, cut to the capacity
//   t.c_str(), t.size()   the zero-terminated text and its length
//
// Passing a Text by value hands the callee its own copy without touching the heap,
// so menus can redraw every row in every frame without allocating.
#pragma once

#include <cstddef>

struct Text {
    static constexpr std::size_t Capacity = 63; // characters, not counting the terminator

    constexpr Text() = default;
    constexpr Text(const char* text) { append(text); } // implicit: captions read naturally

    constexpr void append(char c) {
        if (length_ >= Capacity) return;
        chars_[length_++] = c;
        chars_[length_] = '\0';
    }
    constexpr void append(const char* text) {
        if (text == nullptr) return;
        while (*text != '\0' && length_ < Capacity) append(*text++);
    }

    constexpr const char* c_str() const { return chars_; }
    constexpr std::size_t size() const { return length_; }

  private:
    char chars_[Capacity + 1] = {};
    std::size_t length_ = 0;
};
