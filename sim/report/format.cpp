// format.cpp: number and text formatting for reports.
#include "report/format.h"

#include <charconv>
#include <cmath>

namespace sim {

//-----------------------------------------------------------------------------
// Numbers
//-----------------------------------------------------------------------------

void append_int(std::string& out, std::int64_t v) {
    // The longest result, -9223372036854775808, takes 20 characters, so to_chars always has room
    // and its error code needs no check.
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

void append_uint(std::string& out, std::uint64_t v) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

void append_float(std::string& out, float v) {
    // JSON has no literal for NaN or the infinities; quoted strings keep the document parseable.
    if (std::isnan(v)) {
        out += "\"NaN\"";
        return;
    }
    if (std::isinf(v)) {
        out += v > 0 ? "\"Infinity\"" : "\"-Infinity\"";
        return;
    }
    char buf[32];
    // Given no format or precision, to_chars picks the shortest text that reads back as the same
    // float, with a dot in any locale.
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

// A plain cast would carry the float's rounding error into the double, so the value takes a trip
// through its shortest decimal text. NaN and the infinities skip that trip and come back as they
// are, for the caller to deal with.
double tidy_double(float v) {
    if (!std::isfinite(v)) return static_cast<double>(v);
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    double d = 0;
    std::from_chars(buf, r.ptr, d);
    return d;
}

//-----------------------------------------------------------------------------
// Text
//-----------------------------------------------------------------------------

namespace {

// Length of the valid UTF-8 sequence starting at text[k], or 0 when it is not one.
std::size_t utf8_length(std::string_view text, std::size_t k) {
    // char may be signed, so bytes are made unsigned before the masks and comparisons.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char c = byte(k);
    std::size_t n = 0;
    // The smallest code point that needs n bytes. A lower result is an overlong form, such as C0
    // 80 for zero, and is refused at the end.
    std::uint32_t min = 0;
    if (c < 0x80) return 1;
    if ((c & 0xE0) == 0xC0) {
        n = 2;
        min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        n = 3;
        min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        n = 4;
        min = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is invalid; this also keeps the loop below inside
    // the view.
    if (k + n > text.size()) return 0;
    // Keeps the lead byte's payload bits. For C3 A9, n is 2 and the mask 0x1F, giving 3; the loop
    // then makes (3 << 6) | 0x29 = 0xE9.
    std::uint32_t cp = c & (0x7F >> n);
    for (std::size_t i = 1; i < n; ++i) {
        if ((byte(k + i) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (byte(k + i) & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

void append_u00(std::string& out, unsigned char c) {
    static constexpr char Hex[] = "0123456789abcdef";
    out += "\\u00";
    out += Hex[c >> 4];
    out += Hex[c & 0xF];
}

} // namespace

// Each pass takes one escaped character, one bad byte or one whole UTF-8 sequence and must move k
// past it, or the loop would not end. A continue in the switch goes on with the for loop.
void append_json_string(std::string& out, std::string_view text) {
    out += '"';
    for (std::size_t k = 0; k < text.size();) {
        const char ch = text[k];
        const auto c = static_cast<unsigned char>(ch);
        switch (ch) {
        case '"':
            out += "\\\"";
            ++k;
            continue;
        case '\\':
            out += "\\\\";
            ++k;
            continue;
        case '\n':
            out += "\\n";
            ++k;
            continue;
        case '\t':
            out += "\\t";
            ++k;
            continue;
        case '\r':
            out += "\\r";
            ++k;
            continue;
        default: break;
        }
        // Comes after the switch, which has already given newline, tab and carriage return their
        // short escapes.
        if (c < 0x20 || c == 0x7F) {
            append_u00(out, c);
            ++k;
            continue;
        }
        const std::size_t n = utf8_length(text, k);
        if (n == 0) {
            append_u00(out, c); // not UTF-8: read the byte as Latin-1
            ++k;
            continue;
        }
        out.append(text.substr(k, n));
        k += n;
    }
    out += '"';
}

// The same walk as append_json_string. Both kinds of quote are escaped, so the text fits an
// attribute delimited by either.
void append_xml_text(std::string& out, std::string_view text) {
    for (std::size_t k = 0; k < text.size();) {
        const char ch = text[k];
        const auto c = static_cast<unsigned char>(ch);
        switch (ch) {
        case '&':
            out += "&amp;";
            ++k;
            continue;
        case '<':
            out += "&lt;";
            ++k;
            continue;
        case '>':
            out += "&gt;";
            ++k;
            continue;
        case '"':
            out += "&quot;";
            ++k;
            continue;
        case '\'':
            out += "&apos;";
            ++k;
            continue;
        default: break;
        }
        if (c < 0x20 || c == 0x7F) {
            out += (ch == '\t' || ch == '\n') ? ' ' : '?'; // not allowed in XML
            ++k;
            continue;
        }
        const std::size_t n = utf8_length(text, k);
        if (n == 0) {
            // One replacement per bad byte: a three-byte sequence cut off after two bytes gives
            // two of them.
            out += "\xEF\xBF\xBD"; // replacement character
            ++k;
            continue;
        }
        out.append(text.substr(k, n));
        k += n;
    }
}

} // namespace sim
