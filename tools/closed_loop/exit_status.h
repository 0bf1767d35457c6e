// SPDX-License-Identifier: BSD-2-Clause
// The program's exit statuses after a run or a campaign: 1 with the message
// on standard error, 0 only when everything printed reached standard output.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace quolex3::closed_loop {

inline int fail(const std::string& message) {
    std::fflush(stdout);
    std::fprintf(stderr, "closed_loop: %s\n", message.c_str());
    return 1;
}

inline int finish() {
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "closed_loop: cannot write standard output: %s\n",
                     std::strerror(errno));
        return 1;
    }
    return 0;
}

}  // namespace quolex3::closed_loop
