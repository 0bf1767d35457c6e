// SPDX-License-Identifier: BSD-2-Clause
// The FMI 3.0 functions of interface types (model exchange, scheduled
// execution) and variable types (clocks, strings, binaries, the other
// numeric types) these FMUs do not have: each refuses, with a logged error.
#include "instance.h"

using namespace quolex3::fmi;

namespace {

// Takes the raw handle so that the functions below need no check of their own. A null handle gives
// fmi3Error without a log entry, since usage_error needs an instance; otherwise the status it
// returns is converted by number.
fmi3Status refuse(fmi3Instance p, const char* function, const char* why) {
    auto* in = static_cast<instance*>(p);
    if (!in) return fmi3Error;
    return static_cast<fmi3Status>(usage_error(*in, function, why));
}

// A getter or setter of a type without variables: only an empty call succeeds.
fmi3Status no_variables(fmi3Instance p, const char* function, size_t nvr) {
    // The handle is tested before the count, so a null instance is an error even when no
    // references are asked for.
    if (!p) return fmi3Error;
    // With nvr 0 the result is fmi3OK and nothing is logged; with nvr 1 or more the call goes
    // through refuse and is logged under the caller's function name.
    return nvr == 0 ? fmi3OK
                    : refuse(p, function, "unknown value reference (no variables of this type)");
}

}  // namespace

