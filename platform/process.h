// SPDX-License-Identifier: BSD-2-Clause
// The process services the entry points need beside the clock: who the
// calling thread is, and a hook into the child after fork().
#pragma once

#include <cstdint>

#include "quolex3_config.h"

#if (defined(__unix__) || defined(__APPLE__)) && !defined(QUOLEX3_USER_CLOCK)
#define QUOLEX3_HAS_FORK 1
#else
#define QUOLEX3_HAS_FORK 0
#endif

namespace quolex3 {

// POSIX hosts have fork() and threads; a bare-metal build has neither.
constexpr bool has_fork = QUOLEX3_HAS_FORK != 0;

// A non-zero value that tells the calling thread from every other thread of
// the process; a forked child's thread keeps its parent thread's value.
std::uintptr_t thread_identity();

// Has child() called in the child process after every fork() (has_fork;
// elsewhere nothing is registered). Returns true when registered.
bool at_fork_in_child(void (*child)());

}  // namespace quolex3
