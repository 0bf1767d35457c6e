// SPDX-License-Identifier: BSD-2-Clause
// Every compiler-specific construct of the core, each with a portable
// fallback: the lane types of the kernels, lane-wise select and masks, the
// lowest set bit, a force-inline, a no-inline and a loop-unroll hint.
//
// The lane types hold 2 (pair) or 4 (quad) doubles. With GCC or Clang they
// are the compiler's vector extension; elsewhere, or with
// QUOLEX3_GENERIC_KERNELS defined, a plain struct of lanes with the same
// lane-wise operators. Every lane is one independent IEEE operation in both
// forms, so both give the same bits. Comparisons give a mask: all bits set in
// a lane where the comparison holds, zero elsewhere. Use select() instead of
// the vector ternary, which the struct form cannot offer.
//
// QUOLEX3_GENERIC_KERNELS also takes the portable form of the bit helpers, so
// that a GCC or Clang build can exercise what other compilers get.
//
// QUOLEX3_SMALL turns the unroll hints into "do not unroll", the
// force-inline of kernel steps into a plain inline and small_build on:
// smaller code, the same bits.
#pragma once

#if defined(_MSVC_LANG)
#if _MSVC_LANG < 201703L
#error "solver_QUOLEX3 needs C++17 or later"
#endif
#elif __cplusplus < 201703L
#error "solver_QUOLEX3 needs C++17 or later"
#endif

// x87 arithmetic rounds in extended precision: other bits than on every
// other target. 32-bit x86 builds must do their double arithmetic in SSE2.
#if (defined(__i386__) && !defined(__SSE2_MATH__)) || \
    (defined(_M_IX86) && (!defined(_M_IX86_FP) || _M_IX86_FP < 2))
#error "32-bit x86 without SSE2 arithmetic: build with -msse2 -mfpmath=sse (MSVC: /arch:SSE2)"
#endif

#include <cmath>
#include <cstdint>
#include <cstring>

#include "quolex3_config.h"

#if defined(_MSC_VER) && !defined(__clang__) && !defined(QUOLEX3_GENERIC_KERNELS)
#include <intrin.h>
#endif
#if !defined(QUOLEX3_GENERIC_KERNELS) && (defined(__GNUC__) || defined(__clang__)) && \
    defined(__SSE2__)
#include <emmintrin.h>
#endif

#if !defined(QUOLEX3_GENERIC_KERNELS) && (defined(__GNUC__) || defined(__clang__))
#define QUOLEX3_VECTOR_EXTENSION 1
#else
#define QUOLEX3_VECTOR_EXTENSION 0
#endif

// ---- Hints ------------------------------------------------------------------

#define QUOLEX3_PRAGMA(x) _Pragma(#x)

// QUOLEX3_ALWAYS_INLINE: helpers of a few instructions, inlined in every
// build. QUOLEX3_FORCE_INLINE: larger kernel steps, inlined except in the
// size-optimised build.
#if defined(__GNUC__) || defined(__clang__)
#define QUOLEX3_ALWAYS_INLINE __attribute__((always_inline)) inline
#elif defined(_MSC_VER)
#define QUOLEX3_ALWAYS_INLINE __forceinline
#else
#define QUOLEX3_ALWAYS_INLINE inline
#endif
#if defined(QUOLEX3_SMALL)
#define QUOLEX3_FORCE_INLINE inline
#else
#define QUOLEX3_FORCE_INLINE QUOLEX3_ALWAYS_INLINE
#endif

// QUOLEX3_NOINLINE: a large kernel kept a function of its own, where the
// register allocation of the caller around it gave more instructions.
#if defined(__GNUC__) || defined(__clang__)
#define QUOLEX3_NOINLINE __attribute__((noinline))
#elif defined(_MSC_VER)
#define QUOLEX3_NOINLINE __declspec(noinline)
#else
#define QUOLEX3_NOINLINE
#endif

