// SPDX-License-Identifier: BSD-2-Clause
// Writes the made-up seeds of the three solver fuzz targets (fuzz_solve_params,
// fuzz_stage_eval, fuzz_solve_corrupt) into the folder given, one subfolder
// per target. The other two targets' seeds are written by hand, and the
// found_* files of fuzz/corpus/ are inputs that fuzzing found; rerun this
// program only to change its own seeds.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "solver_QUOLEX3.h"
#include "fixtures/scenarios.h"

namespace {

namespace fs = std::filesystem;
namespace sc = quolex3_scenarios;
using bytes = std::vector<uint8_t>;

// Builds each seed in memory as a byte vector and writes it as one binary file. Solver input
// records are copied whole, stage inputs are packed field by field without padding, and corruption
// inputs are a two-byte header followed by control bytes. Most seeds start from scenario data and
// replace a few entries with edge values. Numbers keep the byte order of the machine that runs the
// program.
constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Creates missing parent folders and replaces a file of the same name, so a rerun overwrites its
// own seeds and leaves other files alone.
void write(const fs::path& dir, const std::string& name, const bytes& b) {
    fs::create_directories(dir);
    std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(b.data()),
                                                      static_cast<std::streamsize>(b.size()));
}

// Appends the object bytes of v, which must be trivially copyable. memcpy needs no alignment: in
// stage_input a double lands at offset 5.
template <class T>
void put(bytes& b, const T& v) {
    const std::size_t at = b.size();
    b.resize(at + sizeof v);
    std::memcpy(b.data() + at, &v, sizeof v);
}

// The record holds only doubles (170 + 6 + 50 + 1 = 227), so no padding bytes get into the seed.
bytes raw(const solver_QUOLEX3_params& p) {
    bytes b;
    put(b, p);
    return b;
}

void params_seeds(const fs::path& dir) {
    for (const sc::scenario& s : sc::table) write(dir, std::string("plain_") + s.name, raw(sc::make_params(s)));
    const sc::scenario& s = sc::table[1];
    write(dir, "warm_start", raw(sc::closed_loop_start(s)));
    // A budget below 1e-15 means none, so 1e-15 itself still counts, -1.0 does not, and NaN fails
    // every ordered comparison. Names pair with values by index: change both arrays and the loop
    // bound together.
    const double budgets[] = {1e-15, 5e-5, 1e-3, nan_value, -1.0, inf, 1e300};
    const char* budget_names[] = {"1e-15", "50us", "1ms", "nan", "negative", "inf", "huge"};
    for (int i = 0; i < 7; ++i)
        write(dir, std::string("budget_") + budget_names[i], raw(sc::make_params(s, budgets[i])));
    solver_QUOLEX3_params p = sc::make_params(s);
    p.xinit[4] = 0.0;  // zero speed: the model divides by it
    write(dir, "zero_speed", raw(p));
    // A fresh record each time keeps every seed to one kind of deviation.
    p = sc::make_params(s);
    p.xinit[2] = nan_value;
    write(dir, "nan_xinit", raw(p));
    p = sc::make_params(s);
    // Index 83 is the speed entry (15) in the guess of stage 4.
    p.x0[17 * 4 + 15] = 1e300;
    write(dir, "huge_guess", raw(p));
    p = sc::make_params(s);
    p.all_parameters[3] = inf;
    write(dir, "inf_parameter", raw(p));
    p = sc::make_params(s);
    // The smallest positive subnormal double.
    for (double& v : p.x0) v = 4.9e-324;
    write(dir, "denormal_guess", raw(p));
    write(dir, "all_zero", bytes(sizeof(solver_QUOLEX3_params), 0));
}

// Packs 4 + 1 + 8 + 17 * 8 + 5 * 8 = 189 bytes; the order of the puts is the file format.
bytes stage_input(int32_t stage, uint8_t null_mask, double acc, const double* z, const double* p) {
    bytes b;
    put(b, stage);
    put(b, null_mask);
    put(b, acc);
    for (int i = 0; i < 17; ++i) put(b, z[i]);
    for (int i = 0; i < 5; ++i) put(b, p[i]);
    return b;
}

