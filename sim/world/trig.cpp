// trig.cpp: sine and cosine in degrees by reduction to [0, 45] and Taylor
// polynomials, without the C library (its results differ between platforms).
#include "world/trig.h"

// Every multiply and add rounds on its own: a fused multiply-add would change bits
// between builds that may use one and builds that may not.
#if defined(__clang__)
#pragma clang fp contract(off)
#elif defined(__GNUC__)
#pragma GCC optimize("fp-contract=off")
#endif

namespace sim {

namespace {

constexpr double Pi = 3.14159265358979323846;
constexpr double RadiansPerDegree = Pi / 180.0;

bool finite(double v) {
    return v == v && v - v == 0.0;
}

// sin t for t in [0, pi/4]: the series to t^17, error below 1e-17 there.
double sin_poly(double t) {
    const double t2 = t * t;
    double p = 1.0 / 355687428096000.0; // 1/17!
    p = p * t2 - 1.0 / 1307674368000.0; // 1/15!
    p = p * t2 + 1.0 / 6227020800.0;    // 1/13!
    p = p * t2 - 1.0 / 39916800.0;      // 1/11!
    p = p * t2 + 1.0 / 362880.0;        // 1/9!
    p = p * t2 - 1.0 / 5040.0;          // 1/7!
    p = p * t2 + 1.0 / 120.0;           // 1/5!
    p = p * t2 - 1.0 / 6.0;             // 1/3!
    p = p * t2 + 1.0;
    return p * t;
}

// cos t for t in [0, pi/4]: the series to t^18.
double cos_poly(double t) {
    const double t2 = t * t;
    double p = 1.0 / 6402373705728000.0; // 1/18!
    p = p * t2 - 1.0 / 20922789888000.0; // 1/16!
    p = p * t2 + 1.0 / 87178291200.0;    // 1/14!
    p = p * t2 - 1.0 / 479001600.0;      // 1/12!
    p = p * t2 + 1.0 / 3628800.0;        // 1/10!
    p = p * t2 - 1.0 / 40320.0;          // 1/8!
    p = p * t2 + 1.0 / 720.0;            // 1/6!
    p = p * t2 - 1.0 / 24.0;             // 1/4!
    p = p * t2 + 1.0 / 2.0;              // 1/2!
    return 1.0 - p * t2;
}

// sin and cos of d degrees for d in [0, 90). The differences 90 - d, 180 - d,
// d - 180 and 360 - d below are exact in their ranges, so no rounding enters.
double sin_first_quadrant(double d) {
    if (d == 0.0) return 0.0;
    if (d == 30.0) return 0.5;
    if (d <= 45.0) return sin_poly(d * RadiansPerDegree);
    return cos_poly((90.0 - d) * RadiansPerDegree);
}

double cos_first_quadrant(double d) {
    if (d == 0.0) return 1.0;
    if (d == 60.0) return 0.5;
    if (d <= 45.0) return cos_poly(d * RadiansPerDegree);
    return sin_poly((90.0 - d) * RadiansPerDegree);
}

// d in [0, 360)
double sin_reduced(double d) {
    if (d < 90.0) return sin_first_quadrant(d);
    if (d < 180.0) return cos_first_quadrant(d - 90.0);
    if (d < 270.0) return -sin_first_quadrant(d - 180.0);
    return -cos_first_quadrant(d - 270.0);
}

double cos_reduced(double d) {
    if (d < 90.0) return cos_first_quadrant(d);
    if (d < 180.0) return -sin_first_quadrant(d - 90.0);
    if (d < 270.0) return -cos_first_quadrant(d - 180.0);
    return sin_first_quadrant(d - 270.0);
}

} // namespace

double normalize_degrees(double degrees) {
    if (!finite(degrees)) return 0.0;
    double d = degrees;
    if (d >= 360.0 || d < 0.0) {
        const double turns = d / 360.0;
        // Beyond 2^52 turns every double is a whole number of turns.
        if (turns >= 4503599627370496.0 || turns <= -4503599627370496.0) return 0.0;
        d -= static_cast<double>(static_cast<long long>(turns)) * 360.0;
        if (d < 0.0) d += 360.0;
        if (d >= 360.0) d -= 360.0;
    }
    return d;
}

double sin_deg(double degrees) {
    return sin_reduced(normalize_degrees(degrees));
}

double cos_deg(double degrees) {
    return cos_reduced(normalize_degrees(degrees));
}

Turned turn_by_heading(double x, double y, double heading_degrees) {
    const double d = normalize_degrees(heading_degrees);
    const double s = sin_reduced(d);
    const double c = cos_reduced(d);
    return {x * c - y * s, x * s + y * c};
}

} // namespace sim