// QUOLEX3_UNROLL(n) before a loop: unroll it n times (fully for a loop of at
// most n trips). Empty where the compiler has no such pragma.
#if defined(__clang__) || (defined(__GNUC__) && __GNUC__ >= 8)
#if defined(QUOLEX3_SMALL)
#define QUOLEX3_UNROLL(n) QUOLEX3_PRAGMA(GCC unroll 1)
#else
#define QUOLEX3_UNROLL(n) QUOLEX3_PRAGMA(GCC unroll n)
#endif
#else
#define QUOLEX3_UNROLL(n)
#endif

namespace quolex3 {

// No instruction, but the compiler takes it as reading and writing all of
// memory (values it holds in registers are stored before and loaded after).
// Nothing where the compiler offers no such statement.
QUOLEX3_ALWAYS_INLINE void compiler_memory_fence() {
#if defined(__GNUC__) || defined(__clang__)
    __asm__ __volatile__("" ::: "memory");
#endif
}

// True in the size-optimised build: where a kernel has a specialised form
// and a general one with the same bits, it takes the general one.
#if defined(QUOLEX3_SMALL)
constexpr bool small_build = true;
#else
constexpr bool small_build = false;
#endif

// ---- Bits -------------------------------------------------------------------

// The bits of x as a To of the same size (C++20's std::bit_cast): a double
// as its integer, a lane type as its mask.
template <class To, class From>
QUOLEX3_ALWAYS_INLINE To bit_cast(const From& x) {
    static_assert(sizeof(To) == sizeof(From), "a bit cast keeps the size");
    To t;
    std::memcpy(&t, &x, sizeof t);
    return t;
}

// Index of the lowest set bit of x != 0.
QUOLEX3_ALWAYS_INLINE int lowest_set_bit(unsigned x) {
#if QUOLEX3_VECTOR_EXTENSION
    return __builtin_ctz(x);
#elif defined(_MSC_VER) && !defined(__clang__) && !defined(QUOLEX3_GENERIC_KERNELS)
    unsigned long i;
    _BitScanForward(&i, x);
    return int(i);
#else
    int i = 0;
    while ((x & 1u) == 0) {
        x >>= 1;
        ++i;
    }
    return i;
#endif
}

// ---- Lane types -------------------------------------------------------------

#if QUOLEX3_VECTOR_EXTENSION

typedef double double_pair __attribute__((vector_size(16)));
typedef double double_quad __attribute__((vector_size(32)));
// The type of a comparison's result (the signed integer vector of the width).
typedef decltype(double_pair{} < double_pair{}) mask_pair;
typedef decltype(double_quad{} < double_quad{}) mask_quad;

template <class V, class M>
QUOLEX3_ALWAYS_INLINE V select(M m, V a, V b) {
    return m ? a : b;
}

#else

// W lanes of T with lane-wise operators.
template <class T, int W>
struct lanes {
    T v[W];
    T operator[](int i) const { return v[i]; }
    T& operator[](int i) { return v[i]; }
};

typedef lanes<double, 2> double_pair;
typedef lanes<double, 4> double_quad;
typedef lanes<std::int64_t, 2> mask_pair;
typedef lanes<std::int64_t, 4> mask_quad;

#define QUOLEX3_LANE_BINARY(T, R, op)                                    \
    template <int W>                                                     \
    QUOLEX3_ALWAYS_INLINE lanes<R, W> operator op(lanes<T, W> a,         \
                                                  lanes<T, W> b) {       \
        lanes<R, W> r;                                                   \
        for (int i = 0; i < W; ++i) r.v[i] = a.v[i] op b.v[i];           \
        return r;                                                        \
    }
#define QUOLEX3_LANE_COMPARE(op)                                         \
    template <int W>                                                     \
    QUOLEX3_ALWAYS_INLINE lanes<std::int64_t, W> operator op(            \
        lanes<double, W> a, lanes<double, W> b) {                        \
        lanes<std::int64_t, W> r;                                        \
        for (int i = 0; i < W; ++i) r.v[i] = a.v[i] op b.v[i] ? -1 : 0;  \
        return r;                                                        \
    }

QUOLEX3_LANE_BINARY(double, double, +)
QUOLEX3_LANE_BINARY(double, double, -)
QUOLEX3_LANE_BINARY(double, double, *)
QUOLEX3_LANE_BINARY(double, double, /)
QUOLEX3_LANE_BINARY(std::int64_t, std::int64_t, &)
QUOLEX3_LANE_BINARY(std::int64_t, std::int64_t, |)
QUOLEX3_LANE_BINARY(std::int64_t, std::int64_t, ^)
QUOLEX3_LANE_COMPARE(<)
QUOLEX3_LANE_COMPARE(>)
QUOLEX3_LANE_COMPARE(<=)
QUOLEX3_LANE_COMPARE(>=)
QUOLEX3_LANE_COMPARE(==)
QUOLEX3_LANE_COMPARE(!=)

#undef QUOLEX3_LANE_BINARY
#undef QUOLEX3_LANE_COMPARE

template <int W>
QUOLEX3_ALWAYS_INLINE lanes<double, W> operator-(lanes<double, W> a) {
    for (int i = 0; i < W; ++i) a.v[i] = -a.v[i];
    return a;
}

template <int W>
QUOLEX3_ALWAYS_INLINE lanes<std::int64_t, W> operator~(lanes<std::int64_t, W> a) {
    for (int i = 0; i < W; ++i) a.v[i] = ~a.v[i];
    return a;
}

template <int W>
QUOLEX3_ALWAYS_INLINE lanes<double, W> select(lanes<std::int64_t, W> m, lanes<double, W> a,
                                              lanes<double, W> b) {
    for (int i = 0; i < W; ++i) a.v[i] = m.v[i] != 0 ? a.v[i] : b.v[i];
    return a;
}

#endif

// Where a pair is one machine register, a load or store is one copy of 16
// bytes; elsewhere (a vector extension the compiler splits into scalars,
// the plain struct) lane by lane, which keeps the lanes in floating-point
// registers instead of passing them through integer ones and memory. The
// same bits either way.
#if QUOLEX3_VECTOR_EXTENSION && (defined(__SSE2__) || defined(__ARM_NEON) || defined(__aarch64__))
#define QUOLEX3_PAIR_REGISTER 1
#else
#define QUOLEX3_PAIR_REGISTER 0
#endif

QUOLEX3_ALWAYS_INLINE double_pair load_pair(const double* p) {
#if QUOLEX3_PAIR_REGISTER
    double_pair v;
    std::memcpy(&v, p, sizeof v);
    return v;
#else
    return double_pair{p[0], p[1]};
#endif
}

QUOLEX3_ALWAYS_INLINE void store_pair(double* p, double_pair v) {
#if QUOLEX3_PAIR_REGISTER
    std::memcpy(p, &v, sizeof v);
#else
    p[0] = v[0];
    p[1] = v[1];
#endif
}

// True where a pair loaded from a multiple of 16 bytes can be the memory
// operand of the operation that uses it and an unaligned one cannot (SSE2
// without AVX): only there do kernels keep a form with aligned loads.
#if QUOLEX3_PAIR_REGISTER && defined(__SSE2__) && !defined(__AVX__)
constexpr bool aligned_pair_operands = true;
#else
constexpr bool aligned_pair_operands = false;
#endif

// A pair at an address that is a multiple of 16 bytes (the caller checked
// it): where a pair is one register, an aligned load, which the compiler can
// take as the memory operand of the operation that uses it.
QUOLEX3_ALWAYS_INLINE double_pair load_pair_aligned(const double* p) {
#if QUOLEX3_PAIR_REGISTER && (defined(__GNUC__) || defined(__clang__))
    double_pair v;
    std::memcpy(&v, __builtin_assume_aligned(p, 16), sizeof v);
    return v;
#else
    return load_pair(p);
#endif
}

// The pair {*a, *b} of two separate doubles. With SSE2 in unrolled kernels
// two scalar loads into the halves of the register: the compiler would
// otherwise build it from loads of neighbouring pairs and shuffles, more
// instructions. (In a loop the compiler picks those two loads itself.)
QUOLEX3_ALWAYS_INLINE double_pair load_pair_of(const double* a, const double* b) {
#if QUOLEX3_PAIR_REGISTER && defined(__SSE2__) && !defined(QUOLEX3_SMALL)
    return double_pair(_mm_loadh_pd(_mm_load_sd(a), b));
#else
    return double_pair{*a, *b};
#endif
}

// True when some lane of m is set.
QUOLEX3_ALWAYS_INLINE bool any_lane(mask_pair m) { return (m[0] | m[1]) != 0; }

// Set in the lanes where a or b is NaN: with SSE2 one unordered comparison
// for both pairs.
QUOLEX3_ALWAYS_INLINE mask_pair unordered(double_pair a, double_pair b) {
#if QUOLEX3_VECTOR_EXTENSION && defined(__SSE2__)
    return reinterpret_cast<mask_pair>(__builtin_ia32_cmpunordpd(a, b));
#else
    return (a != a) | (b != b);
#endif
}

// A 4-lane vector passed by value changes the calling convention where the
// target has no 32-byte registers; these functions are inline, so the
// warning about it says nothing here.
#if QUOLEX3_VECTOR_EXTENSION && defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

QUOLEX3_ALWAYS_INLINE double_quad load_quad(const double* p) {
#if QUOLEX3_PAIR_REGISTER
    double_quad v;
    std::memcpy(&v, p, sizeof v);
    return v;
#else
    return double_quad{p[0], p[1], p[2], p[3]};
#endif
}

QUOLEX3_ALWAYS_INLINE void store_quad(double* p, double_quad v) {
#if QUOLEX3_PAIR_REGISTER
    std::memcpy(p, &v, sizeof v);
#else
    for (int i = 0; i < 4; ++i) p[i] = v[i];
#endif
}

// True where four lanes are one machine register (GCC or Clang targeting
// AVX): the kernels then take four entries at a time, elsewhere two (a
// 4-lane value would be put together in memory). Every entry is the same
// IEEE operation either way, so the bits do not depend on it.
#if QUOLEX3_VECTOR_EXTENSION && defined(__AVX__)
constexpr bool quad_lanes = true;
#else
constexpr bool quad_lanes = false;
#endif

QUOLEX3_ALWAYS_INLINE bool any_lane(mask_quad m) { return ((m[0] | m[1]) | (m[2] | m[3])) != 0; }

// |x| on four lanes: the sign bit cleared (a NaN keeps its payload).
QUOLEX3_ALWAYS_INLINE double_quad lane_fabs(double_quad x) {
#if QUOLEX3_PAIR_REGISTER
    const double_quad sign = {-0.0, -0.0, -0.0, -0.0};
    return reinterpret_cast<double_quad>(reinterpret_cast<mask_quad>(x) &
                                         ~reinterpret_cast<mask_quad>(sign));
#else
    for (int i = 0; i < 4; ++i) x[i] = std::fabs(x[i]);
    return x;
#endif
}

#if QUOLEX3_VECTOR_EXTENSION && defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// x with every bit set, a quiet NaN, in the lanes where m is set: one OR
// with the vector extension.
QUOLEX3_ALWAYS_INLINE double_pair nan_where(mask_pair m, double_pair x) {
#if QUOLEX3_VECTOR_EXTENSION
    return reinterpret_cast<double_pair>(reinterpret_cast<mask_pair>(x) | m);
#else
    const double nan = std::nan("");
    return select(m, double_pair{nan, nan}, x);
#endif
}

// |x| lane by lane: the sign bit cleared (a NaN keeps its payload).
QUOLEX3_ALWAYS_INLINE double_pair lane_fabs(double_pair x) {
#if QUOLEX3_PAIR_REGISTER
    const double_pair sign = {-0.0, -0.0};
    return reinterpret_cast<double_pair>(reinterpret_cast<mask_pair>(x) &
                                         ~reinterpret_cast<mask_pair>(sign));
#else
    for (int i = 0; i < 2; ++i) x[i] = std::fabs(x[i]);
    return x;
#endif
}

// Bits 0, 1 set where lanes 0, 1 of m are set.
QUOLEX3_ALWAYS_INLINE unsigned lane_bits(mask_pair m) {
#if QUOLEX3_VECTOR_EXTENSION && defined(__SSE2__)
    return unsigned(__builtin_ia32_movmskpd(reinterpret_cast<double_pair>(m)));
#else
    return unsigned(m[0] != 0) | unsigned(m[1] != 0) << 1;
#endif
}

}  // namespace quolex3
