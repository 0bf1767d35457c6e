// SPDX-License-Identifier: BSD-2-Clause
// The FMI 2.0 co-simulation entry points over the instance functions.
#include <cstring>

#include "entry.h"
#include "instance.h"

namespace quolex3::fmi {

namespace {

// Converts by number, with no mapping table. The enumerators of status must therefore keep the
// numbering of fmi2Status (fmi2OK is 0, fmi2Error is 3), or the entry points below would report
// the wrong result.
fmi2Status to2(status s) { return static_cast<fmi2Status>(s); }

// Undoes the conversion to void* made when instantiate2 returns its instance. Nothing checks the
// type, so the handle must come from there; null stays null, which QUOLEX3_INSTANCE relies on.
instance* as_instance(fmi2Component p) { return static_cast<instance*>(p); }

}  // namespace

fmi2Component instantiate2(const model_info& m, fmi2String instanceName, fmi2Type fmuType,
                           fmi2String fmuGUID, const fmi2CallbackFunctions* functions,
                           fmi2Boolean loggingOn) {
    // Both tokens are built at compile time and have static storage, so the pointer chosen below
    // stays valid and a call builds nothing.
    static constexpr token_text controller_token = make_token(controller_model);
    static constexpr token_text vehicle_token = make_token(vehicle_model);
    // Any kind other than controller gets the vehicle token, so a third model kind would need its
    // own branch here.
    const char* token =
        m.kind == model_kind::controller ? controller_token.text : vehicle_token.text;
    // Without the callback structure there is no logger to report through, so this refusal is the
    // one that stays silent.
    if (!functions) return nullptr;
    // No instance exists yet, so the message goes straight to the host's callback instead of
    // through usage_error. A null name is passed as "" because the callback expects a C string,
    // and the null result lets each check return in one statement.
    const auto refuse = [&](const char* why) -> fmi2Component {
        if (functions->logger)
            functions->logger(functions->componentEnvironment, instanceName ? instanceName : "",
                              fmi2Error, "logStatusError", why);
        return nullptr;
    };
    // An empty name is refused like a null one; the null test must come first because the second
    // test reads the first character.
    if (!instanceName || !*instanceName) return refuse("fmi2Instantiate: no instance name");
    if (fmuType != fmi2CoSimulation)
        return refuse("fmi2Instantiate: this FMU is for co-simulation only");
    // The match is exact, byte for byte. The null test must precede strcmp, which may not be given
    // a null pointer.
    if (!fmuGUID || std::strcmp(fmuGUID, token) != 0)
        return refuse("fmi2Instantiate: the GUID is not this FMU's");
    // Only log2 is filled in here; instantiate3 fills in log3 instead, so the callback that is set
    // matches the FMI version passed to create_instance.
    host_logger logger;
    logger.environment = functions->componentEnvironment;
    logger.log2 = functions->logger;
    // fmi2Boolean is an int, so the comparison turns any nonzero value into true.
    instance* in = create_instance(m, 2, instanceName, logger, loggingOn != 0);
    if (!in) return refuse("fmi2Instantiate: out of memory");
    // The host now holds the instance and gives it back through fmi2FreeInstance.
    return in;
}

}  // namespace quolex3::fmi

using namespace quolex3::fmi;

// Declares in within the calling function and returns from that function on a null handle, which
// is why it is a macro. It expands to two statements, so use it once per scope, at the top, and
// never as the body of an if without braces. A null handle is not logged, as there is no instance
// to log through.
#define QUOLEX3_INSTANCE(p)                                        \
    ::quolex3::fmi::instance* in = ::quolex3::fmi::as_instance(p); \
    if (!in) return fmi2Error

namespace {

// Shared body of the optional functions this FMU lacks: a null handle gives a plain fmi2Error, any
// other goes to usage_error with the function's name and the reason.
fmi2Status unsupported(fmi2Component c, const char* function, const char* why) {
    QUOLEX3_INSTANCE(c);
    return to2(usage_error(*in, function, why));
}

}  // namespace

