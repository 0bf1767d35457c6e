// SPDX-License-Identifier: BSD-2-Clause
#include "model_description.h"

#include <cstdio>
#include <cstring>

#include "instance.h"

namespace quolex3::fmi {

namespace {

// Builds the XML texts as strings from a model's variable table and holds no state between calls.
// The two model description writers share the opening tag and the block of units, log categories
// and default experiment; each then walks the table in order and adds its version's own elements.
// Small helpers turn a variable into attributes, each with its own leading space, so that an
// attribute that does not apply is just an empty string. The opening tag is left unclosed by the
// shared part, and each writer ends the document itself.
struct unit_info {
    const char* name;
    const char* base;  // BaseUnit exponents
};
// A unit used by a real variable has to be listed here too, because type_attributes writes the
// name without looking it up. The second text goes into the BaseUnit tag unchanged, quotes
// included: N.m is kg m^2 s^-2, hence the exponents 1, 2 and -2.
constexpr unit_info units[] = {
    {"rad", "rad=\"1\""},
    {"rad/s", "s=\"-1\" rad=\"1\""},
    {"m/s", "m=\"1\" s=\"-1\""},
    {"s", "s=\"1\""},
    {"m", "m=\"1\""},
    {"N.m", "kg=\"1\" m=\"2\" s=\"-2\""},
};

// Seventeen significant digits bring back the same double when the text is read: 0.1 becomes
// 0.10000000000000001, while 0.02 stays 0.02. The longest result, with sign, point and exponent,
// fits in the buffer. Infinity has to be filtered out before the call.
std::string number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

// Looks at each source character once, so the ampersand of an inserted entity is not escaped
// again. Apostrophes can stay because the attributes are in double quotes. Names, units and
// identifiers are written without this step and must not contain these characters.
std::string escaped(const char* s) {
    std::string out;
    for (; *s; ++s) {
        switch (*s) {
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '&': out += "&amp;"; break;
            case '"': out += "&quot;"; break;
            default: out += *s;
        }
    }
    return out;
}

const char* causality_name(causality c) {
    switch (c) {
        case causality::independent: return "independent";
        case causality::parameter: return "parameter";
        case causality::input: return "input";
        case causality::output: return "output";
    }
    // Reached only by a value outside the enumerators; with no default case, a compiler can warn
    // when a new one is not handled.
    return "?";
}

const char* variability_name(variability v) {
    switch (v) {
        case variability::fixed: return "fixed";
        case variability::tunable: return "tunable";
        case variability::discrete: return "discrete";
        case variability::continuous: return "continuous";
    }
    return "?";
}

// The table keeps every number as a double, so the type decides the spelling: a start of 1 gives
// true for a boolean and 1 for an integer. The integer cast needs a finite value, which is why
// bounds pass through bounded first.
std::string value_text(const variable& v, double x) {
    if (v.type == var_type::boolean) return x != 0 ? "true" : "false";
    if (v.type == var_type::integer) return std::to_string(static_cast<long>(x));
    return number(x);
}

// Goes together with initial_attribute: an output marked exact must carry a start value and a
// calculated one must not. The zeros in the table for time and for the calculated outputs
// therefore never reach the XML.
bool has_start(const variable& v) { return v.cause != causality::independent && !v.calculated(); }

// A file to compile: C++ or C (by its extension, in the one file set that
// importers read).
bool compiled(const std::string& s) {
    const auto ends = [&](const char* e) {
        const std::size_t n = std::strlen(e);
        // The strict comparison of lengths turns down a name that is nothing but the extension.
        return s.size() > n && s.compare(s.size() - n, n, e) == 0;
    };
    return ends(".cpp") || ends(".c");
}

bool bounded(double x) { return x != unbounded && x != -unbounded; }

// min, max and unit for the types that have them.
std::string type_attributes(const variable& v) {
    // The slip_bound parameter gives unit="rad" min="0.001" max="1.5". A boolean gets no bounds
    // even though its table row says 0 to 1, and an infinite bound is left out on its own side
    // only.
    std::string a;
    if (v.type == var_type::real && *v.unit) a += " unit=\"" + std::string(v.unit) + "\"";
    if (v.type != var_type::boolean) {
        if (bounded(v.min)) a += " min=\"" + value_text(v, v.min) + "\"";
        if (bounded(v.max)) a += " max=\"" + value_text(v, v.max) + "\"";
    }
    return a;
}

std::string start_attribute(const variable& v) {
    if (!has_start(v)) return "";
    std::string s = value_text(v, v.start);
    // An array repeats its single start value once per element, separated by spaces: the 10 x 6
    // predicted_states gets sixty zeros.
    for (int e = 1; e < v.size(); ++e) s += " " + value_text(v, v.start);
    return " start=\"" + s + "\"";
}

std::string initial_attribute(const variable& v) {
    if (v.cause != causality::output) return "";
    return v.calculated() ? " initial=\"calculated\"" : " initial=\"exact\"";
}

// Any version other than 3 gets the 2.0 form. The token comes from the same table in both forms,
// so only the name of its attribute differs.
std::string header(const model_info& m, int version) {
    const token_text token = make_token(m);
    std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    x += "<fmiModelDescription\n  fmiVersion=\"" + std::string(version == 3 ? "3.0" : "2.0") +
         "\"\n";
    x += "  modelName=\"" + std::string(m.identifier) + "\"\n";
    x += std::string(version == 3 ? "  instantiationToken=\"" : "  guid=\"") + token.text + "\"\n";
    x += "  description=\"" + escaped(m.description) + "\"\n";
    x += "  version=\"1.0.0\"\n  generationTool=\"quolex3 fmi_describe\"\n";
    x += "  copyright=\"BSD-2-Clause\"\n  license=\"BSD-2-Clause\"\n";
    x += "  variableNamingConvention=\"flat\"";
    if (version == 2) x += "\n  numberOfEventIndicators=\"0\"";
    x += ">\n";
    return x;
}

// The order of these elements is fixed by both schemas, and they must come before ModelVariables.
std::string shared_elements(const model_info& m) {
    std::string x = "  <UnitDefinitions>\n";
    for (const auto& u : units)
        x += "    <Unit name=\"" + std::string(u.name) + "\"><BaseUnit " + u.base + "/></Unit>\n";
    x += "  </UnitDefinitions>\n  <LogCategories>\n";
    for (const auto& c : categories)
        x += "    <Category name=\"" + std::string(c.name) + "\" description=\"" +
             escaped(c.description) + "\"/>\n";
    x += "  </LogCategories>\n";
    x += "  <DefaultExperiment startTime=\"0\" stopTime=\"" + number(m.stop_time) +
         "\" stepSize=\"" + number(m.step) + "\"/>\n";
    return x;
}

std::string fmi3(const model_info& m) {
    std::string x = header(m, 3);
    x += "  <CoSimulation\n    modelIdentifier=\"" + std::string(m.identifier) + "\"\n";
    x += "    canHandleVariableCommunicationStepSize=\"true\"\n";
    // For the vehicle this is 0.002, its RK4 step, and not the 0.02 of the default communication
    // step written in DefaultExperiment.
    x += "    fixedInternalStepSize=\"" + number(m.fixed_step) + "\"\n";
    x += "    canGetAndSetFMUState=\"true\"\n    canSerializeFMUState=\"true\"\n";
    x += "    canBeInstantiatedOnlyOncePerProcess=\"false\"\n";
    x += "    hasEventMode=\"false\"\n    providesIntermediateUpdate=\"false\"\n";
    x += "    canReturnEarlyAfterIntermediateUpdate=\"false\"/>\n";
    x += shared_elements(m);
    x += "  <ModelVariables>\n";
    // Indexed by the numeric value of var_type, so the order must be that of the enumerators. The
    // 2.0 writer has a table of its own under the same rule.
    static const char* names[] = {"Float64", "Int32", "Boolean"};
    for (int i = 0; i < m.count; ++i) {
        const variable& v = m.variables[i];
        const char* element = names[static_cast<int>(v.type)];
        x += "    <" + std::string(element) + " name=\"" + v.name + "\" valueReference=\"" +
             std::to_string(v.vr) + "\" description=\"" + escaped(v.description) +
             "\" causality=\"" + causality_name(v.cause) + "\" variability=\"" +
             variability_name(v.vary) + "\"" + initial_attribute(v) + type_attributes(v) +
             start_attribute(v);
        // Dimensions are child elements, so an array needs a separate end tag while a scalar
        // closes itself. Rows come first: 10, then 6 for predicted_states.
        if (v.is_array()) {
            x += ">\n      <Dimension start=\"" + std::to_string(v.rows) +
                 "\"/>\n      <Dimension start=\"" + std::to_string(v.cols) + "\"/>\n    </" +
                 element + ">\n";
        } else {
            x += "/>\n";
        }
    }
    x += "  </ModelVariables>\n  <ModelStructure>\n";
    // No output depends on an input at the same communication point: they
    // change only in a step.
    for (int i = 0; i < m.count; ++i)
        if (m.variables[i].cause == causality::output)
            x += "    <Output valueReference=\"" + std::to_string(m.variables[i].vr) +
                 "\" dependencies=\"\"/>\n";
    // Only continuous outputs qualify: the vehicle has eight of them, the controller none.
    for (int i = 0; i < m.count; ++i)
        if (m.variables[i].calculated())
            x += "    <InitialUnknown valueReference=\"" + std::to_string(m.variables[i].vr) +
                 "\"/>\n";
    x += "  </ModelStructure>\n</fmiModelDescription>\n";
    return x;
}

std::string fmi2(const model_info& m, const std::vector<std::string>& sources) {
    std::string x = header(m, 2);
    x += "  <CoSimulation\n    modelIdentifier=\"" + std::string(m.identifier) + "\"\n";
    x += "    canHandleVariableCommunicationStepSize=\"true\"\n";
    x += "    canGetAndSetFMUstate=\"true\"\n    canSerializeFMUstate=\"true\"\n";
    x += "    canNotUseMemoryManagementFunctions=\"true\"\n";
    x += "    canBeInstantiatedOnlyOncePerProcess=\"false\">\n";
    x += "    <SourceFiles>\n";
    for (const auto& s : sources)
        if (compiled(s)) x += "      <File name=\"" + s + "\"/>\n";
    x += "    </SourceFiles>\n  </CoSimulation>\n";
    x += shared_elements(m);
    x += "  <ModelVariables>\n";
    static const char* names[] = {"Real", "Integer", "Boolean"};
    // FMI 2.0 refers to variables by position, not by value reference, and arrays and time are
    // left out, so positions drift from table indices. In the controller last_sample_time is at
    // table index 26 but position 25. A 0 marks a variable that was left out, which the loops
    // below use as their test.
    std::vector<int> index(m.count,
                           0);  // 1-based position among the FMI 2.0 variables
    int n = 0;
    for (int i = 0; i < m.count; ++i) {
        const variable& v = m.variables[i];
        if (v.is_array() || v.cause == causality::independent) continue;
        index[i] = ++n;
        x += "    <!-- " + std::to_string(n) + " -->\n";
        x += "    <ScalarVariable name=\"" + std::string(v.name) + "\" valueReference=\"" +
             std::to_string(v.vr) + "\" description=\"" + escaped(v.description) +
             "\" causality=\"" + causality_name(v.cause) + "\" variability=\"" +
             variability_name(v.vary) + "\"" + initial_attribute(v) + ">\n";
        x += "      <" + std::string(names[static_cast<int>(v.type)]) + type_attributes(v) +
             start_attribute(v) + "/>\n    </ScalarVariable>\n";
    }
    x += "  </ModelVariables>\n  <ModelStructure>\n    <Outputs>\n";
    for (int i = 0; i < m.count; ++i)
        if (index[i] && m.variables[i].cause == causality::output)
            x += "      <Unknown index=\"" + std::to_string(index[i]) + "\" dependencies=\"\"/>\n";
    x += "    </Outputs>\n";
    // The schema wants at least one Unknown inside InitialUnknowns, so the whole element is
    // dropped when there is none, as for the controller. The vehicle lists positions 13 to 20.
    bool any = false;
    for (int i = 0; i < m.count; ++i) any = any || (index[i] && m.variables[i].calculated());
    if (any) {
        x += "    <InitialUnknowns>\n";
        for (int i = 0; i < m.count; ++i)
            if (index[i] && m.variables[i].calculated())
                x += "      <Unknown index=\"" + std::to_string(index[i]) + "\"/>\n";
        x += "    </InitialUnknowns>\n";
    }
    x += "  </ModelStructure>\n</fmiModelDescription>\n";
    return x;
}

}  // namespace

// The source list matters only for FMI 2.0; for 3.0 the same list goes to build_description
// instead.
std::string model_description(const model_info& m, int version,
                              const std::vector<std::string>& sources) {
    return version == 3 ? fmi3(m) : fmi2(m, sources);
}

std::string build_description(const model_info& m, const std::vector<std::string>& sources) {
    std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    x += "<fmiBuildDescription fmiVersion=\"3.0\">\n";
    x += "  <BuildConfiguration modelIdentifier=\"" + std::string(m.identifier) +
         "\" description=\"Strict IEEE arithmetic: no fast-math, no contraction "
         "of a * b + c\">\n";
    x += "    <SourceFileSet language=\"C++17\" "
         "compilerOptions=\"-ffp-contract=off\">\n";
    // Headers in the list are skipped here; they are found through the include directories below,
    // which are relative to the sources folder.
    for (const auto& s : sources)
        if (compiled(s)) x += "      <SourceFile name=\"" + s + "\"/>\n";
    x += "      <IncludeDirectory name=\".\"/>\n      <IncludeDirectory "
         "name=\"closed_loop\"/>\n";
    x += "      <IncludeDirectory name=\"interface/fmi\"/>\n";
    x += "    </SourceFileSet>\n  </BuildConfiguration>\n</fmiBuildDescription>\n";
    return x;
}

}  // namespace quolex3::fmi
