// SPDX-License-Identifier: BSD-2-Clause
#include "params_json.h"

#include <cmath>
#include <cstdio>

namespace quolex3 {

namespace {

using nlohmann::json;

const char* const known_fields = "x0, xinit, all_parameters, solver_timeout";

enum field_id { x0_field, xinit_field, parameters_field, timeout_field, n_fields, unknown_field };
constexpr const char* field_names[n_fields] = {"x0", "xinit", "all_parameters", "solver_timeout"};
constexpr int field_sizes[n_fields] = {SOLVER_QUOLEX3_X0_SIZE, SOLVER_QUOLEX3_N_STATES,
                                       SOLVER_QUOLEX3_N_PARAMETERS, 1};

// Value types as named in the messages; compared by address.
constexpr const char* null_type = "null";
constexpr const char* number_type = "a number";
constexpr const char* object_type = "an object";
constexpr const char* array_type = "an array";

field_id field_of(const std::string& key) {
    for (int f = 0; f < n_fields; ++f)
        if (key == field_names[f]) return static_cast<field_id>(f);
    return unknown_field;
}

// What one known field held, gathered while parsing.
struct field_record {
    int times = 0;              // how often the key appeared
    const char* type = nullptr; // type of the value; nullptr before it is seen
    double number = 0;          // the value, when it is a number
    std::size_t count = 0;      // elements, when it is an array
    std::size_t bad_index = 0;  // first element that is not a number...
    const char* bad_type = nullptr;  // ...and its type (nullptr: none)
};

// Reads the document in one pass as parser events (SAX): time linear in the
// size, memory bounded by the record (the elements of the big arrays of
// the document are never kept as a tree). The numbers go straight into
// params; what is wrong is noted and reported once the text parsed.
class params_reader : public nlohmann::json_sax<json> {
  public:
    explicit params_reader(solver_QUOLEX3_params& p) : params_(p) {}

    field_record fields[n_fields];
    const char* top_type = nullptr;  // type of the document's value
    bool unknown_seen = false;
    std::string first_unknown;       // first unknown field name (for the message)
    std::string syntax_error;        // set when parsing failed

    bool null() override { return scalar(null_type, nullptr); }
    bool boolean(bool) override { return scalar("a boolean", nullptr); }
    bool number_integer(number_integer_t v) override { return number(static_cast<double>(v)); }
    bool number_unsigned(number_unsigned_t v) override { return number(static_cast<double>(v)); }
    bool number_float(number_float_t v, const string_t&) override { return number(v); }
    bool string(string_t&) override { return scalar("a string", nullptr); }
    bool binary(binary_t&) override { return scalar("binary data", nullptr); }

    bool start_object(std::size_t) override { return open(object_type); }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(array_type); }
    bool end_array() override { return close(); }

    bool key(string_t& k) override {
        if (depth_ != 1 || top_type != object_type) return true;
        current_key_ = k;
        field_ = field_of(k);
        if (field_ == unknown_field) {
            // The empty name is a name too: shown as "".
            if (!unknown_seen) first_unknown = k.empty() ? "\"\"" : printable(k);
            unknown_seen = true;
        } else {
            ++fields[field_].times;
        }
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
        std::string where;
        if (closed_) {
            where = " (after the end of the document's object)";
        } else if (depth_ >= 1 && !current_key_.empty()) {
            where = " (in field " + printable(current_key_) + ")";
        }
        // The parser's text quotes the last token raw: escape and shorten it.
        syntax_error = "not valid JSON" + where + ": " + printable(e.what(), 300);
        return false;
    }

  private:
    bool scalar(const char* type, const double* v) {
        value(type, v);
        return true;
    }
    bool number(double v) { return scalar(number_type, &v); }
    bool open(const char* type) {
        value(type, nullptr);
        ++depth_;
        return true;
    }
    bool close() {
        --depth_;
        if (depth_ == 1) field_ = unknown_field;  // the value of the field ended
        if (depth_ == 0) closed_ = true;
        return true;
    }

    // A value at the current depth: the document, a field's value, or an
    // element of a field's array.
    void value(const char* type, const double* v) {
        if (depth_ == 0) {
            top_type = type;
            return;
        }
        if (top_type != object_type || field_ == unknown_field) return;
        field_record& f = fields[field_];
        if (f.times > 1) return;  // reported as repeated; the first value stands
        if (depth_ == 1) {
            f.type = type;
            if (v && field_ == timeout_field) f.number = *v;
        } else if (depth_ == 2 && f.type == array_type && field_ != timeout_field) {
            const std::size_t i = f.count++;
            if (!v) {
                if (!f.bad_type) f.bad_index = i, f.bad_type = type;
            } else if (i < static_cast<std::size_t>(field_sizes[field_])) {
                destination(field_)[i] = *v;
            }
        }
    }

    double* destination(field_id f) {
        switch (f) {
            case x0_field: return params_.x0;
            case xinit_field: return params_.xinit;
            default: return params_.all_parameters;
        }
    }

