// SPDX-License-Identifier: BSD-2-Clause
/* The board services of the firmware: console output and exit through the
 * debugger (or emulator) by semihosting, and the clock. */
#ifndef QUOLEX3_FIRMWARE_BOARD_H
#define QUOLEX3_FIRMWARE_BOARD_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Writes a NUL-terminated string to the host's console. */
void semihosting_write(const char* s);

/* Ends the program: the host reports success when ok is non-zero. */
void semihosting_exit(int ok);

/* Starts the 64-bit counter behind the solver's clock hook. */
void clock_start(void);

/* Bytes of the stack used so far (its high-water mark). */
uint32_t stack_used(void);

#ifdef __cplusplus
}
#endif

#endif
