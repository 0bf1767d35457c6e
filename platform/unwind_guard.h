/* SPDX-License-Identifier: BSD-2-Clause */
/* A call whose release runs also when a C++ exception unwinds through it. */
#ifndef QUOLEX3_UNWIND_GUARD_H
#define QUOLEX3_UNWIND_GUARD_H

#ifdef __cplusplus
extern "C" {
#endif

/* Returns body(context) after release(context), which runs as well when an
 * exception thrown inside body unwinds through this call (GCC and Clang with
 * unwind tables; elsewhere only on a normal return). */
int quolex3_call_then_release(int (*body)(void*), void (*release)(void*), void* context);

#ifdef __cplusplus
}
#endif

#endif