void stage_seeds(const fs::path& dir) {
    const solver_QUOLEX3_params prm = sc::make_params(sc::table[3]);
    // Stage 1 rather than stage 0, whose guess entries 11 to 16 are unused.
    const double* z = prm.x0 + 17;
    const double* p = prm.all_parameters + 5;
    // Stage 8 is the last with dynamics, 9 the last of all and 10 the first outside; -1 read as
    // unsigned is also above 9.
    const int32_t stages[] = {0, 4, 8, 9, 10, -1, 2147483647};
    for (int32_t k : stages) write(dir, "stage_" + std::to_string(k), stage_input(k, 0, 1.5, z, p));
    // 0xC0 sets the top two bits and 0x3F the other six, so these two masks are complements.
    write(dir, "null_inputs", stage_input(3, 0xC0, 0.0, z, p));
    write(dir, "null_outputs", stage_input(3, 0x3F, 0.0, z, p));
    write(dir, "some_null", stage_input(9, 0x15, 0.0, z, p));
    double zz[17];
    std::memcpy(zz, z, sizeof zz);
    zz[15] = 0.0;
    write(dir, "zero_speed", stage_input(2, 0, 0.0, zz, p));
    zz[15] = nan_value;
    zz[10] = inf;
    write(dir, "nan_inf", stage_input(5, 0, nan_value, zz, p));
}

bytes corrupt_input(uint8_t scenario, uint8_t warm, const bytes& controls) {
    bytes b{scenario, warm};
    b.insert(b.end(), controls.begin(), controls.end());
    return b;
}

// Control bytes: per call one byte (high bit: corrupt; low two bits: count
// minus one), then per corruption target, entry (2 bytes), kind.
void corrupt_seeds(const fs::path& dir) {
    write(dir, "clean", corrupt_input(0, 0, {}));
    write(dir, "clean_warm", corrupt_input(4, 1, {}));
    bytes skip(12, 0x00);  // twelve calls untouched
    // head is taken by value, so skip stays twelve bytes long for the next seed.
    auto with = [&](bytes head, std::initializer_list<uint8_t> tail) {
        head.insert(head.end(), tail);
        return head;
    };
    write(dir, "nan_dynamics_first_call", corrupt_input(1, 0, {0x80, 2, 3, 0, 0}));
    write(dir, "inf_ineq_jacobian_later", corrupt_input(2, 0, with(skip, {0x80, 5, 17, 0, 2})));
    // 0x81 announces two corruptions, so eight bytes follow: target 1, entry 14, kind 4, then
    // target 1, entry 16, kind 5. Entries are stored low byte first.
    write(dir, "huge_gradient", corrupt_input(3, 1, with(skip, {0x81, 1, 14, 0, 4, 1, 16, 0, 5})));
    write(dir, "nan_objective", corrupt_input(5, 0, with(skip, {0x80, 0, 0, 0, 0})));
    write(dir, "denormal_and_zero", corrupt_input(6, 0, with(skip, {0x83, 4, 1, 0, 6, 3, 40, 0, 7,
                                                                    5, 100, 0, 8, 2, 5, 0, 3})));
    bytes often;
    // One corruption in each of 60 calls. The entry byte wraps modulo 256 (i = 37 gives 259,
    // stored as 3), and as i % 6 and i % 2 share parity, even targets get kind 4 and odd ones kind
    // 5.
    for (int i = 0; i < 60; ++i) {
        const uint8_t c[] = {0x80, static_cast<uint8_t>(i % 6), static_cast<uint8_t>(i * 7), 0,
                             static_cast<uint8_t>(4 + i % 2)};
        often.insert(often.end(), c, c + 5);
    }
    write(dir, "huge_every_call", corrupt_input(7, 1, often));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    const fs::path root(argv[1]);
    params_seeds(root / "fuzz_solve_params");
    stage_seeds(root / "fuzz_stage_eval");
    corrupt_seeds(root / "fuzz_solve_corrupt");
    return 0;
}
