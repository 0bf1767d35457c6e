// SPDX-License-Identifier: BSD-2-Clause
// The process services the entry points need beside the clock: who the
// calling thread is, and a hook into the child after fork().
#pragma once

#include <cstdint>

namespace quolex3 {

// A non-zero value that tells the calling thread from every other thread of
// the process; a forked child's thread keeps its parent thread's value.
std::uintptr_t thread_identity();

// Has child() called in the child process after every fork() (POSIX hosts;
// elsewhere there is no fork and nothing is registered). Returns true when
// registered.
bool at_fork_in_child(void (*child)());

}  // namespace quolex3
