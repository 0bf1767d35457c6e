// SPDX-License-Identifier: BSD-2-Clause
// Runs a program through the shell with standard input from a file and
// captures its status and both output streams; the files go to a private
// directory of this test process.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace quolex3_test {

struct process_result {
    bool signalled;  // ended by a signal (a crash)
    int status;      // exit status when not signalled
    std::string out, err;
};

inline std::string slurp(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// A directory of this process alone, made with mkdtemp (mode 0700, a fresh
// name, so nothing in it can be planted by another user) under the test
// temporary folder, and removed at exit. A fixed path under /tmp would be
// shared with every other user and run.
inline const std::filesystem::path& private_dir() {
    struct owned_dir {
        std::filesystem::path path;
        owned_dir() {
            const char* base = std::getenv("TEST_TMPDIR");
            std::string name = std::string(base && *base ? base : "/tmp") + "/quolex3_test.XXXXXX";
            if (!::mkdtemp(name.data())) {
                std::perror(("mkdtemp " + name).c_str());
                std::abort();
            }
            path = name;
        }
        ~owned_dir() {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
    };
    static const owned_dir dir;
    return dir.path;
}

inline std::string quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// command: program and arguments, already quoted; input: standard input text.
inline process_result run_process(const std::string& command, const std::string& input,
                                  const std::filesystem::path& scratch) {
    std::filesystem::create_directories(scratch);
    const auto in = scratch / "stdin", out = scratch / "stdout", err = scratch / "stderr";
    std::ofstream(in, std::ios::binary) << input;
    const std::string cmd = command + " <" + quote(in.string()) + " >" + quote(out.string()) +
                            " 2>" + quote(err.string());
    const int raw = std::system(cmd.c_str());
    process_result r{};
    // The shell reports a child killed by signal n as status 128 + n.
    const int code = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.signalled = !WIFEXITED(raw) || code > 128;
    r.status = code;
    r.out = slurp(out);
    r.err = slurp(err);
    return r;
}

}  // namespace quolex3_test
