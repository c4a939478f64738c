// trig.h: sine and cosine of angles in degrees, computed with plain double
// arithmetic so every compiler and C library gives the same bits.
//
//   sin_deg / cos_deg     exact at multiples of 90 degrees; 1e-15 elsewhere
//   normalize_degrees     the same angle in [0, 360)
//   turn_by_heading       a point of a frame turned counter-clockwise, in the world frame
// A non-finite angle reads as 0 degrees.
#pragma once

namespace sim {

double sin_deg(double degrees);
double cos_deg(double degrees);
double normalize_degrees(double degrees);

struct Turned {
    double x, y;
};
// (x cos h - y sin h, x sin h + y cos h)
Turned turn_by_heading(double x, double y, double heading_degrees);

} // namespace sim