    solver_QUOLEX3_params& params_;
    int depth_ = 0;
    bool closed_ = false;  // the document's object has ended
    field_id field_ = unknown_field;
    std::string current_key_;
};

std::string array_error(const char* name, int n, const field_record& f) {
    const std::string field = name;
    const std::string expected = "an array of " + std::to_string(n) + " numbers";
    if (f.times == 0) return field + ": missing (expected " + expected + ")";
    if (f.type != array_type) return field + ": expected " + expected + ", got " + f.type;
    if (f.count != static_cast<std::size_t>(n))
        return field + ": expected " + std::to_string(n) + " numbers, got " + std::to_string(f.count);
    if (f.bad_type)
        return field + "[" + std::to_string(f.bad_index) + "]: expected a number, got " + f.bad_type +
               (f.bad_type == null_type ? " (NaN and infinities cannot be given in JSON)" : "");
    return {};
}

json array_of(const double* v, int n) {
    json a = json::array();
    for (int i = 0; i < n; ++i) a.push_back(std::isfinite(v[i]) ? json(v[i]) : json(nullptr));
    return a;
}

json number_or_null(double v) { return std::isfinite(v) ? json(v) : json(nullptr); }

}  // namespace

std::string printable(const std::string& text, std::size_t max_length) {
    std::string out;
    std::size_t i = 0;
    for (; i < text.size() && out.size() < max_length; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\\') {
            out += "\\\\";
        } else if (c >= 0x20 && c < 0x7f) {
            out += static_cast<char>(c);
        } else {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    if (i < text.size()) out += "... (" + std::to_string(text.size()) + " bytes)";
    return out;
}

parse_result parse_params(const std::string& text, solver_QUOLEX3_params& params) {
    // The parser takes a NUL byte for the end of the text; JSON has none.
    if (const auto nul = text.find('\0'); nul != std::string::npos)
        return {false, "not valid JSON: a NUL byte at byte " + std::to_string(nul + 1)};
    solver_QUOLEX3_params p{};
    params_reader r(p);
    if (!json::sax_parse(text, &r) || !r.syntax_error.empty())
        return {false, r.syntax_error.empty() ? "not valid JSON" : r.syntax_error};
    if (r.top_type != object_type)
        return {false, std::string("PARAMS: expected a JSON object, got ") + r.top_type};
    for (int f = 0; f < n_fields; ++f)
        if (r.fields[f].times > 1) return {false, std::string(field_names[f]) + ": given more than once"};
    if (r.unknown_seen)
        return {false, r.first_unknown + ": unknown field (the fields are " + known_fields + ")"};
    for (int f = 0; f < timeout_field; ++f) {
        auto e = array_error(field_names[f], field_sizes[f], r.fields[f]);
        if (!e.empty()) return {false, std::move(e)};
    }
    const field_record& t = r.fields[timeout_field];
    if (t.times == 1) {
        if (t.type != number_type)
            return {false, std::string("solver_timeout: expected a number, got ") + t.type};
        p.solver_timeout = t.number;
    }
    params = p;
    return {true, {}};
}

json solve_to_json(int exitflag, const solver_QUOLEX3_info& info, const solver_QUOLEX3_output& output) {
    json j;
    j["exitflag"] = exitflag;
    j["message"] = solver_QUOLEX3_exitflag_message(exitflag);
    j["info"] = {{"it", info.it},
                 {"it2opt", info.it2opt},
                 {"res_eq", number_or_null(info.res_eq)},
                 {"res_ineq", number_or_null(info.res_ineq)},
                 {"rsnorm", number_or_null(info.rsnorm)},
                 {"rcompnorm", number_or_null(info.rcompnorm)},
                 {"pobj", number_or_null(info.pobj)},
                 {"mu", number_or_null(info.mu)},
                 {"solvetime", number_or_null(info.solvetime)},
                 {"fevalstime", number_or_null(info.fevalstime)}};
    const char* names[SOLVER_QUOLEX3_N_STAGES] = {"x01", "x02", "x03", "x04", "x05",
                                                  "x06", "x07", "x08", "x09", "x10"};
    json out = json::object();
    for (int k = 0; k < SOLVER_QUOLEX3_N_STAGES; ++k)
        out[names[k]] = array_of(solver_QUOLEX3_output_stage_const(&output, k), SOLVER_QUOLEX3_STAGE_SIZE);
    j["output"] = out;
    return j;
}

json params_to_json(const solver_QUOLEX3_params& params) {
    return {{"x0", array_of(params.x0, SOLVER_QUOLEX3_X0_SIZE)},
            {"xinit", array_of(params.xinit, SOLVER_QUOLEX3_N_STATES)},
            {"all_parameters", array_of(params.all_parameters, SOLVER_QUOLEX3_N_PARAMETERS)},
            {"solver_timeout", number_or_null(params.solver_timeout)}};
}

}  // namespace quolex3
