/* SPDX-License-Identifier: BSD-2-Clause */
/* Semihosting calls: operation in r0, argument in r1, then BKPT 0xAB. */
#include "board.h"

#include <stdint.h>

enum { sys_write0 = 0x04, sys_exit = 0x18 };
enum { application_exit = 0x20026, run_time_error = 0x20023 };

static uintptr_t call(uintptr_t op, uintptr_t arg) {
    register uintptr_t r0 __asm("r0") = op;
    register uintptr_t r1 __asm("r1") = arg;
    __asm volatile("bkpt 0xab" : "+r"(r0) : "r"(r1) : "memory");
    return r0;
}

void semihosting_write(const char* s) { call(sys_write0, (uintptr_t)s); }

void semihosting_exit(int ok) {
    call(sys_exit, ok ? application_exit : run_time_error);
    for (;;) {
    }
}
