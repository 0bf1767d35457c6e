// SPDX-License-Identifier: BSD-2-Clause
// A minimal FMI importer: loads the binary of an extracted FMU for this
// platform, instantiates it with the token of its modelDescription.xml and
// runs a few 20 ms samples (a controller against a fixed vehicle state, a
// vehicle under fixed inputs), with a state saved and restored on the way.
// The cross stage runs its Windows build under wine on the Windows binaries.
//   fmu_importer FOLDER   (an FMU unzipped into FOLDER; FMI 2.0 or 3.0)
// Exit status 0 when every call succeeded and the replay matched.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fmi_library.h"

namespace {

using quolex3::fmi_test::fmu_library;

// The first value of attribute name in xml ("" when there is none).
std::string attribute(const std::string& xml, const std::string& name) {
    // The leading space stops a match on the tail of a longer attribute name. With
    // fmiVersion="3.0" the search moves past the opening quote and the substring ends before the
    // next one, giving 3.0.
    const std::string key = " " + name + "=\"";
    std::size_t at = xml.find(key);
    if (at == std::string::npos) return "";
    at += key.size();
    return xml.substr(at, xml.find('"', at) - at);
}

void log3(fmi3InstanceEnvironment, fmi3Status status, fmi3String category, fmi3String message) {
    std::printf("  [%d %s] %s\n", static_cast<int>(status), category, message);
}

// The variable arguments are not read, so a message with printf placeholders is printed with them
// unexpanded.
void log2(fmi2ComponentEnvironment, fmi2String, fmi2Status status, fmi2String category,
          fmi2String message, ...) {
    std::printf("  [%d %s] %s\n", static_cast<int>(status), category, message);
}

// Value references of the model description, by name (FMI 3.0 and 2.0 alike).
unsigned vr(const std::string& xml, const std::string& name) {
    // The valueReference is searched from the matched name onwards and within 200 characters, so
    // it has to follow the name attribute in the XML. An unknown name gives 0xffffffff without a
    // report here.
    const std::size_t at = xml.find("name=\"" + name + "\"");
    if (at == std::string::npos) return 0xffffffffu;
    return static_cast<unsigned>(std::stoul(attribute(xml.substr(at, 200), "valueReference")));
}

// Hides the FMI version from main's sample loop. Both status enums are cast to int so that the two
// arms of each conditional have one type.
struct run {
    fmu_library& lib;
    int version;
    void* c = nullptr;
    bool ok = true;

