// SPDX-License-Identifier: BSD-2-Clause
// Time to read a PARAMS document: a realistic one (about 10 kB), and
// documents of the largest accepted size (16 MiB) made of the shapes that
// cost most per byte: an array of empty objects, of numbers, of nested
// arrays, and an object of many keys. Reading must stay linear in the size:
// the 16 MiB documents in a second or two at most.
#include <benchmark/benchmark.h>

#include <string>

#include "params_json.h"

namespace {

constexpr std::size_t limit = 16u << 20;

// {"x0":[item,item,...]} filling the size limit.
std::string largest_array_of(const std::string& item) {
    std::string t = "{\"x0\":[" + item;
    while (t.size() + item.size() + 3 <= limit) t += "," + item;
    return t + "]}";
}

std::string largest_object() {
    std::string t = "{\"k0\":0";
    for (int i = 1; t.size() + 16 <= limit; ++i) t += ",\"k" + std::to_string(i) + "\":0";
    return t + "}";
}

std::string realistic() {
    solver_QUOLEX3_params p{};
    for (int i = 0; i < SOLVER_QUOLEX3_X0_SIZE; ++i) p.x0[i] = 0.1 * i + 1.0 / 3.0;
    for (int i = 0; i < SOLVER_QUOLEX3_N_STATES; ++i) p.xinit[i] = 22.2 / (i + 1);
    for (int i = 0; i < SOLVER_QUOLEX3_N_PARAMETERS; ++i) p.all_parameters[i] = 1000.0 / (i + 7);
    return quolex3::params_to_json(p).dump(2);
}

void read_document(benchmark::State& state, const std::string& text) {
    solver_QUOLEX3_params p{};
    for (auto _ : state) {
        const auto r = quolex3::parse_params(text, p);
        benchmark::DoNotOptimize(r.ok);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.counters["MiB"] = static_cast<double>(text.size()) / (1 << 20);
}

void BM_Realistic(benchmark::State& s) { read_document(s, realistic()); }
void BM_LargestArrayOfObjects(benchmark::State& s) { read_document(s, largest_array_of("{}")); }
void BM_LargestArrayOfNumbers(benchmark::State& s) { read_document(s, largest_array_of("1")); }
void BM_LargestArrayOfArrays(benchmark::State& s) { read_document(s, largest_array_of("[]")); }
void BM_LargestObject(benchmark::State& s) { read_document(s, largest_object()); }

BENCHMARK(BM_Realistic);
BENCHMARK(BM_LargestArrayOfObjects)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LargestArrayOfNumbers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LargestArrayOfArrays)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LargestObject)->Unit(benchmark::kMillisecond);

}  // namespace
