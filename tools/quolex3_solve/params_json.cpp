#include "params_json.h"

#include <cmath>
#include <set>

namespace quolex3 {

namespace {

using nlohmann::json;

const char* const known_fields = "x0, xinit, all_parameters, solver_timeout";

std::string type_of(const json& j) {
    if (j.is_null()) return "null";
    if (j.is_boolean()) return "a boolean";
    if (j.is_string()) return "a string";
    if (j.is_array()) return "an array";
    if (j.is_object()) return "an object";
    return "a number";
}

bool is_known(const std::string& key) {
    return key == "x0" || key == "xinit" || key == "all_parameters" || key == "solver_timeout";
}

// Copies the array doc[name] of exactly n numbers into dst.
parse_result read_vector(const json& doc, const char* name, int n, double* dst) {
    const std::string field = name;
    const auto it = doc.find(field);
    if (it == doc.end()) return {false, field + ": missing (expected an array of " + std::to_string(n) + " numbers)"};
    if (!it->is_array())
        return {false, field + ": expected an array of " + std::to_string(n) + " numbers, got " + type_of(*it)};
    if (it->size() != static_cast<size_t>(n))
        return {false, field + ": expected " + std::to_string(n) + " numbers, got " + std::to_string(it->size())};
    for (int i = 0; i < n; ++i) {
        const json& e = (*it)[i];
        if (!e.is_number())
            return {false, field + "[" + std::to_string(i) + "]: expected a number, got " + type_of(e) +
                               (e.is_null() ? " (NaN and infinities cannot be given in JSON)" : "")};
        dst[i] = e.get<double>();
    }
    return {true, {}};
}

json array_of(const double* v, int n) {
    json a = json::array();
    for (int i = 0; i < n; ++i) a.push_back(std::isfinite(v[i]) ? json(v[i]) : json(nullptr));
    return a;
}

json number_or_null(double v) { return std::isfinite(v) ? json(v) : json(nullptr); }

}  // namespace

parse_result parse_params(const std::string& text, solver_QUOLEX3_params& params) {
    // Repeated top-level fields are caught while parsing: the document object
    // would keep only the last one.
    // The last field name seen locates a syntax error.
    std::set<std::string> seen;
    std::string repeated, current;
    const json::parser_callback_t note_keys = [&](int depth, json::parse_event_t event, json& parsed) {
        if (depth == 1 && event == json::parse_event_t::key && parsed.is_string()) {
            current = parsed.get<std::string>();
            if (!seen.insert(current).second && repeated.empty()) repeated = current;
        }
        return true;
    };
    json doc;
    try {
        doc = json::parse(text, note_keys);
    } catch (const json::exception& e) {
        const std::string where = current.empty() ? "" : " (in field " + current + ")";
        return {false, "not valid JSON" + where + ": " + e.what()};
    }
    if (!doc.is_object()) return {false, "PARAMS: expected a JSON object, got " + type_of(doc)};
    if (!repeated.empty()) return {false, repeated + ": given more than once"};
    for (const auto& [key, value] : doc.items()) {
        (void)value;
        if (!is_known(key)) return {false, key + ": unknown field (the fields are " + known_fields + ")"};
    }

    solver_QUOLEX3_params p{};
    for (auto r : {read_vector(doc, "x0", SOLVER_QUOLEX3_X0_SIZE, p.x0),
                   read_vector(doc, "xinit", SOLVER_QUOLEX3_N_STATES, p.xinit),
                   read_vector(doc, "all_parameters", SOLVER_QUOLEX3_N_PARAMETERS, p.all_parameters)}) {
        if (!r.ok) return r;
    }
    const auto t = doc.find("solver_timeout");
    if (t != doc.end()) {
        if (!t->is_number())
            return {false, "solver_timeout: expected a number, got " + type_of(*t)};
        p.solver_timeout = t->get<double>();
    }
    params = p;
    return {true, {}};
}

json solve_to_json(int exitflag, const solver_QUOLEX3_info& info, const solver_QUOLEX3_output& output) {
    json j;
    j["exitflag"] = exitflag;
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
