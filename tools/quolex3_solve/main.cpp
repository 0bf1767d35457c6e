// SPDX-License-Identifier: BSD-2-Clause
// quolex3_solve: one solve from a JSON document.
//   quolex3_solve [--indent N] [FILE]     (no FILE or "-": standard input)
// Prints {"exitflag", "message", "info", "output"} as JSON on standard output.
#include <csignal>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <CLI/CLI.hpp>

#include "params_json.h"

namespace {

constexpr std::size_t max_document = 16u << 20;  // far above the ~10 kB of a real PARAMS

// The exit statuses; the help text and the README give the same table.
enum exit_status {
    solved = 0,         // the document was valid and solved, whatever the solver's exit flag
    refused = 1,        // not JSON, not a valid PARAMS document, or larger than the limit
    io_failed = 2,      // the input cannot be opened or read, or the output cannot be written
    usage_error = 3,    // a bad command line
};

const char* const status_table =
    "Exit status:\n"
    "  0  the document was valid and was solved (the solver's exit flag is in the output)\n"
    "  1  the document was refused: not JSON, not a valid PARAMS document, or larger\n"
    "     than 16 MiB; the reason is on standard error, nothing on standard output\n"
    "  2  the input cannot be opened or read (a missing file, a directory, a closed\n"
    "     standard input) or the output cannot be written (a full disk, a closed\n"
    "     standard output, a broken pipe)\n"
    "  3  a bad command line (an unknown option, a bad --indent, two files)";

int fail(exit_status status, const std::string& message) {
    std::fprintf(stderr, "quolex3_solve: %s\n", message.c_str());
    return status;
}

// Reads all of f into text; on failure prints why and returns the status.
int read_all(std::FILE* f, const std::string& name, std::string& text) {
    char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        if (text.size() + n > max_document)
            return fail(refused, name + " is larger than 16 MiB, the limit of a document");
        text.append(buf, n);
    }
    if (std::ferror(f)) return fail(io_failed, "cannot read " + name + ": " + std::strerror(errno));
    return solved;
}

// Writes text to standard output and makes sure it got there.
bool write_stdout(const std::string& text) {
    errno = 0;
    const bool ok = std::fwrite(text.data(), 1, text.size(), stdout) == text.size() &&
                    std::fflush(stdout) == 0;
    const int e = errno;
    if (ok && std::fclose(stdout) == 0) return true;
    std::fprintf(stderr, "quolex3_solve: cannot write standard output: %s\n",
                 std::strerror(ok ? errno : e));
    return false;
}

// Records in static storage, as a host keeps them.
solver_QUOLEX3_params params;
solver_QUOLEX3_output output;
solver_QUOLEX3_info info;

}  // namespace

int main(int argc, char** argv) {
    // A closed pipe is an output error like any other, not a silent death by signal.
    std::signal(SIGPIPE, SIG_IGN);

    std::string file = "-";
    int indent = 2;
    CLI::App app{"Solves one PARAMS document (x0[170], xinit[6], all_parameters[50], optional "
                 "solver_timeout; at most 16 MiB) and prints the exit flag with its message, the "
                 "info record and the solution x01 ... x10 as JSON. Non-finite values are printed as null."};
    app.add_option("file", file, "JSON file; - or none for standard input");
    app.add_option("--indent", indent, "indentation of the output; -1 for one line")
        ->check(CLI::Range(-1, 16))
        ->capture_default_str();
    app.footer(status_table);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int code = app.exit(e);  // prints the help, or the error and a hint
        if (code != 0) return usage_error;
        std::fflush(stdout);
        return std::ferror(stdout) ? fail(io_failed, "cannot write standard output") : solved;
    }

    const bool from_stdin = file == "-";
    const std::string name = from_stdin ? "standard input" : quolex3::printable(file, 256);
    std::FILE* in = from_stdin ? stdin : std::fopen(file.c_str(), "rb");
    if (!in) return fail(io_failed, "cannot open " + name + ": " + std::strerror(errno));
    std::string text;
    const int read_status = read_all(in, name, text);
    if (!from_stdin) std::fclose(in);
    if (read_status != solved) return read_status;

    const auto parsed = quolex3::parse_params(text, params);
    if (!parsed.ok) return fail(refused, parsed.error);
    const int flag = solver_QUOLEX3_solve(&params, &output, &info, nullptr, solver_QUOLEX3_stage_eval);
    return write_stdout(quolex3::solve_to_json(flag, info, output).dump(indent) + "\n") ? solved
                                                                                       : io_failed;
}