    // Zero is OK in both FMI versions, so a warning (1) already counts as a failure. The flag is
    // never set back to true, and the run goes on so that later calls are reported too.
    void expect(int status, const char* what) {
        if (status != 0) {
            std::printf("  %s returned %d\n", what, status);
            ok = false;
        }
    }
    void set(unsigned r, double v) {
        expect(version == 3 ? static_cast<int>(lib.fmi3SetFloat64(c, &r, 1, &v, 1))
                            : static_cast<int>(lib.fmi2SetReal(c, &r, 1, &v)),
               "set");
    }
    double get(unsigned r) {
        // Starting from NaN makes a getter that writes nothing fail the isfinite test in main.
        double v = NAN;
        expect(version == 3 ? static_cast<int>(lib.fmi3GetFloat64(c, &r, 1, &v, 1))
                            : static_cast<int>(lib.fmi2GetReal(c, &r, 1, &v)),
               "get");
        return v;
    }
    void step(double t) {
        if (version == 3) {
            bool event, terminate, early;
            double last;
            expect(lib.fmi3DoStep(c, t, 0.02, true, &event, &terminate, &early, &last), "doStep");
        } else {
            expect(lib.fmi2DoStep(c, t, 0.02, 1), "doStep");
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fmu_importer FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    std::ifstream file(folder + "/modelDescription.xml");
    std::stringstream text;
    text << file.rdbuf();
    const std::string xml = text.str();
    // Whatever is not exactly "3.0" is handled as 2.0. An unreadable modelDescription.xml ends up
    // here as well: the identifier is then empty and loading the binary is expected to fail below.
    const int version = attribute(xml, "fmiVersion") == "3.0" ? 3 : 2;
    const std::string id = attribute(xml, "modelIdentifier");
    const std::string token = attribute(xml, version == 3 ? "instantiationToken" : "guid");
#if defined(_WIN32)
    const std::string binary =
        folder + (version == 3 ? "/binaries/x86_64-windows/" : "/binaries/win64/") + id + ".dll";
#else
    const std::string binary =
        folder + (version == 3 ? "/binaries/x86_64-linux/" : "/binaries/linux64/") + id + ".so";
#endif
    fmu_library lib(binary);
    // The name in parentheses is empty when the library did not load at all, and is the first
    // absent function otherwise.
    if (!lib.ok()) {
        std::printf("%s: cannot load %s (%s)\n", id.c_str(), binary.c_str(), lib.missing.c_str());
        return 1;
    }
    std::printf("%s, FMI %d.0, %s\n", id.c_str(), version, binary.c_str());
    run r{lib, version};
    // An FMI 2.0 instance may keep this pointer until it is freed, so the struct has to outlive
    // it; static storage ensures that.
    static fmi2CallbackFunctions callbacks{log2, nullptr, nullptr, nullptr, nullptr};
    r.c = version == 3
              ? lib.fmi3InstantiateCoSimulation("importer", token.c_str(), "", false, false, false,
                                                false, nullptr, 0, nullptr, log3, nullptr)
              : lib.fmi2Instantiate("importer", fmi2CoSimulation, token.c_str(), "", &callbacks,
                                    false, false);
    if (!r.c) {
        std::printf("  instantiation failed\n");
        return 1;
    }
    if (version == 3) {
        r.expect(lib.fmi3EnterInitializationMode(r.c, false, 0, 0, false, 0),
                 "enterInitializationMode");
        r.expect(lib.fmi3ExitInitializationMode(r.c), "exitInitializationMode");
    } else {
        // FMI 2.0 wants the experiment set up before initialisation mode, whereas FMI 3.0 passes
        // the start time to fmi3EnterInitializationMode itself.
        r.expect(lib.fmi2SetupExperiment(r.c, 0, 0, 0, 0, 0), "setupExperiment");
        r.expect(lib.fmi2EnterInitializationMode(r.c), "enterInitializationMode");
        r.expect(lib.fmi2ExitInitializationMode(r.c), "exitInitializationMode");
    }
    const bool controller = id == "Quolex3Controller";
    const unsigned in = vr(xml, controller ? "steering_request" : "steering");
    const unsigned out = vr(xml, controller ? "steering" : "yaw_rate");
    std::vector<double> first, again;
    void* saved = nullptr;
    // Pass 0 runs samples 0 to 9 and then restores the state saved before sample 5. Pass 1 skips
    // to sample 5 and repeats 5 to 9, so first ends with 10 values and again with 5.
    for (int pass = 0; pass < 2; ++pass) {
        for (int k = 0; k < 10; ++k) {
            // The state is taken before the input of sample 5 is set, at t = 0.1 s, which is the
            // time the replay starts from.
            if (k == 5 && pass == 0)
                r.expect(version == 3 ? static_cast<int>(lib.fmi3GetFMUState(r.c, &saved))
                                      : static_cast<int>(lib.fmi2GetFMUstate(r.c, &saved)),
                         "getFMUState");
            if (pass == 1 && k < 5) continue;
            // The input depends on k alone, so both passes apply the same values; for k = 5 it is
            // 0.04 sin(2.5), about 0.024.
            r.set(in, 0.04 * std::sin(0.5 * k));
            r.step(k * 0.02);
            const double y = r.get(out);
            (pass == 0 ? first : again).push_back(y);
            if (pass == 0)
                std::printf("  t = %.2f s: %s = %.17g\n", (k + 1) * 0.02,
                            controller ? "steering" : "yaw_rate", y);
            if (!std::isfinite(y)) r.ok = false;
        }
        if (pass == 0)
            r.expect(version == 3 ? static_cast<int>(lib.fmi3SetFMUState(r.c, saved))
                                  : static_cast<int>(lib.fmi2SetFMUstate(r.c, saved)),
                     "setFMUState");
    }
    // The size is tested first so that memcmp stays inside both vectors; the offset 5 skips the
    // samples before the save. Comparing bytes would accept two equal NaNs, which is why
    // finiteness is checked in the loop.
    const bool replayed =
        again.size() == 5 && std::memcmp(again.data(), first.data() + 5, 5 * sizeof(double)) == 0;
    std::printf("  restored state replays the last 5 samples bit for bit: %s\n",
                replayed ? "yes" : "NO");
    // The address of saved is passed, as both FMI versions require, and the state is released
    // while its instance still exists.
    r.expect(version == 3 ? static_cast<int>(lib.fmi3FreeFMUState(r.c, &saved))
                          : static_cast<int>(lib.fmi2FreeFMUstate(r.c, &saved)),
             "freeFMUState");
    r.expect(version == 3 ? static_cast<int>(lib.fmi3Terminate(r.c))
                          : static_cast<int>(lib.fmi2Terminate(r.c)),
             "terminate");
    // The free functions return no status, so they do not go through expect.
    if (version == 3)
        lib.fmi3FreeInstance(r.c);
    else
        lib.fmi2FreeInstance(r.c);
    return r.ok && replayed ? 0 : 1;
}
