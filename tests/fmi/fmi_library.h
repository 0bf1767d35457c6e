// SPDX-License-Identifier: BSD-2-Clause
// An FMU's shared library loaded as an importer loads it (dlopen, or
// LoadLibrary on Windows), its FMI 3.0 and 2.0 functions looked up by name.
#pragma once

#include <string>

#include "fmi_api.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace quolex3::fmi_test {

// The list is expanded twice in fmu_library, once to declare a pointer member per name and once to
// look that name up. A name added here therefore gets both, and ok() then demands it of the
// library under test, whichever FMI version the caller uses.
#define QUOLEX3_FMI3_FUNCTIONS(X)                                                                 \
    X(fmi3InstantiateCoSimulation)                                                                \
    X(fmi3FreeInstance)                                                                           \
    X(fmi3EnterInitializationMode) X(fmi3ExitInitializationMode) X(fmi3Terminate) X(fmi3Reset)    \
        X(fmi3GetFloat64) X(fmi3GetInt32) X(fmi3GetBoolean) X(fmi3SetFloat64) X(fmi3SetInt32)     \
            X(fmi3SetBoolean) X(fmi3GetFMUState) X(fmi3SetFMUState) X(fmi3FreeFMUState)           \
                X(fmi3SerializedFMUStateSize) X(fmi3SerializeFMUState) X(fmi3DeserializeFMUState) \
                    X(fmi3DoStep) X(fmi3SetDebugLogging) X(fmi3GetVersion) X(fmi3EnterEventMode)  \
                        X(fmi3GetClock) X(fmi3InstantiateModelExchange)

#define QUOLEX3_FMI2_FUNCTIONS(X)                                                          \
    X(fmi2Instantiate)                                                                     \
    X(fmi2FreeInstance)                                                                    \
    X(fmi2SetupExperiment) X(fmi2EnterInitializationMode) X(fmi2ExitInitializationMode)    \
        X(fmi2Terminate) X(fmi2Reset) X(fmi2GetReal) X(fmi2GetInteger) X(fmi2GetBoolean)   \
            X(fmi2SetReal) X(fmi2SetBoolean) X(fmi2GetFMUstate) X(fmi2SetFMUstate)         \
                X(fmi2FreeFMUstate) X(fmi2SerializedFMUstateSize) X(fmi2SerializeFMUstate) \
                    X(fmi2DeSerializeFMUstate) X(fmi2DoStep) X(fmi2GetVersion)             \
                        X(fmi2GetTypesPlatform)

struct fmu_library {
// decltype does not evaluate its operand, so the pointer gets the exact type of the declared
// function without this program having to link against it.
#define QUOLEX3_POINTER(name) decltype(&::name) name = nullptr;
    QUOLEX3_FMI3_FUNCTIONS(QUOLEX3_POINTER)
    QUOLEX3_FMI2_FUNCTIONS(QUOLEX3_POINTER)
#undef QUOLEX3_POINTER
    void* handle = nullptr;
    // It also stays empty when the library itself did not load, which is why ok() tests handle as
    // well.
    std::string missing;  // the first function not found

    explicit fmu_library(const std::string& path) {
#if defined(_WIN32)
        handle = reinterpret_cast<void*>(LoadLibraryA(path.c_str()));
#else
        // RTLD_NOW resolves undefined symbols here, so an unmet dependency gives a null handle
        // instead of a failure in a later call. RTLD_LOCAL keeps the equal fmi names of two loaded
        // FMUs apart.
        handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
#endif
        if (!handle) return;
// The lookup goes on after a miss, so the remaining pointers are still filled while missing keeps
// the first name.
#define QUOLEX3_LOOKUP(name)                                \
    name = reinterpret_cast<decltype(name)>(symbol(#name)); \
    if (!name && missing.empty()) missing = #name;
        QUOLEX3_FMI3_FUNCTIONS(QUOLEX3_LOOKUP)
        QUOLEX3_FMI2_FUNCTIONS(QUOLEX3_LOOKUP)
#undef QUOLEX3_LOOKUP
    }
    // A copy would release the same handle a second time in its destructor.
    fmu_library(const fmu_library&) = delete;
    fmu_library& operator=(const fmu_library&) = delete;
    // The function pointers dangle once the library is unloaded, so FMU instances have to be freed
    // before this object ends.
    ~fmu_library() {
        if (!handle) return;
#if defined(_WIN32)
        FreeLibrary(reinterpret_cast<HMODULE>(handle));
#else
        dlclose(handle);
#endif
    }
    bool ok() const { return handle && missing.empty(); }

private:
    void* symbol(const char* name) {
#if defined(_WIN32)
        return reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(handle), name));
#else
        return dlsym(handle, name);
#endif
    }
};

}  // namespace quolex3::fmi_test
