// SPDX-License-Identifier: BSD-2-Clause
// PARAMS and the solve's records as JSON documents.
//
// Input: one object with the fields x0 (170 numbers), xinit (6),
// all_parameters (50) and, optionally, solver_timeout (a number; 0 when
// absent). JSON has no NaN or infinity: null, and numbers that overflow a
// double, are rejected like any other non-number. Unknown and repeated fields
// are rejected, so a misspelt field is never silently ignored.
#pragma once

#include <string>

#include <nlohmann/json.hpp>
#include <solver_QUOLEX3.h>

namespace quolex3 {

struct parse_result {
    bool ok;
    std::string error;  // names the field (and the element) at fault
};

// Parses the text of one document into params (left as it was on an
// error). Time linear in the length of the text; the error of a document
// that is not JSON locates it (the field, or after the object).
parse_result parse_params(const std::string& text, solver_QUOLEX3_params& params);

// text for a message: printable ASCII kept, a backslash doubled, any other
// byte as \xNN, and cut after max_length characters with the full length said.
std::string printable(const std::string& text, std::size_t max_length = 64);

// {"exitflag", "info": {...10 fields}, "output": {"x01" ... "x10"}}. Non-finite
// values are written as null.
nlohmann::json solve_to_json(int exitflag, const solver_QUOLEX3_info& info,
                             const solver_QUOLEX3_output& output);

// The params as a document that parse_params reads back bit for bit.
nlohmann::json params_to_json(const solver_QUOLEX3_params& params);

}  // namespace quolex3
