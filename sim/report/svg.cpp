// svg.cpp: SVG pictures of the screen.
#include "report/svg.h"

#include "report/format.h"

#include <algorithm>

namespace sim {

namespace {

int channel(int v) {
    return std::clamp(v, 0, 255);
}

void attr(std::string& out, const char* name, float v) {
    out += ' ';
    out += name;
    out += "=\"";
    append_float(out, v);
    out += '"';
}

// fill="rgb(r,g,b)" and, when not opaque, its opacity.
void paint(std::string& out, const char* name, const Rgba& c) {
    out += ' ';
    out += name;
    out += "=\"rgb(";
    append_int(out, channel(c.r));
    out += ',';
    append_int(out, channel(c.g));
    out += ',';
    append_int(out, channel(c.b));
    out += ")\"";
    if (channel(c.a) != 255) {
        out += ' ';
        out += name;
        out += "-opacity=\"";
        append_float(out, static_cast<float>(channel(c.a)) / 255.0f);
        out += '"';
    }
}

void rect(std::string& out, const ScreenShape& s) {
    out += "  <rect";
    attr(out, "x", s.x);
    attr(out, "y", s.y);
    attr(out, "width", s.w);
    attr(out, "height", s.h);
    paint(out, "fill", s.fill);
    out += "/>\n";
}

// A space after a space becomes a no-break space: renderers collapse runs of spaces,
// and each one is a glyph of the line's length.
std::string keep_spaces(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t k = 0; k < text.size(); ++k) {
        if (text[k] == ' ' && k > 0 && text[k - 1] == ' ')
            out += "\xC2\xA0";
        else
            out += text[k];
    }
    return out;
}

void text(std::string& out, const ScreenShape& s) {
    out += "  <text";
    attr(out, "x", s.x);
    attr(out, "y", s.baseline);
    attr(out, "font-size", s.font_size);
    attr(out, "textLength", s.text_length);
    out += " lengthAdjust=\"spacingAndGlyphs\"";
    if (s.middle) out += " text-anchor=\"middle\"";
    paint(out, "fill", s.fill);
    if (s.outline) {
        // Black around each glyph, under its fill, a tenth of the font size wide.
        out += " stroke=\"rgb(0,0,0)\"";
        attr(out, "stroke-width", s.font_size * 0.1f);
        out += " stroke-linejoin=\"round\" paint-order=\"stroke\"";
    }
    out += '>';
    append_xml_text(out, keep_spaces(s.text));
    out += "</text>\n";
}

} // namespace

std::string render_svg(const std::vector<ScreenShape>& shapes, int width, int height) {
    std::string out;
    out.reserve(1024 + shapes.size() * 200);
    out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"";
    append_int(out, width);
    out += "\" height=\"";
    append_int(out, height);
    out += "\" viewBox=\"0 0 ";
    append_int(out, width);
    out += ' ';
    append_int(out, height);
    out += "\" font-family=\"monospace\" xml:space=\"preserve\" style=\"white-space:pre\">\n";
    // The game behind the overlay: a dusk sky over dark ground.
    out += "  <defs><linearGradient id=\"backdrop\" x1=\"0\" y1=\"0\" x2=\"0\" y2=\"1\">"
           "<stop offset=\"0\" stop-color=\"#1d2533\"/><stop offset=\"0.6\" "
           "stop-color=\"#2a2f3a\"/><stop offset=\"0.6\" stop-color=\"#1f241e\"/>"
           "<stop offset=\"1\" stop-color=\"#141712\"/></linearGradient></defs>\n";
    out += "  <rect width=\"100%\" height=\"100%\" fill=\"url(#backdrop)\"/>\n";
    for (const ScreenShape& s : shapes) {
        if (s.kind == ScreenShape::Rect)
            rect(out, s);
        else
            text(out, s);
    }
    out += "</svg>\n";
    return out;
}

std::string screen_svg(const std::vector<DrawItem>& draw_list, int width, int height) {
    return render_svg(layout_screen(draw_list, width, height), width, height);
}

} // namespace sim
