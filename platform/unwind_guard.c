/* SPDX-License-Identifier: BSD-2-Clause */
/* The release of a claimed workspace on every way out of a solve, a C++
 * exception from the stage callback included. Written in C and compiled with
 * -fexceptions: the cleanup then needs only the C unwinder's personality
 * (libgcc), never the C++ runtime, so a C program still links the library
 * with libm alone. The second place with a compiler extension beside
 * portable.h, which is C++ only. */
#include "platform/unwind_guard.h"

#if (defined(__GNUC__) || defined(__clang__)) && defined(__EXCEPTIONS)
struct guard {
    void (*release)(void*);
    void* context;
};

static void run_release(struct guard* g) { g->release(g->context); }
#endif

int quolex3_call_then_release(int (*body)(void*), void (*release)(void*), void* context) {
#if (defined(__GNUC__) || defined(__clang__)) && defined(__EXCEPTIONS)
    struct guard g __attribute__((cleanup(run_release))) = {release, context};
    return body(g.context);
#else
    const int result = body(context);
    release(context);
    return result;
#endif
}
