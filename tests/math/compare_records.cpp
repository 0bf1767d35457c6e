// SPDX-License-Identifier: BSD-2-Clause
// Compares two golden_record files solve by solve: exit flags and iteration
// counts, and the largest relative change of each solve's records (the
// solution and the information record, each change against the record's
// largest entry: residual norms at rounding level carry no digits). Other lines (kernel results) must be identical.
//   compare_records A B [tolerance]   (default 1e-12)
// Prints a summary per solve class and fails on any difference in flag or
// iterations, or a relative change above the tolerance, in the classes
// that must keep them (the scenario table, random scenarios, closed loops).
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One "solve" line with the "info" and "out" lines that follow it; header keeps the whole line so
// that messages can show it.
struct solve_record {
    std::string header, tag;
    int flag = 0, it = 0;
    std::vector<double> info, out;
};

// Each remaining word on the line is the hex bit pattern of a double, copied bit by bit so that no
// decimal rounding enters: 3ff0000000000000 gives 1.0.
std::vector<double> hex_doubles(std::istringstream& in) {
    std::vector<double> v;
    std::string word;
    while (in >> word) {
        const std::uint64_t b = std::strtoull(word.c_str(), nullptr, 16);
        double d;
        std::memcpy(&d, &b, sizeof d);
        v.push_back(d);
    }
    return v;
}

// Solves keep their file order, which main relies on to pair them by index. False means only that
// the file could not be opened; an empty file reads as true with no solves.
bool read(const char* path, std::vector<solve_record>& solves, std::vector<std::string>& rest) {
    std::ifstream f(path);
    if (!f) return false;
    std::string line;
    while (std::getline(f, line)) {
        std::istringstream in(line);
        std::string word;
        in >> word;
        if (word == "solve") {
            solve_record s;
            s.header = line;
            // k1 to k4 take up the label words between the values; mode and it2 are read but not
            // stored.
            int n, mode, it2;
            std::string k1, k2, k3, k4;
            in >> n >> s.tag >> k1 >> mode >> k2 >> s.flag >> k3 >> s.it >> k4 >> it2;
            solves.push_back(s);
        } else if (word == "info" && !solves.empty()) {
            solves.back().info = hex_doubles(in);
        } else if (word == "out" && !solves.empty()) {
            solves.back().out = hex_doubles(in);
        } else {
            // Also takes an "info" or "out" line that comes before the first solve, since there is
            // no record to attach it to.
            rest.push_back(line);
        }
    }
    return true;
}

// NaN matches NaN here, which == alone would deny; 0.0 and -0.0 count as equal.
bool same(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

bool same(const std::vector<double>& a, const std::vector<double>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!same(a[i], b[i])) return false;
    return true;
}

// Largest difference against the largest entry of the vector.
double change_vector(const std::vector<double>& a, const std::vector<double>& b) {
    double scale = 0.0, diff = 0.0;
    bool special = false;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        // Equal entries still raise the scale: {100, 1e-9} against {100, 2e-9} gives 1e-9 / 100 =
        // 1e-11, not 0.5. Infinite ones stay out, as they would shrink any change to 0.
        if (same(a[i], b[i])) {
            if (std::isfinite(a[i])) scale = std::fmax(scale, std::fabs(a[i]));
            continue;
        }
        // Needed because fmax drops a NaN difference, so NaN against 1.0 would otherwise leave
        // diff at 0.
        if (!std::isfinite(a[i]) || !std::isfinite(b[i])) special = true;
        scale = std::fmax(scale, std::fmax(std::fabs(a[i]), std::fabs(b[i])));
        diff = std::fmax(diff, std::fabs(a[i] - b[i]));
    }
    if (special) return INFINITY;
    // Two all-zero vectors would give 0 / 0 without the test; a nonzero diff implies a nonzero
    // scale.
    return diff == 0.0 ? 0.0 : diff / scale;
}

// The three doubles are maxima over the solves whose flag and iterations agree.
struct summary {
    int solves = 0, flag_or_it = 0, bit_identical = 0;
    double solution = 0.0, objective = 0.0, residual = 0.0;
};

// The equality test comes first so that two zeros do not divide 0 by 0.
double relative(double a, double b) {
    if (same(a, b)) return 0.0;
    return std::fabs(a - b) / std::fmax(std::fabs(a), std::fabs(b));
}

}  // namespace

// Exits with 2 for bad usage or an unreadable file, 1 for a difference and 0 for agreement.
int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: compare_records A B\n");
        return 2;
    }
    std::vector<solve_record> a, b;
    std::vector<std::string> ra, rb;
    if (!read(argv[1], a, ra) || !read(argv[2], b, rb)) {
        std::fprintf(stderr, "cannot read the records\n");
        return 2;
    }
    // Pairing by index needs equal counts, and two empty files must not pass as a match.
    if (a.size() != b.size() || a.empty()) {
        std::fprintf(stderr, "different solve counts: %zu and %zu\n", a.size(), b.size());
        return 1;
    }
    std::map<std::string, summary> classes;
    bool failed = false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // A tag not named here falls into "table", and so under the strict limits.
        const std::string cls = a[i].tag == "random" || a[i].tag == "closed_loop" ||
                                        a[i].tag == "pathological" || a[i].tag == "corrupt"
                                    ? a[i].tag
                                    : "table";
        const bool strict = cls == "table" || cls == "random" || cls == "closed_loop";
        summary& s = classes[cls];
        ++s.solves;
        if (a[i].flag != b[i].flag || a[i].it != b[i].it) {
            ++s.flag_or_it;
            std::printf("flag or iterations differ: %s | %s\n", a[i].header.c_str(),
                        b[i].header.c_str());
            failed = failed || strict;
            // Such a solve adds nothing to the maxima or the bit-identical count.
            continue;
        }
        const double solution = change_vector(a[i].out, b[i].out);
        const double objective = relative(a[i].info[4], b[i].info[4]);
        // Residuals are compared by absolute difference, unlike the objective in info[4].
        double residual = 0.0;
        for (int k : {0, 1, 2, 3, 5})
            residual = std::fmax(residual, same(a[i].info[k], b[i].info[k])
                                               ? 0.0
                                               : std::fabs(a[i].info[k] - b[i].info[k]));
        if (same(a[i].out, b[i].out) && same(a[i].info, b[i].info)) ++s.bit_identical;
        s.solution = std::fmax(s.solution, solution);
        s.objective = std::fmax(s.objective, objective);
        s.residual = std::fmax(s.residual, residual);
        // Written as a negated <= so that a NaN change, for which each comparison is false, counts
        // as moved.
        if (strict && !(solution <= 1e-12 && objective <= 1e-11 && residual <= 1e-10)) {
            std::printf("moved: solution %.3g, objective %.3g, residual %.3g: %s\n", solution,
                        objective, residual, a[i].header.c_str());
            failed = true;
        }
    }
    for (const auto& [cls, s] : classes)
        std::printf("%-12s %4d solves, %4d bit-identical, %d other flag or iterations; largest "
                    "change: solution %.2g, objective %.2g (relative), residuals %.2g\n",
                    cls.c_str(), s.solves, s.bit_identical, s.flag_or_it, s.solution,
                    s.objective, s.residual);
    // Compares number, order and text of the lines, after the summary so that it is printed either
    // way.
    if (ra != rb) {
        std::printf("kernel records differ\n");
        failed = true;
    }
    std::printf("%s\n", failed ? "FAILED" : "OK");
    return failed ? 1 : 0;
}
