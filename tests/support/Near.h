#pragma once

// Geometry compared as 32-bit floats come out of transforms: equal within a tolerance.

#include <cmath>

#include "platform/graphics/CGGeometry.h"

namespace test_support {

inline bool near(CGFloat a, CGFloat b, CGFloat tolerance = 1e-5f) {
    return std::fabs(a - b) <= tolerance;
}

}  // namespace test_support
