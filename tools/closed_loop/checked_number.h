// SPDX-License-Identifier: BSD-2-Clause
// A check for numeric command-line options: the value must be a finite
// number inside a closed range. CLI::Range alone lets NaN through (every
// comparison with NaN is false) and says nothing about infinities.
//   app.add_option("--speed", v, "...")->check(quolex3::closed_loop::finite_in(10, 200));
// A refused value is reported by CLI11 as "--speed: <reason>".
#pragma once

#include <cmath>
#include <sstream>
#include <string>

#include <CLI/CLI.hpp>

namespace quolex3::closed_loop {

// The reason a value is refused, empty when it is a finite number in
// [lo, hi]. The text is converted exactly as CLI11 converts it for the option.
inline std::string finite_in_range_error(const std::string& text, double lo, double hi) {
    double v = 0;
    if (!CLI::detail::lexical_cast(text, v)) return "'" + text + "' is not a number";
    std::ostringstream o;
    if (!std::isfinite(v)) {
        o << "'" << text << "' is not a finite number";
    } else if (!(v >= lo && v <= hi)) {
        o << text << " is outside the range " << lo << " to " << hi;
    }
    return o.str();
}

inline CLI::Validator finite_in(double lo, double hi) {
    std::ostringstream d;
    d << "finite number in [" << lo << ", " << hi << "]";
    return CLI::Validator([lo, hi](std::string& text) { return finite_in_range_error(text, lo, hi); },
                          d.str());
}

}  // namespace quolex3::closed_loop
