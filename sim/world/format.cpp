// format.cpp: numbers as text for the world's log, formatted by integer
// arithmetic so every platform writes the same characters.
#include "world/world.h"

#include <cstdio>

namespace sim {

std::string format_decimal(double v) {
    if (v != v) return "nan";
    if (v - v != 0.0) return v > 0 ? "inf" : "-inf";
    if (v >= 1e15 || v <= -1e15) return v > 0 ? ">1e15" : "<-1e15"; // too far for tenths
    const double scaled = v * 10.0;
    const long long tenths = static_cast<long long>(scaled < 0 ? scaled - 0.5 : scaled + 0.5);
    const unsigned long long magnitude =
        static_cast<unsigned long long>(tenths < 0 ? -tenths : tenths);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%s%llu.%llu", tenths < 0 ? "-" : "", magnitude / 10,
                  magnitude % 10);
    return buf;
}

std::string format_position(Vec3 p) {
    // Appended piece by piece: the chained operator+ trips a false -Wrestrict in
    // optimised builds of GCC 12.
    std::string out = "(";
    out += format_decimal(p.x);
    out += ", ";
    out += format_decimal(p.y);
    out += ", ";
    out += format_decimal(p.z);
    out += ")";
    return out;
}

} // namespace sim
