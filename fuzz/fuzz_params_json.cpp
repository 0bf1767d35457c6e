// SPDX-License-Identifier: BSD-2-Clause
// The PARAMS document reader of quolex3_solve on arbitrary text. A refused
// document leaves the record untouched and gives one short line of
// printable text; an accepted one is valid JSON to a tree parser too, and
// its record written back as a document reads back bit for bit.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include <nlohmann/json.hpp>

#include "fuzz/fuzz_support.h"
#include "params_json.h"

using namespace quolex3_fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    solver_QUOLEX3_params p;
    std::memset(&p, 0xA5, sizeof p);
    const solver_QUOLEX3_params before = p;
    const auto r = quolex3::parse_params(text, p);
    if (!r.ok) {
        check(!r.error.empty(), "a refusal without a reason");
        check(std::memcmp(&p, &before, sizeof p) == 0, "a refused document changed the record");
        check(r.error.size() < 1024, "an error message longer than 1 kB");
        for (const char c : r.error) check(c >= 0x20 && c < 0x7f, "a raw control or non-ASCII byte in a message");
        return 0;
    }
    check(r.error.empty(), "an accepted document with an error");
    check(nlohmann::json::accept(text), "accepted text that is not JSON");
    solver_QUOLEX3_params q;
    std::memset(&q, 0x5A, sizeof q);
    check(quolex3::parse_params(quolex3::params_to_json(p).dump(), q).ok, "the written record refused");
    check(std::memcmp(&p, &q, sizeof p) == 0, "the record changed on the way through a document");
    return 0;
}
