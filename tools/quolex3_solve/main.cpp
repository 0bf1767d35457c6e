// quolex3_solve: one solve from a JSON document.
//   quolex3_solve [FILE]     (no FILE or "-": standard input)
// Prints {"exitflag", "info", "output"} as JSON on standard output.
// Exit status: 0 when the document was valid and solved (whatever the exit
// flag), 1 for an invalid document, 2 when the input cannot be read.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

#include <CLI/CLI.hpp>

#include "params_json.h"

namespace {

constexpr std::size_t max_document = 16u << 20;  // far above the ~10 kB of a real PARAMS

bool read_all(std::istream& in, std::string& text) {
    std::ostringstream s;
    char buf[65536];
    std::size_t total = 0;
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
        total += static_cast<std::size_t>(in.gcount());
        if (total > max_document) return false;
        s.write(buf, in.gcount());
    }
    text = s.str();
    return !in.bad();
}

// Records in static storage, as a host keeps them.
solver_QUOLEX3_params params;
solver_QUOLEX3_output output;
solver_QUOLEX3_info info;

}  // namespace

int main(int argc, char** argv) {
    std::string file = "-";
    int indent = 2;
    CLI::App app{"Solves one PARAMS document (x0[170], xinit[6], all_parameters[50], optional "
                 "solver_timeout) and prints the exit flag, the info record and the solution "
                 "x01 ... x10 as JSON. Non-finite values are printed as null."};
    app.add_option("file", file, "JSON file; - or none for standard input");
    app.add_option("--indent", indent, "indentation of the output; -1 for one line")
        ->check(CLI::Range(-1, 16))
        ->capture_default_str();
    CLI11_PARSE(app, argc, argv);

    std::string text;
    bool read_ok;
    if (file == "-") {
        read_ok = read_all(std::cin, text);
    } else {
        std::ifstream in(file, std::ios::binary);
        if (!in) {
            std::cerr << "quolex3_solve: cannot open " << file << '\n';
            return 2;
        }
        read_ok = read_all(in, text);
    }
    if (!read_ok) {
        std::cerr << "quolex3_solve: cannot read " << (file == "-" ? "standard input" : file)
                  << " (or it is larger than " << (max_document >> 20) << " MiB)\n";
        return 2;
    }

    const auto parsed = quolex3::parse_params(text, params);
    if (!parsed.ok) {
        std::cerr << "quolex3_solve: " << parsed.error << '\n';
        return 1;
    }
    const int flag = solver_QUOLEX3_solve(&params, &output, &info, nullptr, solver_QUOLEX3_stage_eval);
    std::cout << quolex3::solve_to_json(flag, info, output).dump(indent) << '\n';
    return std::cout ? 0 : 2;
}
