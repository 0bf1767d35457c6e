// SPDX-License-Identifier: BSD-2-Clause
// The FMI 3.0 co-simulation entry points over the instance functions.
#include <cstring>

#include "entry.h"
#include "instance.h"

namespace quolex3::fmi {

namespace {

// Converts by number like to2, so status has to agree with the numbering of fmi3Status as well as
// that of fmi2Status.
fmi3Status to3(status s) { return static_cast<fmi3Status>(s); }

// Has internal linkage, as does its namesake for FMI 2.0, so the two definitions do not clash at
// link time.
instance* as_instance(fmi3Instance p) { return static_cast<instance*>(p); }

}  // namespace

fmi3Instance instantiate3(const model_info& m, fmi3String instanceName,
                          fmi3String instantiationToken, fmi3Boolean loggingOn,
                          fmi3Boolean eventModeUsed, fmi3InstanceEnvironment environment,
                          fmi3LogMessageCallback logMessage) {
    // These come from the same make_token calls that instantiate2 compares with the GUID, so a
    // model has one token under both FMI versions.
    static constexpr token_text controller_token = make_token(controller_model);
    static constexpr token_text vehicle_token = make_token(vehicle_model);
    const char* token =
        m.kind == model_kind::controller ? controller_token.text : vehicle_token.text;
    // Reports before an instance exists, so it calls the host's callback directly. The callback
    // may be null; the refusal then shows only in the null result.
    const auto refuse = [&](const char* why) -> fmi3Instance {
        if (logMessage) logMessage(environment, fmi3Error, "logStatusError", why);
        return nullptr;
    };
    if (!instanceName || !*instanceName)
        return refuse("fmi3InstantiateCoSimulation: no instance name");
    // A null token is caught first, as strcmp needs two valid strings; then the whole text must
    // match.
    if (!instantiationToken || std::strcmp(instantiationToken, token) != 0)
        return refuse(
            "fmi3InstantiateCoSimulation: the instantiation token is not "
            "this FMU's");
    // Refused at the start instead of ignored, because a host that asked for event mode would
    // later call fmi3EnterEventMode, which fails here.
    if (eventModeUsed)
        return refuse(
            "fmi3InstantiateCoSimulation: this FMU has no event mode "
            "(hasEventMode=false)");
    host_logger logger;
    logger.environment = environment;
    logger.log3 = logMessage;
    // fmi3Boolean is a bool, so loggingOn needs no comparison as in instantiate2. The host
    // releases the result with fmi3FreeInstance.
    instance* in = create_instance(m, 3, instanceName, logger, loggingOn);
    if (!in) return refuse("fmi3InstantiateCoSimulation: out of memory");
    return in;
}

}  // namespace quolex3::fmi

using namespace quolex3::fmi;

// Same pattern as in the FMI 2.0 entry points, but returns fmi3Error. It declares in for the rest
// of the function, so it has to come first.
#define QUOLEX3_INSTANCE(p)                                        \
    ::quolex3::fmi::instance* in = ::quolex3::fmi::as_instance(p); \
    if (!in) return fmi3Error

