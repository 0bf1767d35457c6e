// SPDX-License-Identifier: BSD-2-Clause
#include "platform/process.h"

#if QUOLEX3_HAS_FORK
#include <pthread.h>
#endif

namespace quolex3 {

std::uintptr_t thread_identity() {
#if QUOLEX3_HAS_FORK
    // Each thread has its own copy, at an address no other thread shares;
    // fork() copies the address space, so the child's thread keeps it.
    static thread_local char marker;
    return reinterpret_cast<std::uintptr_t>(&marker);
#else
    return 1;
#endif
}

bool at_fork_in_child(void (*child)()) {
#if QUOLEX3_HAS_FORK
    return pthread_atfork(nullptr, nullptr, child) == 0;
#else
    (void)child;
    return false;
#endif
}

}  // namespace quolex3