extern "C" {

// Creates nothing, whatever the arguments: name and token are not even checked, because the
// interface type alone rules the call out.
fmi3Instance fmi3InstantiateModelExchange(fmi3String instanceName, fmi3String instantiationToken,
                                          fmi3String resourcePath, fmi3Boolean visible,
                                          fmi3Boolean loggingOn,
                                          fmi3InstanceEnvironment instanceEnvironment,
                                          fmi3LogMessageCallback logMessage) {
    (void)instanceName, (void)instantiationToken, (void)resourcePath, (void)visible,
        (void)loggingOn;
    // With no instance to log through, the message goes directly to the host's callback and
    // carries the host's own environment pointer. Without a callback the null result is the only
    // sign.
    if (logMessage)
        logMessage(instanceEnvironment, fmi3Error, "logStatusError",
                   "fmi3InstantiateModelExchange: this FMU is for co-simulation only");
    return nullptr;
}

// Refuses like the model exchange version. The clock and preemption callbacks are neither stored
// nor called, so the host may drop them once this returns.
fmi3Instance fmi3InstantiateScheduledExecution(
    fmi3String instanceName, fmi3String instantiationToken, fmi3String resourcePath,
    fmi3Boolean visible, fmi3Boolean loggingOn, fmi3InstanceEnvironment instanceEnvironment,
    fmi3LogMessageCallback logMessage, fmi3ClockUpdateCallback clockUpdate,
    fmi3LockPreemptionCallback lockPreemption, fmi3UnlockPreemptionCallback unlockPreemption) {
    (void)instanceName, (void)instantiationToken, (void)resourcePath, (void)visible,
        (void)loggingOn;
    (void)clockUpdate, (void)lockPreemption, (void)unlockPreemption;
    if (logMessage)
        logMessage(instanceEnvironment, fmi3Error, "logStatusError",
                   "fmi3InstantiateScheduledExecution: this FMU is for "
                   "co-simulation only");
    // Null means no instance was made, so the host has nothing to free.
    return nullptr;
}

// The model's real variables are served as Float64 by fmi3GetFloat64; there is no narrowing to
// Float32. Only the handle and the reference count decide the result, so the value array may be
// anything, even null.
fmi3Status fmi3GetFloat32(fmi3Instance instance, const fmi3ValueReference valueReferences[],
                          size_t nValueReferences, fmi3Float32 values[], size_t nValues) {
    (void)valueReferences, (void)values, (void)nValues;
    return no_variables(instance, "fmi3GetFloat32", nValueReferences);
}

// Values are not widened and passed on to fmi3SetFloat64: one reference is enough for an error,
// and nothing is stored.
fmi3Status fmi3SetFloat32(fmi3Instance instance, const fmi3ValueReference valueReferences[],
                          size_t nValueReferences, const fmi3Float32 values[], size_t nValues) {
    (void)valueReferences, (void)values, (void)nValues;
    return no_variables(instance, "fmi3SetFloat32", nValueReferences);
}

// Integer variables are reachable only as Int32, through fmi3GetInt32. A valid reference to one of
// them is still an error here.
fmi3Status fmi3GetInt8(fmi3Instance instance, const fmi3ValueReference valueReferences[],
                       size_t nValueReferences, fmi3Int8 values[], size_t nValues) {
    (void)valueReferences, (void)values, (void)nValues;
    return no_variables(instance, "fmi3GetInt8", nValueReferences);
}

// Refusing means that no 8-bit value is ever converted on its way into an Int32 variable.
fmi3Status fmi3SetInt8(fmi3Instance instance, const fmi3ValueReference valueReferences[],
                       size_t nValueReferences, const fmi3Int8 values[], size_t nValues) {
    (void)valueReferences, (void)values, (void)nValues;
    return no_variables(instance, "fmi3SetInt8", nValueReferences);
}

// On the error path the array keeps its old contents, so the host must look at the status before
// reading values.
fmi3Status fmi3GetUInt8(fmi3Instance instance, const fmi3ValueReference valueReferences[],
                        size_t nValueReferences, fmi3UInt8 values[], size_t nValues) {
    (void)valueReferences, (void)values, (void)nValues;
    return no_variables(instance, "fmi3GetUInt8", nValueReferences);
}

// nValues is not compared with the number of references; an empty call succeeds even with a
// nonzero nValues.
fmi3Status fmi3SetUInt8(fmi3Instance instance, const fmi3ValueReference valueReferences[],
                        size_t nValueReferences, const fmi3UInt8 values[], size_t nValues) {
    (void)valueReferences, (void)values, (void)nValues;
    return no_variables(instance, "fmi3SetUInt8", nValueReferences);
}

// The function's own name is passed along so that the log tells which of these near-identical
// getters was called.
fmi3Status fmi3GetInt16(fmi3Instance instance, const fmi3ValueReference valueReferences[],
                        size_t nValueReferences, fmi3Int16 values[], size_t nValues) {
    (void)valueReferences, (void)values, (void)nValues;
    return no_variables(instance, "fmi3GetInt16", nValueReferences);
}

// A host that loops over all types and passes empty lists gets fmi3OK from this and the other
// typed setters.
fmi3Status fmi3SetInt16(fmi3Instance instance, const fmi3ValueReference valueReferences[],
                        size_t nValueReferences, const fmi3Int16 values[], size_t nValues) {
    (void)valueReferences, (void)values, (void)nValues;
    return no_variables(instance, "fmi3SetInt16", nValueReferences);
}

// Does not depend on the instance's mode: the answer is the same before, during and after
// initialization.
fmi3Status fmi3GetUInt16(fmi3Instance instance, const fmi3ValueReference valueReferences[],
                         size_t nValueReferences, fmi3UInt16 values[], size_t nValues) {
    (void)valueReferences, (void)values, (void)nValues;
    return no_variables(instance, "fmi3GetUInt16", nValueReferences);
}

// Leaves the model unchanged on both paths, success and error, since the values are never read.
fmi3Status fmi3SetUInt16(fmi3Instance instance, const fmi3ValueReference valueReferences[],
                         size_t nValueReferences, const fmi3UInt16 values[], size_t nValues) {
    (void)valueReferences, (void)values, (void)nValues;
    return no_variables(instance, "fmi3SetUInt16", nValueReferences);
}

// Unsigned 32-bit values are kept apart from Int32 ones, as half of their range would not fit:
// 3000000000 exceeds the Int32 maximum of 2147483647.
fmi3Status fmi3GetUInt32(fmi3Instance instance, const fmi3ValueReference valueReferences[],
                         size_t nValueReferences, fmi3UInt32 values[], size_t nValues) {
    (void)valueReferences, (void)values, (void)nValues;
    return no_variables(instance, "fmi3GetUInt32", nValueReferences);
}

// No range check and no conversion to Int32 is tried, not even for small values such as 5 that
// would fit.
fmi3Status fmi3SetUInt32(fmi3Instance instance, const fmi3ValueReference valueReferences[],
                         size_t nValueReferences, const fmi3UInt32 values[], size_t nValues) {
    (void)valueReferences, (void)values, (void)nValues;
    return no_variables(instance, "fmi3SetUInt32", nValueReferences);
}

// An Int32 variable would fit in 64 bits, but the type must match exactly, so it is refused all
// the same.
fmi3Status fmi3GetInt64(fmi3Instance instance, const fmi3ValueReference valueReferences[],
                        size_t nValueReferences, fmi3Int64 values[], size_t nValues) {
    (void)valueReferences, (void)values, (void)nValues;
    return no_variables(instance, "fmi3GetInt64", nValueReferences);
}

// Refusing avoids a silent loss of the upper bits, which storing a 64-bit value in an Int32
// variable could cause.
fmi3Status fmi3SetInt64(fmi3Instance instance, const fmi3ValueReference valueReferences[],
                        size_t nValueReferences, const fmi3Int64 values[], size_t nValues) {
    (void)valueReferences, (void)values, (void)nValues;
    return no_variables(instance, "fmi3SetInt64", nValueReferences);
}

// Like the other typed getters, reports an unknown reference without saying which one, as the
// references are not examined.
fmi3Status fmi3GetUInt64(fmi3Instance instance, const fmi3ValueReference valueReferences[],
                         size_t nValueReferences, fmi3UInt64 values[], size_t nValues) {
    (void)valueReferences, (void)values, (void)nValues;
    return no_variables(instance, "fmi3GetUInt64", nValueReferences);
}

// If a variable of this type is ever added, this function has to move to set_values like
// fmi3SetInt32, or the new variable could not be set.
fmi3Status fmi3SetUInt64(fmi3Instance instance, const fmi3ValueReference valueReferences[],
                         size_t nValueReferences, const fmi3UInt64 values[], size_t nValues) {
    (void)valueReferences, (void)values, (void)nValues;
    return no_variables(instance, "fmi3SetUInt64", nValueReferences);
}

// Gives the same result as fmi2GetString, fmi3OK for an empty call and an error otherwise, but
// with the general message of no_variables.
fmi3Status fmi3GetString(fmi3Instance instance, const fmi3ValueReference valueReferences[],
                         size_t nValueReferences, fmi3String values[], size_t nValues) {
    (void)valueReferences, (void)values, (void)nValues;
    return no_variables(instance, "fmi3GetString", nValueReferences);
}

// The string pointers are not followed or kept, so the host may free them as soon as the call
// returns.
fmi3Status fmi3SetString(fmi3Instance instance, const fmi3ValueReference valueReferences[],
                         size_t nValueReferences, const fmi3String values[], size_t nValues) {
    (void)valueReferences, (void)values, (void)nValues;
    return no_variables(instance, "fmi3SetString", nValueReferences);
}

// Neither the sizes nor the data pointers are written, so after the fmi3OK of an empty call there
// is still nothing to read from them.
fmi3Status fmi3GetBinary(fmi3Instance instance, const fmi3ValueReference valueReferences[],
                         size_t nValueReferences, size_t valueSizes[], fmi3Binary values[],
                         size_t nValues) {
    (void)valueReferences, (void)valueSizes, (void)values, (void)nValues;
    return no_variables(instance, "fmi3GetBinary", nValueReferences);
}

// The sizes are ignored together with the data, so they need not agree with each other.
fmi3Status fmi3SetBinary(fmi3Instance instance, const fmi3ValueReference valueReferences[],
                         size_t nValueReferences, const size_t valueSizes[],
                         const fmi3Binary values[], size_t nValues) {
    (void)valueReferences, (void)valueSizes, (void)values, (void)nValues;
    return no_variables(instance, "fmi3SetBinary", nValueReferences);
}

// Has no nValues because clocks are scalar in FMI 3.0: one reference stands for one value.
fmi3Status fmi3GetClock(fmi3Instance instance, const fmi3ValueReference valueReferences[],
                        size_t nValueReferences, fmi3Clock values[]) {
    (void)valueReferences, (void)values;
    return no_variables(instance, "fmi3GetClock", nValueReferences);
}

// An empty call passes here, whereas the interval and shift functions for clocks further down
// refuse even an empty one.
fmi3Status fmi3SetClock(fmi3Instance instance, const fmi3ValueReference valueReferences[],
                        size_t nValueReferences, const fmi3Clock values[]) {
    (void)valueReferences, (void)values;
    return no_variables(instance, "fmi3SetClock", nValueReferences);
}

// The count is left unwritten, not set to 0, since a 0 would wrongly tell the host that the
// variable depends on nothing.
fmi3Status fmi3GetNumberOfVariableDependencies(fmi3Instance instance,
                                               fmi3ValueReference valueReference,
                                               size_t* nDependencies) {
    (void)valueReference, (void)nDependencies;
    return refuse(instance, "fmi3GetNumberOfVariableDependencies",
                  "dependencies are in the model description");
}

// Pairs with fmi3GetNumberOfVariableDependencies, which supplies the array length. As that call
// fails too, a host has no valid length to pass; none of the arrays is filled.
fmi3Status fmi3GetVariableDependencies(fmi3Instance instance, fmi3ValueReference dependent,
                                       size_t elementIndicesOfDependent[],
                                       fmi3ValueReference independents[],
                                       size_t elementIndicesOfIndependents[],
                                       fmi3DependencyKind dependencyKinds[], size_t nDependencies) {
    (void)dependent, (void)elementIndicesOfDependent, (void)independents,
        (void)elementIndicesOfIndependents, (void)dependencyKinds, (void)nDependencies;
    return refuse(instance, "fmi3GetVariableDependencies",
                  "dependencies are in the model description");
}

// Goes to refuse directly and not through no_variables, so it is an error even with zero unknowns
// and knowns. The sensitivity array is left as it was.
fmi3Status fmi3GetDirectionalDerivative(fmi3Instance instance, const fmi3ValueReference unknowns[],
                                        size_t nUnknowns, const fmi3ValueReference knowns[],
                                        size_t nKnowns, const fmi3Float64 seed[], size_t nSeed,
                                        fmi3Float64 sensitivity[], size_t nSensitivity) {
    (void)unknowns, (void)nUnknowns, (void)knowns, (void)nKnowns, (void)seed, (void)nSeed,
        (void)sensitivity, (void)nSensitivity;
    return refuse(instance, "fmi3GetDirectionalDerivative", "this FMU provides no derivatives");
}

// Refused with the same reason as the directional derivative, so a host cannot fall back from one
// to the other and has to use finite differences of its own if it needs derivatives.
fmi3Status fmi3GetAdjointDerivative(fmi3Instance instance, const fmi3ValueReference unknowns[],
                                    size_t nUnknowns, const fmi3ValueReference knowns[],
                                    size_t nKnowns, const fmi3Float64 seed[], size_t nSeed,
                                    fmi3Float64 sensitivity[], size_t nSensitivity) {
    (void)unknowns, (void)nUnknowns, (void)knowns, (void)nKnowns, (void)seed, (void)nSeed,
        (void)sensitivity, (void)nSensitivity;
    return refuse(instance, "fmi3GetAdjointDerivative", "this FMU provides no derivatives");
}

// Configuration mode exists in FMI 3.0 to change structural parameters, such as array sizes. The
// call leaves the mode of the instance alone.
fmi3Status fmi3EnterConfigurationMode(fmi3Instance instance) {
    return refuse(instance, "fmi3EnterConfigurationMode", "this FMU has no structural parameters");
}

// Can only follow a successful fmi3EnterConfigurationMode, which does not occur here, so this is
// an error in whatever mode the instance is.
fmi3Status fmi3ExitConfigurationMode(fmi3Instance instance) {
    return refuse(instance, "fmi3ExitConfigurationMode", "this FMU has no structural parameters");
}

// Belongs to event mode, which instantiate3 already turns down when the host asks for it.
fmi3Status fmi3EvaluateDiscreteStates(fmi3Instance instance) {
    return refuse(instance, "fmi3EvaluateDiscreteStates", "this FMU has no event mode");
}

// The message names the group of functions, not the single one, so the same text serves the other
// model exchange calls below; the function name is logged separately.
fmi3Status fmi3EnterContinuousTimeMode(fmi3Instance instance) {
    return refuse(instance, "fmi3EnterContinuousTimeMode",
                  "model exchange functions: this FMU is for co-simulation only");
}

// The reference count is ignored along with the rest: zero references are refused as well, unlike
// in fmi3GetClock. The qualifiers stay unwritten, so the host must not read them.
fmi3Status fmi3GetIntervalDecimal(fmi3Instance instance, const fmi3ValueReference valueReferences[],
                                  size_t nValueReferences, fmi3Float64 intervals[],
                                  fmi3IntervalQualifier qualifiers[]) {
    (void)valueReferences, (void)intervals, (void)qualifiers;
    (void)nValueReferences;
    return refuse(instance, "fmi3GetIntervalDecimal", "this FMU has no clocks");
}

// Gives the same answer as the decimal form, so switching between the two representations does not
// help a host.
fmi3Status fmi3GetIntervalFraction(fmi3Instance instance,
                                   const fmi3ValueReference valueReferences[],
                                   size_t nValueReferences, fmi3UInt64 counters[],
                                   fmi3UInt64 resolutions[], fmi3IntervalQualifier qualifiers[]) {
    (void)valueReferences, (void)counters, (void)resolutions, (void)qualifiers;
    (void)nValueReferences;
    return refuse(instance, "fmi3GetIntervalFraction", "this FMU has no clocks");
}

// Shifts are left unwritten; a host that skips the status check would read whatever its array held
// before.
fmi3Status fmi3GetShiftDecimal(fmi3Instance instance, const fmi3ValueReference valueReferences[],
                               size_t nValueReferences, fmi3Float64 shifts[]) {
    (void)valueReferences, (void)shifts;
    (void)nValueReferences;
    return refuse(instance, "fmi3GetShiftDecimal", "this FMU has no clocks");
}

// Both output arrays, counters and resolutions, stay untouched, so no division by an unset
// resolution should follow an error.
fmi3Status fmi3GetShiftFraction(fmi3Instance instance, const fmi3ValueReference valueReferences[],
                                size_t nValueReferences, fmi3UInt64 counters[],
                                fmi3UInt64 resolutions[]) {
    (void)valueReferences, (void)counters, (void)resolutions;
    (void)nValueReferences;
    return refuse(instance, "fmi3GetShiftFraction", "this FMU has no clocks");
}

// The intervals are not stored, and the step size remains whatever the host passes to fmi3DoStep.
fmi3Status fmi3SetIntervalDecimal(fmi3Instance instance, const fmi3ValueReference valueReferences[],
                                  size_t nValueReferences, const fmi3Float64 intervals[]) {
    (void)valueReferences, (void)intervals;
    (void)nValueReferences;
    return refuse(instance, "fmi3SetIntervalDecimal", "this FMU has no clocks");
}

// Counters and resolutions are dropped unread, so a resolution of 0 draws the same error as any
// other value.
fmi3Status fmi3SetIntervalFraction(fmi3Instance instance,
                                   const fmi3ValueReference valueReferences[],
                                   size_t nValueReferences, const fmi3UInt64 counters[],
                                   const fmi3UInt64 resolutions[]) {
    (void)valueReferences, (void)counters, (void)resolutions;
    (void)nValueReferences;
    return refuse(instance, "fmi3SetIntervalFraction", "this FMU has no clocks");
}

// Has no effect on the instance's time; in co-simulation the time starts from the value given to
// fmi3EnterInitializationMode.
fmi3Status fmi3SetShiftDecimal(fmi3Instance instance, const fmi3ValueReference valueReferences[],
                               size_t nValueReferences, const fmi3Float64 shifts[]) {
    (void)valueReferences, (void)shifts;
    (void)nValueReferences;
    return refuse(instance, "fmi3SetShiftDecimal", "this FMU has no clocks");
}

// Last of the clock interval and shift functions. All of them share one reason text, so change it
// in each if clocks are ever added.
fmi3Status fmi3SetShiftFraction(fmi3Instance instance, const fmi3ValueReference valueReferences[],
                                size_t nValueReferences, const fmi3UInt64 counters[],
                                const fmi3UInt64 resolutions[]) {
    (void)valueReferences, (void)counters, (void)resolutions;
    (void)nValueReferences;
    return refuse(instance, "fmi3SetShiftFraction", "this FMU has no clocks");
}

// None of the six outputs is written. A host that repeats this call until discreteStatesNeedUpdate
// turns false must test the status first, or it would loop on a flag that is never set.
fmi3Status fmi3UpdateDiscreteStates(fmi3Instance instance, fmi3Boolean* discreteStatesNeedUpdate,
                                    fmi3Boolean* terminateSimulation,
                                    fmi3Boolean* nominalsOfContinuousStatesChanged,
                                    fmi3Boolean* valuesOfContinuousStatesChanged,
                                    fmi3Boolean* nextEventTimeDefined, fmi3Float64* nextEventTime) {
    (void)discreteStatesNeedUpdate, (void)terminateSimulation,
        (void)nominalsOfContinuousStatesChanged, (void)valuesOfContinuousStatesChanged,
        (void)nextEventTimeDefined, (void)nextEventTime;
    return refuse(instance, "fmi3UpdateDiscreteStates", "this FMU has no event mode");
}

// Leaves enterEventMode and terminateSimulation unwritten, while fmi3DoStep sets its own flags
// even when the step fails.
fmi3Status fmi3CompletedIntegratorStep(fmi3Instance instance,
                                       fmi3Boolean noSetFMUStatePriorToCurrentPoint,
                                       fmi3Boolean* enterEventMode,
                                       fmi3Boolean* terminateSimulation) {
    (void)noSetFMUStatePriorToCurrentPoint, (void)enterEventMode, (void)terminateSimulation;
    return refuse(instance, "fmi3CompletedIntegratorStep",
                  "model exchange functions: this FMU is for co-simulation only");
}

// The host cannot move the time by itself: it is passed in through fmi3EnterInitializationMode and
// fmi3DoStep, and this call leaves it alone.
fmi3Status fmi3SetTime(fmi3Instance instance, fmi3Float64 time) {
    (void)time;
    return refuse(instance, "fmi3SetTime",
                  "model exchange functions: this FMU is for co-simulation only");
}

// The states stay inside the model. To put an instance back to an earlier point, a host uses
// fmi3GetFMUState and fmi3SetFMUState instead.
fmi3Status fmi3SetContinuousStates(fmi3Instance instance, const fmi3Float64 continuousStates[],
                                   size_t nContinuousStates) {
    (void)continuousStates, (void)nContinuousStates;
    return refuse(instance, "fmi3SetContinuousStates",
                  "model exchange functions: this FMU is for co-simulation only");
}

// No derivatives are computed; in co-simulation the host supplies no integrator and asks for whole
// steps through fmi3DoStep.
fmi3Status fmi3GetContinuousStateDerivatives(fmi3Instance instance, fmi3Float64 derivatives[],
                                             size_t nContinuousStates) {
    (void)derivatives, (void)nContinuousStates;
    return refuse(instance, "fmi3GetContinuousStateDerivatives",
                  "model exchange functions: this FMU is for co-simulation only");
}

// Refused whatever length is given, zero included, so the result does not tell a host how many
// indicators there are.
fmi3Status fmi3GetEventIndicators(fmi3Instance instance, fmi3Float64 eventIndicators[],
                                  size_t nEventIndicators) {
    (void)eventIndicators, (void)nEventIndicators;
    return refuse(instance, "fmi3GetEventIndicators",
                  "model exchange functions: this FMU is for co-simulation only");
}

// The array is not filled with zeros, which a host could mistake for real state values.
fmi3Status fmi3GetContinuousStates(fmi3Instance instance, fmi3Float64 continuousStates[],
                                   size_t nContinuousStates) {
    (void)continuousStates, (void)nContinuousStates;
    return refuse(instance, "fmi3GetContinuousStates",
                  "model exchange functions: this FMU is for co-simulation only");
}

// Nominal values serve the host's solver for scaling its tolerances, and with no outside solver
// there is no use for them. The array stays as it was.
fmi3Status fmi3GetNominalsOfContinuousStates(fmi3Instance instance, fmi3Float64 nominals[],
                                             size_t nContinuousStates) {
    (void)nominals, (void)nContinuousStates;
    return refuse(instance, "fmi3GetNominalsOfContinuousStates",
                  "model exchange functions: this FMU is for co-simulation only");
}

// Reports an error and not a count of 0, so a host learns that the whole interface type is
// missing, not just that this model has no indicators.
fmi3Status fmi3GetNumberOfEventIndicators(fmi3Instance instance, size_t* nEventIndicators) {
    (void)nEventIndicators;
    return refuse(instance, "fmi3GetNumberOfEventIndicators",
                  "model exchange functions: this FMU is for co-simulation only");
}

// As with the event indicators, the count is left unwritten; a host must not size its arrays from
// it after the error.
fmi3Status fmi3GetNumberOfContinuousStates(fmi3Instance instance, size_t* nContinuousStates) {
    (void)nContinuousStates;
    return refuse(instance, "fmi3GetNumberOfContinuousStates",
                  "model exchange functions: this FMU is for co-simulation only");
}

// Refuses even an empty request, like fmi2GetRealOutputDerivatives. The orders are not examined,
// so no order is accepted, the first included.
fmi3Status fmi3GetOutputDerivatives(fmi3Instance instance,
                                    const fmi3ValueReference valueReferences[],
                                    size_t nValueReferences, const fmi3Int32 orders[],
                                    fmi3Float64 values[], size_t nValues) {
    (void)valueReferences, (void)orders, (void)values, (void)nValues;
    (void)nValueReferences;
    return refuse(instance, "fmi3GetOutputDerivatives", "this FMU provides no derivatives");
}

// Used in scheduled execution to run the part of a model tied to a clock. Instances of that type
// cannot be created here, so the call is an error for whatever clock reference and time it gets.
fmi3Status fmi3ActivateModelPartition(fmi3Instance instance, fmi3ValueReference clockReference,
                                      fmi3Float64 activationTime) {
    (void)clockReference, (void)activationTime;
    return refuse(instance, "fmi3ActivateModelPartition", "this FMU has no clocks");
}

}  // extern "C"
