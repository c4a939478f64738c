// caption.h: building the texts that rows show.
//
//   caption_with_state(caption, flag)        pad to 18 characters, add " [ON]" / " [OFF]"
//   format_text(buffer, format, values...)   printf-style into a 32-character buffer
#pragma once

#include "menu/text.h"

#include <cstddef>

// Captions of list rows are padded to this width before their state suffix.
inline constexpr std::size_t CaptionWidth = 18;

// Formatting buffers hold at most 31 characters and the terminator.
inline constexpr std::size_t FormatBufferSize = 32;

// The caption padded with spaces to CaptionWidth, then " [ON]" or " [OFF]" when the
// row has a flag (non-null), nothing when it has none.
Text caption_with_state(Text caption, const bool* flag);

// %d and %s formatting into buffer; text that would not fit is cut to 31 characters.
#if defined(__GNUC__)
__attribute__((format(printf, 2, 3)))
#endif
void format_text(char (&buffer)[FormatBufferSize], const char* format, ...);