extern "C" {

// Needs no instance, so a host can ask before instantiating. "default" is the name the standard
// FMI 2.0 type header uses for its own type definitions.
const char* fmi2GetTypesPlatform(void) { return "default"; }
const char* fmi2GetVersion(void) { return "2.0"; }

fmi2Status fmi2SetDebugLogging(fmi2Component c, fmi2Boolean loggingOn, size_t nCategories,
                               const fmi2String categories[]) {
    QUOLEX3_INSTANCE(c);
    return to2(set_debug_logging(*in, loggingOn != 0, nCategories, categories));
}

// Returns void, so QUOLEX3_INSTANCE cannot be used here and a null handle reaches destroy_instance
// as null. The handle must not be used afterwards.
void fmi2FreeInstance(fmi2Component c) { destroy_instance(as_instance(c)); }

// Only the start time has an effect; tolerance and stop time are accepted and ignored.
fmi2Status fmi2SetupExperiment(fmi2Component c, fmi2Boolean /*toleranceDefined*/,
                               fmi2Real /*tolerance*/, fmi2Real startTime,
                               fmi2Boolean /*stopTimeDefined*/, fmi2Real /*stopTime*/) {
    QUOLEX3_INSTANCE(c);
    return to2(setup_experiment(*in, startTime));
}

fmi2Status fmi2EnterInitializationMode(fmi2Component c) {
    QUOLEX3_INSTANCE(c);
    return to2(enter_initialization(*in));
}

fmi2Status fmi2ExitInitializationMode(fmi2Component c) {
    QUOLEX3_INSTANCE(c);
    return to2(exit_initialization(*in));
}

fmi2Status fmi2Terminate(fmi2Component c) {
    QUOLEX3_INSTANCE(c);
    return to2(terminate(*in));
}

fmi2Status fmi2Reset(fmi2Component c) {
    QUOLEX3_INSTANCE(c);
    return to2(reset(*in));
}

fmi2Status fmi2GetReal(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                       fmi2Real value[]) {
    QUOLEX3_INSTANCE(c);
    return to2(get_values(*in, "fmi2GetReal", var_type::real, vr, nvr, value, nvr));
}

fmi2Status fmi2GetInteger(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                          fmi2Integer value[]) {
    QUOLEX3_INSTANCE(c);
    return to2(get_values(*in, "fmi2GetInteger", var_type::integer, vr, nvr, value, nvr));
}

// fmi2Boolean and fmi2Integer are both int, so the pointer type cannot tell them apart; the
// var_type argument must.
fmi2Status fmi2GetBoolean(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                          fmi2Boolean value[]) {
    QUOLEX3_INSTANCE(c);
    return to2(get_values(*in, "fmi2GetBoolean", var_type::boolean, vr, nvr, value, nvr));
}

fmi2Status fmi2GetString(fmi2Component c, const fmi2ValueReference /*vr*/[], size_t nvr,
                         fmi2String /*value*/[]) {
    QUOLEX3_INSTANCE(c);
    // An empty request succeeds; with even one reference the call is an error, since no reference
    // can name a String.
    if (nvr == 0) return fmi2OK;
    return to2(usage_error(*in, "fmi2GetString", "this FMU has no String variables"));
}

fmi2Status fmi2SetReal(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                       const fmi2Real value[]) {
    QUOLEX3_INSTANCE(c);
    return to2(set_values(*in, "fmi2SetReal", var_type::real, vr, nvr, value, nvr));
}

fmi2Status fmi2SetInteger(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                          const fmi2Integer value[]) {
    QUOLEX3_INSTANCE(c);
    return to2(set_values(*in, "fmi2SetInteger", var_type::integer, vr, nvr, value, nvr));
}

fmi2Status fmi2SetBoolean(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                          const fmi2Boolean value[]) {
    QUOLEX3_INSTANCE(c);
    return to2(set_values(*in, "fmi2SetBoolean", var_type::boolean, vr, nvr, value, nvr));
}

fmi2Status fmi2SetString(fmi2Component c, const fmi2ValueReference /*vr*/[], size_t nvr,
                         const fmi2String /*value*/[]) {
    QUOLEX3_INSTANCE(c);
    if (nvr == 0) return fmi2OK;
    return to2(usage_error(*in, "fmi2SetString", "this FMU has no String variables"));
}

// Takes the address of the handle, so that get_state can hand a state back through it.
fmi2Status fmi2GetFMUstate(fmi2Component c, fmi2FMUstate* FMUstate) {
    QUOLEX3_INSTANCE(c);
    return to2(get_state(*in, FMUstate));
}

fmi2Status fmi2SetFMUstate(fmi2Component c, fmi2FMUstate FMUstate) {
    QUOLEX3_INSTANCE(c);
    return to2(set_state(*in, FMUstate));
}

fmi2Status fmi2FreeFMUstate(fmi2Component c, fmi2FMUstate* FMUstate) {
    QUOLEX3_INSTANCE(c);
    return to2(free_state(*in, FMUstate));
}

// The state argument is ignored because serialized_size takes none: the size does not depend on
// which state is asked about.
fmi2Status fmi2SerializedFMUstateSize(fmi2Component c, fmi2FMUstate /*FMUstate*/, size_t* size) {
    QUOLEX3_INSTANCE(c);
    if (!size) return to2(usage_error(*in, "fmi2SerializedFMUstateSize", "size is null"));
    *size = serialized_size();
    return fmi2OK;
}

fmi2Status fmi2SerializeFMUstate(fmi2Component c, fmi2FMUstate FMUstate, fmi2Byte serializedState[],
                                 size_t size) {
    QUOLEX3_INSTANCE(c);
    // fmi2Byte is a plain char while serialize_state works on unsigned char, hence the cast; the
    // FMI 3.0 version needs none.
    return to2(
        serialize_state(*in, FMUstate, reinterpret_cast<unsigned char*>(serializedState), size));
}

fmi2Status fmi2DeSerializeFMUstate(fmi2Component c, const fmi2Byte serializedState[], size_t size,
                                   fmi2FMUstate* FMUstate) {
    QUOLEX3_INSTANCE(c);
    return to2(deserialize_state(*in, reinterpret_cast<const unsigned char*>(serializedState), size,
                                 FMUstate));
}

fmi2Status fmi2GetDirectionalDerivative(fmi2Component c, const fmi2ValueReference[], size_t,
                                        const fmi2ValueReference[], size_t, const fmi2Real[],
                                        fmi2Real[]) {
    return unsupported(c, "fmi2GetDirectionalDerivative", "no directional derivatives");
}

fmi2Status fmi2SetRealInputDerivatives(fmi2Component c, const fmi2ValueReference[], size_t,
                                       const fmi2Integer[], const fmi2Real[]) {
    return unsupported(c, "fmi2SetRealInputDerivatives", "inputs are held, not interpolated");
}

fmi2Status fmi2GetRealOutputDerivatives(fmi2Component c, const fmi2ValueReference[], size_t,
                                        const fmi2Integer[], fmi2Real[]) {
    return unsupported(c, "fmi2GetRealOutputDerivatives", "no output derivatives");
}

// The flag about never returning to an earlier state is ignored, so do_step sees only the time and
// the step size.
fmi2Status fmi2DoStep(fmi2Component c, fmi2Real currentCommunicationPoint,
                      fmi2Real communicationStepSize,
                      fmi2Boolean /*noSetFMUStatePriorToCurrentPoint*/) {
    QUOLEX3_INSTANCE(c);
    return to2(do_step(*in, currentCommunicationPoint, communicationStepSize));
}

fmi2Status fmi2CancelStep(fmi2Component c) {
    return unsupported(c, "fmi2CancelStep", "steps are never pending");
}

// After the null check the answer is fmi2Discard for whatever kind is asked, and value is left
// unwritten.
fmi2Status fmi2GetStatus(fmi2Component c, const fmi2StatusKind, fmi2Status* value) {
    QUOLEX3_INSTANCE(c);
    if (!value) return to2(usage_error(*in, "fmi2GetStatus", "value is null"));
    return fmi2Discard;  // steps are never pending
}

fmi2Status fmi2GetRealStatus(fmi2Component c, const fmi2StatusKind s, fmi2Real* value) {
    QUOLEX3_INSTANCE(c);
    if (!value) return to2(usage_error(*in, "fmi2GetRealStatus", "value is null"));
    // The last successful time is the one real status offered; other kinds are discarded without
    // touching value.
    if (s != fmi2LastSuccessfulTime) return fmi2Discard;
    *value = in->s.time;
    return fmi2OK;
}

fmi2Status fmi2GetIntegerStatus(fmi2Component c, const fmi2StatusKind, fmi2Integer* value) {
    QUOLEX3_INSTANCE(c);
    if (!value) return to2(usage_error(*in, "fmi2GetIntegerStatus", "value is null"));
    return fmi2Discard;
}

fmi2Status fmi2GetBooleanStatus(fmi2Component c, const fmi2StatusKind s, fmi2Boolean* value) {
    QUOLEX3_INSTANCE(c);
    if (!value) return to2(usage_error(*in, "fmi2GetBooleanStatus", "value is null"));
    // Only the question whether the FMU wants to terminate is answered, and the answer is 0
    // (false), in line with terminateSimulation in fmi3DoStep.
    if (s != fmi2Terminated) return fmi2Discard;
    *value = 0;
    return fmi2OK;
}

fmi2Status fmi2GetStringStatus(fmi2Component c, const fmi2StatusKind, fmi2String* value) {
    QUOLEX3_INSTANCE(c);
    if (!value) return to2(usage_error(*in, "fmi2GetStringStatus", "value is null"));
    return fmi2Discard;
}

}  // extern "C"
