// SPDX-License-Identifier: BSD-2-Clause
// Shared helpers of the fuzz targets: a byte reader over the fuzz input,
// bitwise comparison of doubles (NaN payloads included) and canary fills.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>

namespace quolex3_fuzz {

// Sequential reader; reads past the end give zero bytes.
struct byte_reader {
    const uint8_t* data;
    size_t size;
    size_t pos = 0;

    bool empty() const { return pos >= size; }
    void read(void* dst, size_t n) {
        auto* out = static_cast<uint8_t*>(dst);
        for (size_t i = 0; i < n; ++i) out[i] = pos < size ? data[pos++] : 0;
    }
    // The next sizeof(T) bytes as a T.
    template <class T>
    T next() {
        T v;
        read(&v, sizeof v);
        return v;
    }
    uint8_t u8() { return next<uint8_t>(); }
    uint16_t u16() { return next<uint16_t>(); }
    int32_t i32() { return next<int32_t>(); }
    double f64() { return next<double>(); }
};

inline uint64_t bits(double v) {
    uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

inline double from_bits(uint64_t b) {
    double v;
    std::memcpy(&v, &b, sizeof v);
    return v;
}

inline bool same_bits(double a, double b) { return bits(a) == bits(b); }

// Signalling NaNs with payloads no arithmetic produces: arithmetic returns
// quiet NaNs, so a buffer entry still holding one of these was not written.
constexpr uint64_t canary_bits = 0x7FF4C0FFEE0C0DE1ULL;
constexpr uint64_t marker_bits = 0x7FF4BADC0FFEE002ULL;

inline void fill_bits(double* p, size_t n, uint64_t b) {
    for (size_t i = 0; i < n; ++i) std::memcpy(p + i, &b, sizeof b);
}

inline bool all_bits(const double* p, size_t n, uint64_t b) {
    for (size_t i = 0; i < n; ++i)
        if (bits(p[i]) != b) return false;
    return true;
}

// A violated property: print what and abort, which the fuzzer reports as a crash.
[[noreturn]] inline void fail(const char* what) {
    std::fprintf(stderr, "property violated: %s\n", what);
    std::abort();
}

inline void check(bool ok, const char* what) {
    if (!ok) fail(what);
}

}  // namespace quolex3_fuzz