extern "C" {

const char* fmi3GetVersion(void) { return "3.0"; }

fmi3Status fmi3SetDebugLogging(fmi3Instance instance, fmi3Boolean loggingOn, size_t nCategories,
                               const fmi3String categories[]) {
    QUOLEX3_INSTANCE(instance);
    return to3(set_debug_logging(*in, loggingOn, nCategories, categories));
}

void fmi3FreeInstance(fmi3Instance instance) { destroy_instance(as_instance(instance)); }

// Combines the two FMI 2.0 steps, setup and entering initialization, in one call. Tolerance and
// stop time are ignored.
fmi3Status fmi3EnterInitializationMode(fmi3Instance instance, fmi3Boolean /*toleranceDefined*/,
                                       fmi3Float64 /*tolerance*/, fmi3Float64 startTime,
                                       fmi3Boolean /*stopTimeDefined*/, fmi3Float64 /*stopTime*/) {
    QUOLEX3_INSTANCE(instance);
    // Checked before setup_experiment, so a call in the wrong mode is refused before the start
    // time is handed over.
    if (in->s.m != mode::instantiated)
        return to3(
            usage_error(*in, "fmi3EnterInitializationMode", "only after instantiation or reset"));
    const status st = setup_experiment(*in, startTime);
    // Initialization is entered only if setup returned exactly ok; any other status goes back to
    // the host and the second step is skipped.
    return to3(st == status::ok ? enter_initialization(*in) : st);
}

fmi3Status fmi3ExitInitializationMode(fmi3Instance instance) {
    QUOLEX3_INSTANCE(instance);
    return to3(exit_initialization(*in));
}

// Matches the refusal of eventModeUsed in instantiate3: no instance can have been created with
// event mode.
fmi3Status fmi3EnterEventMode(fmi3Instance instance) {
    QUOLEX3_INSTANCE(instance);
    return to3(usage_error(*in, "fmi3EnterEventMode", "this FMU has no event mode"));
}

// In FMI 3.0 this call leads back from event mode to step mode; without event mode there is
// nothing to leave, so it is an error too.
fmi3Status fmi3EnterStepMode(fmi3Instance instance) {
    QUOLEX3_INSTANCE(instance);
    return to3(usage_error(*in, "fmi3EnterStepMode", "this FMU has no event mode"));
}

fmi3Status fmi3Terminate(fmi3Instance instance) {
    QUOLEX3_INSTANCE(instance);
    return to3(terminate(*in));
}

fmi3Status fmi3Reset(fmi3Instance instance) {
    QUOLEX3_INSTANCE(instance);
    return to3(reset(*in));
}

// Unlike FMI 2.0, the caller gives the number of values separately, so get_values receives both
// counts and can compare them.
fmi3Status fmi3GetFloat64(fmi3Instance instance, const fmi3ValueReference vrs[], size_t nvr,
                          fmi3Float64 values[], size_t nValues) {
    QUOLEX3_INSTANCE(instance);
    return to3(get_values(*in, "fmi3GetFloat64", var_type::real, vrs, nvr, values, nValues));
}

fmi3Status fmi3GetInt32(fmi3Instance instance, const fmi3ValueReference vrs[], size_t nvr,
                        fmi3Int32 values[], size_t nValues) {
    QUOLEX3_INSTANCE(instance);
    return to3(get_values(*in, "fmi3GetInt32", var_type::integer, vrs, nvr, values, nValues));
}

// fmi3Boolean is a bool where fmi2Boolean is an int, so the value array has a different element
// size from the one fmi2GetBoolean passes.
fmi3Status fmi3GetBoolean(fmi3Instance instance, const fmi3ValueReference vrs[], size_t nvr,
                          fmi3Boolean values[], size_t nValues) {
    QUOLEX3_INSTANCE(instance);
    return to3(get_values(*in, "fmi3GetBoolean", var_type::boolean, vrs, nvr, values, nValues));
}

fmi3Status fmi3SetFloat64(fmi3Instance instance, const fmi3ValueReference vrs[], size_t nvr,
                          const fmi3Float64 values[], size_t nValues) {
    QUOLEX3_INSTANCE(instance);
    return to3(set_values(*in, "fmi3SetFloat64", var_type::real, vrs, nvr, values, nValues));
}

fmi3Status fmi3SetInt32(fmi3Instance instance, const fmi3ValueReference vrs[], size_t nvr,
                        const fmi3Int32 values[], size_t nValues) {
    QUOLEX3_INSTANCE(instance);
    return to3(set_values(*in, "fmi3SetInt32", var_type::integer, vrs, nvr, values, nValues));
}

fmi3Status fmi3SetBoolean(fmi3Instance instance, const fmi3ValueReference vrs[], size_t nvr,
                          const fmi3Boolean values[], size_t nValues) {
    QUOLEX3_INSTANCE(instance);
    return to3(set_values(*in, "fmi3SetBoolean", var_type::boolean, vrs, nvr, values, nValues));
}

fmi3Status fmi3GetFMUState(fmi3Instance instance, fmi3FMUState* FMUState) {
    QUOLEX3_INSTANCE(instance);
    return to3(get_state(*in, FMUState));
}

fmi3Status fmi3SetFMUState(fmi3Instance instance, fmi3FMUState FMUState) {
    QUOLEX3_INSTANCE(instance);
    return to3(set_state(*in, FMUState));
}

fmi3Status fmi3FreeFMUState(fmi3Instance instance, fmi3FMUState* FMUState) {
    QUOLEX3_INSTANCE(instance);
    return to3(free_state(*in, FMUState));
}

// The state is unused, as in the FMI 2.0 version; only a null size pointer is an error.
fmi3Status fmi3SerializedFMUStateSize(fmi3Instance instance, fmi3FMUState FMUState, size_t* size) {
    QUOLEX3_INSTANCE(instance);
    if (!size) return to3(usage_error(*in, "fmi3SerializedFMUStateSize", "size is null"));
    (void)FMUState;
    *size = serialized_size();
    return fmi3OK;
}

// size is the length of the caller's buffer, which fmi3SerializedFMUStateSize tells the host how
// to choose.
fmi3Status fmi3SerializeFMUState(fmi3Instance instance, fmi3FMUState FMUState,
                                 fmi3Byte serializedState[], size_t size) {
    QUOLEX3_INSTANCE(instance);
    return to3(serialize_state(*in, FMUState, serializedState, size));
}

fmi3Status fmi3DeserializeFMUState(fmi3Instance instance, const fmi3Byte serializedState[],
                                   size_t size, fmi3FMUState* FMUState) {
    QUOLEX3_INSTANCE(instance);
    return to3(deserialize_state(*in, serializedState, size, FMUState));
}

fmi3Status fmi3DoStep(fmi3Instance instance, fmi3Float64 currentCommunicationPoint,
                      fmi3Float64 communicationStepSize,
                      fmi3Boolean /*noSetFMUStatePriorToCurrentPoint*/,
                      fmi3Boolean* eventHandlingNeeded, fmi3Boolean* terminateSimulation,
                      fmi3Boolean* earlyReturn, fmi3Float64* lastSuccessfulTime) {
    QUOLEX3_INSTANCE(instance);
    // All four outputs are checked before the step runs, so a call refused here does not advance
    // the model and can be repeated.
    if (!eventHandlingNeeded || !terminateSimulation || !earlyReturn || !lastSuccessfulTime)
        return to3(usage_error(*in, "fmi3DoStep", "null output argument"));
    // The outputs are written whatever status comes back. The time is read from the instance after
    // the step, not computed: for a step of 0.5 from 1.0 that fails, the host gets the instance's
    // own time and not an assumed 1.5.
    const status st = do_step(*in, currentCommunicationPoint, communicationStepSize);
    *eventHandlingNeeded = false;
    *terminateSimulation = false;
    *earlyReturn = false;
    *lastSuccessfulTime = in->s.time;
    // The step's status is returned last, after the outputs are filled in, so a failure still
    // reaches the host with defined flags.
    return to3(st);
}

}  // extern "C"
