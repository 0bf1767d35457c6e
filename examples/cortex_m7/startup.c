/* SPDX-License-Identifier: BSD-2-Clause */
/* Start-up of the firmware: the vector table, the FPU switched on before any
 * floating-point instruction, .data copied from flash, .bss cleared, the
 * static constructors, main, and the exit through semihosting. Faults and
 * unexpected interrupts report and stop. SysTick extends itself to the
 * 64-bit counter behind the solver's clock hook. */
#include <stdint.h>

#include "board.h"

extern uint32_t __data_load[], __data_start[], __data_end[], __bss_start[], __bss_end[];
extern uint32_t __stack_top[], __stack_limit[];
extern void (*__init_array_start[])(void);
extern void (*__init_array_end[])(void);
int main(void);
void reset_handler(void);
void systick_handler(void);

static void fault_handler(void) {
    semihosting_write("fault: the firmware stopped on an exception\n");
    semihosting_exit(0);
}

/* Reset, NMI, HardFault, MemManage, BusFault, UsageFault, 4 reserved,
 * SVCall, DebugMonitor, reserved, PendSV, SysTick. */
__attribute__((section(".vectors"), used)) static void (*const vector_table[16])(void) = {
    (void (*)(void))__stack_top, reset_handler, fault_handler, fault_handler,
    fault_handler, fault_handler, fault_handler, 0, 0, 0, 0, fault_handler,
    fault_handler, 0, fault_handler, systick_handler,
};

#define STACK_PAINT 0xA5A5A5A5u

__attribute__((noreturn, used)) static void start(void) {
    /* Paint the free stack (all but the top 256 bytes, which this call may
     * use) to find its high-water mark at the end. */
    for (uint32_t* p = __stack_limit; p < __stack_top - 64;) *p++ = STACK_PAINT;
    const uint32_t* src = __data_load;
    for (uint32_t* dst = __data_start; dst < __data_end;) *dst++ = *src++;
    for (uint32_t* dst = __bss_start; dst < __bss_end;) *dst++ = 0;
    for (void (**f)(void) = __init_array_start; f < __init_array_end; ++f) (*f)();
    semihosting_exit(main() == 0);
    for (;;) {
    }
}

uint32_t stack_used(void) {
    const uint32_t* p = __stack_limit;
    while (p < __stack_top && *p == STACK_PAINT) ++p;
    return (uint32_t)((__stack_top - p) * sizeof *p);
}

/* CPACR: full access to the coprocessors 10 and 11 (the FPU), then a barrier
 * so that the next instruction sees it; no C code runs before. */
__attribute__((naked, noreturn)) void reset_handler(void) {
    __asm volatile(
        "ldr r0, =0xE000ED88\n"
        "ldr r1, [r0]\n"
        "orr r1, r1, #(0xF << 20)\n"
        "str r1, [r0]\n"
        "dsb\n"
        "isb\n"
        "b start\n");
}

/* ---- Clock: SysTick counts the core clock down from 2^24 - 1; each wrap
 * adds 2^24 to the upper part. */
#define SYST_CSR (*(volatile uint32_t*)0xE000E010)
#define SYST_RVR (*(volatile uint32_t*)0xE000E014)
#define SYST_CVR (*(volatile uint32_t*)0xE000E018)
#define CORE_CLOCK_HZ 25000000u /* the MPS2 board's system clock */

static volatile uint64_t systick_upper;

void systick_handler(void) { systick_upper += 1u << 24; }

void clock_start(void) {
    SYST_RVR = 0xFFFFFFu;
    SYST_CVR = 0;
    SYST_CSR = 7u; /* core clock, interrupt, enable */
}

/* The clock hook of the solver (solver_QUOLEX3_clock.h). */
uint64_t solver_QUOLEX3_clock_ticks(void) {
    uint64_t upper;
    uint32_t down;
    do { /* a wrap between the two reads shows as a changed upper part */
        upper = systick_upper;
        down = SYST_CVR;
    } while (upper != systick_upper);
    return upper + (0xFFFFFFu - down);
}

uint64_t solver_QUOLEX3_clock_frequency(void) { return CORE_CLOCK_HZ; }
