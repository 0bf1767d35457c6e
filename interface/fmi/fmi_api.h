// SPDX-License-Identifier: BSD-2-Clause
// The FMI 2.0 and 3.0 types and the co-simulation functions these FMUs
// export, declared from the standard's documented function types. Only what
// the FMUs implement is here; an importer uses its own copy of the standard
// headers, and the FMPy tests prove that the two agree.
#pragma once

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#if defined(_WIN32)
// Puts the function into the DLL's export table, where an importer finds it by name at run time.
// There is no dllimport branch, so on Windows the header suits code compiled into the FMU binary
// itself.
#define QUOLEX3_FMI_EXPORT __declspec(dllexport)
#else
// Keeps the symbol visible to dlsym even when the library is compiled with -fvisibility=hidden.
// Without it such a build would still link, but importers would fail to find the entry points.
#define QUOLEX3_FMI_EXPORT __attribute__((visibility("default")))
#endif

#if defined(QUOLEX3_FMI_STANDARD_HEADERS)
/* A check build (tests/fmi/standard_headers.cmake): the standard's headers
 * as an importer's copy has them instead of the declarations below; every
 * entry point's definition must then match them. */
#include "fmi2Functions.h"
#include "fmi3Functions.h"
#else

#ifdef __cplusplus
extern "C" {
#endif

/* ---- FMI 3.0 ------------------------------------------------------------ */
typedef void* fmi3Instance;
// Opaque pointer chosen by the importer. It enters at instantiation and goes back as the first
// argument of the log, intermediate update and clock update callbacks, so the FMU must carry it
// along unchanged and not dereference it.
typedef void* fmi3InstanceEnvironment;
// Handle to a saved snapshot of an instance. It is void* just like fmi3Instance and
// fmi3InstanceEnvironment, so the compiler accepts one in place of another and argument order must
// be checked by eye.
typedef void* fmi3FMUState;
// Number by which the model description identifies a variable. It is a key and not an array index,
// so gaps and arbitrary order are legal.
typedef uint32_t fmi3ValueReference;
typedef double fmi3Float64;
typedef int32_t fmi3Int32;
// C bool here, but int in FMI 2.0 (fmi2Boolean). On the usual ABIs three values take 3 bytes in
// this API and 12 in the other, so a boolean array cannot be cast from one to the other and has to
// be copied element by element.
typedef bool fmi3Boolean;
typedef char fmi3Char;
// The const covers the characters. In a parameter such as "const fmi3String categories[]" the
// further const covers the pointers too, so the callee may change neither the list nor the text.
typedef const fmi3Char* fmi3String;
// Unsigned, whereas fmi2Byte is plain char. Where char is signed, a stored byte of 200 reads as
// 200 through this type and as -56 through fmi2Byte, which matters to code that serves both
// serialization interfaces.
typedef uint8_t fmi3Byte;
typedef float fmi3Float32;
typedef int8_t fmi3Int8;
typedef uint8_t fmi3UInt8;
typedef int16_t fmi3Int16;
typedef uint16_t fmi3UInt16;
typedef uint32_t fmi3UInt32;
typedef int64_t fmi3Int64;
typedef uint64_t fmi3UInt64;
// Carries no length and no terminator, which is why the binary getter and setter take a separate
// valueSizes array.
typedef const fmi3Byte* fmi3Binary;
// The same C type as fmi3Boolean, so mixing up clock and boolean buffers compiles without a
// warning.
typedef bool fmi3Clock;

// The numbers are part of the binary interface: they run from 0 (fmi3OK) to 4 (fmi3Fatal), and
// importers compiled elsewhere rely on them. Severity rises with the number, so the worse of two
// results is the larger one. The first five values of fmi2Status have the same numbers and
// meanings.
typedef enum { fmi3OK, fmi3Warning, fmi3Discard, fmi3Error, fmi3Fatal } fmi3Status;
// Numbered 0 to 5 by position, so inserting or reordering an entry would change what an importer
// reads from fmi3GetVariableDependencies.
typedef enum {
    fmi3Independent,
    fmi3Constant,
    fmi3Fixed,
    fmi3Tunable,
    fmi3Discrete,
    fmi3Dependent
} fmi3DependencyKind;
// Tells the reader of a clock interval whether the number beside it is usable. With
// fmi3IntervalNotYetKnown the interval entry holds nothing to schedule by.
typedef enum {
    fmi3IntervalNotYetKnown,
    fmi3IntervalUnchanged,
    fmi3IntervalChanged
} fmi3IntervalQualifier;

// The message is finished text: unlike fmi2CallbackLogger this callback has no variadic arguments,
// so numbers must be formatted in before the call and a percent sign needs no escaping.
typedef void (*fmi3LogMessageCallback)(fmi3InstanceEnvironment instanceEnvironment,
                                       fmi3Status status, fmi3String category, fmi3String message);
// Called by the FMU from within fmi3DoStep. The flags passed by value tell the importer what it
// may do at this moment; the two trailing pointers run the other way and are filled in by the
// importer. The FMU must look at earlyReturnRequested after the call and use earlyReturnTime just
// when that flag came back true.
typedef void (*fmi3IntermediateUpdateCallback)(
    fmi3InstanceEnvironment instanceEnvironment, fmi3Float64 intermediateUpdateTime,
    fmi3Boolean intermediateVariableSetRequested, fmi3Boolean intermediateVariableGetAllowed,
    fmi3Boolean intermediateStepFinished, fmi3Boolean canReturnEarly,
    fmi3Boolean* earlyReturnRequested, fmi3Float64* earlyReturnTime);
// Passed to fmi3InstantiateScheduledExecution, the one function in this header that takes it, and
// called to tell the importer that clock information is ready to be queried.
typedef void (*fmi3ClockUpdateCallback)(fmi3InstanceEnvironment instanceEnvironment);
// Begins a section the importer must not preempt; fmi3UnlockPreemptionCallback ends it, so each
// lock needs its unlock on error paths as well. Neither takes an environment pointer, so the
// importer cannot tell from the arguments which instance is calling.
typedef void (*fmi3LockPreemptionCallback)(void);
typedef void (*fmi3UnlockPreemptionCallback)(void);

// Takes no instance, so an importer can ask for the version before it creates one. The returned
// text belongs to the FMU and must not be freed by the caller.
QUOLEX3_FMI_EXPORT const char* fmi3GetVersion(void);
// Switches logging for the named categories. With nCategories 0 there are no names to read, and
// the standard then applies loggingOn to all categories.
QUOLEX3_FMI_EXPORT fmi3Status fmi3SetDebugLogging(fmi3Instance instance, fmi3Boolean loggingOn,
                                                  size_t nCategories,
                                                  const fmi3String categories[]);
// There is no status to return, so a null handle is how failure shows, and logMessage is the way
// to say why before an instance exists. The token ties the binary to its model description.
// eventModeUsed settles the later call order: it decides whether the importer will go through
// Event Mode between steps. earlyReturnAllowed states whether fmi3DoStep may stop short of the
// requested end.
QUOLEX3_FMI_EXPORT fmi3Instance fmi3InstantiateCoSimulation(
    fmi3String instanceName, fmi3String instantiationToken, fmi3String resourcePath,
    fmi3Boolean visible, fmi3Boolean loggingOn, fmi3Boolean eventModeUsed,
    fmi3Boolean earlyReturnAllowed, const fmi3ValueReference requiredIntermediateVariables[],
    size_t nRequiredIntermediateVariables, fmi3InstanceEnvironment instanceEnvironment,
    fmi3LogMessageCallback logMessage, fmi3IntermediateUpdateCallback intermediateUpdate);
// Returns nothing, so a failure here cannot be reported through a status. The handle is dead
// afterwards and must not reach another call.
QUOLEX3_FMI_EXPORT void fmi3FreeInstance(fmi3Instance instance);
// Combines what FMI 2.0 splits into fmi2SetupExperiment and fmi2EnterInitializationMode. The
// tolerance and stopTime arguments count just when their flags are true: a stopTime of 0.0 with
// stopTimeDefined false means no known end, not an end at zero.
QUOLEX3_FMI_EXPORT fmi3Status fmi3EnterInitializationMode(
    fmi3Instance instance, fmi3Boolean toleranceDefined, fmi3Float64 tolerance,
    fmi3Float64 startTime, fmi3Boolean stopTimeDefined, fmi3Float64 stopTime);
// The mode that follows depends on instantiation: with eventModeUsed true the instance goes to
// Event Mode and needs fmi3EnterStepMode before the first fmi3DoStep; with false it is ready to
// step at once.
QUOLEX3_FMI_EXPORT fmi3Status fmi3ExitInitializationMode(fmi3Instance instance);
// Called between steps, typically after fmi3DoStep has set eventHandlingNeeded. fmi3EnterStepMode
// is the way back.
QUOLEX3_FMI_EXPORT fmi3Status fmi3EnterEventMode(fmi3Instance instance);
// Ends the simulation but does not release the instance; fmi3FreeInstance or fmi3Reset still has
// to follow.
QUOLEX3_FMI_EXPORT fmi3Status fmi3Terminate(fmi3Instance instance);
// Takes the instance back to its condition just after instantiation while keeping the same handle,
// so initialization must be run again before stepping.
QUOLEX3_FMI_EXPORT fmi3Status fmi3Reset(fmi3Instance instance);
// The two counts differ when a variable is an array, because array elements are laid out one after
// another in values. For a scalar followed by a 3-element array, nValueReferences is 2 and nValues
// is 4. With scalars alone the counts are equal.
QUOLEX3_FMI_EXPORT fmi3Status fmi3GetFloat64(fmi3Instance instance,
                                             const fmi3ValueReference valueReferences[],
                                             size_t nValueReferences, fmi3Float64 values[],
                                             size_t nValues);
QUOLEX3_FMI_EXPORT fmi3Status fmi3GetInt32(fmi3Instance instance,
                                           const fmi3ValueReference valueReferences[],
                                           size_t nValueReferences, fmi3Int32 values[],
                                           size_t nValues);
// Writes one bool for each element. Passing an int buffer, as fmi2GetBoolean expects, would leave
// several results packed into its first int.
QUOLEX3_FMI_EXPORT fmi3Status fmi3GetBoolean(fmi3Instance instance,
                                             const fmi3ValueReference valueReferences[],
                                             size_t nValueReferences, fmi3Boolean values[],
                                             size_t nValues);
// Takes the same flattened layout as fmi3GetFloat64. Whether a variable may be set depends on its
// causality and variability and on the current mode.
QUOLEX3_FMI_EXPORT fmi3Status fmi3SetFloat64(fmi3Instance instance,
                                             const fmi3ValueReference valueReferences[],
                                             size_t nValueReferences, const fmi3Float64 values[],
                                             size_t nValues);
QUOLEX3_FMI_EXPORT fmi3Status fmi3SetInt32(fmi3Instance instance,
                                           const fmi3ValueReference valueReferences[],
                                           size_t nValueReferences, const fmi3Int32 values[],
                                           size_t nValues);
QUOLEX3_FMI_EXPORT fmi3Status fmi3SetBoolean(fmi3Instance instance,
                                             const fmi3ValueReference valueReferences[],
                                             size_t nValueReferences, const fmi3Boolean values[],
                                             size_t nValues);
// FMUState is read as well as written: a null handle asks for a new snapshot, while a non-null one
// is taken as an earlier snapshot to overwrite. The caller must therefore set it to null before
// first use, or garbage would be treated as a snapshot.
QUOLEX3_FMI_EXPORT fmi3Status fmi3GetFMUState(fmi3Instance instance, fmi3FMUState* FMUState);
// Takes the handle by value, as restoring does not use it up: the same snapshot can be restored
// again, for example to repeat a step with a smaller size.
QUOLEX3_FMI_EXPORT fmi3Status fmi3SetFMUState(fmi3Instance instance, fmi3FMUState FMUState);
// Takes the address of the handle so that it can be nulled once the snapshot is released, which
// keeps the caller from reusing it.
QUOLEX3_FMI_EXPORT fmi3Status fmi3FreeFMUState(fmi3Instance instance, fmi3FMUState* FMUState);
// First half of a pair: the importer asks for the size, allocates that many bytes, then passes
// both to fmi3SerializeFMUState with the same snapshot.
QUOLEX3_FMI_EXPORT fmi3Status fmi3SerializedFMUStateSize(fmi3Instance instance,
                                                         fmi3FMUState FMUState, size_t* size);
QUOLEX3_FMI_EXPORT fmi3Status fmi3SerializeFMUState(fmi3Instance instance, fmi3FMUState FMUState,
                                                    fmi3Byte serializedState[], size_t size);
// Builds a snapshot from the bytes but does not apply it. fmi3SetFMUState must follow to restore
// it, and fmi3FreeFMUState to release it.
QUOLEX3_FMI_EXPORT fmi3Status fmi3DeserializeFMUState(fmi3Instance instance,
                                                      const fmi3Byte serializedState[], size_t size,
                                                      fmi3FMUState* FMUState);
// Leaves Event Mode so that fmi3DoStep may be called again.
QUOLEX3_FMI_EXPORT fmi3Status fmi3EnterStepMode(fmi3Instance instance);
// Advances from currentCommunicationPoint by communicationStepSize. From 1.0 with step 0.1 the
// target is 1.1; if the FMU stops at 1.05, earlyReturn is true, lastSuccessfulTime is 1.05 and the
// next call starts there. eventHandlingNeeded asks the importer for Event Mode before the next
// step. A true noSetFMUStatePriorToCurrentPoint promises that no earlier time will be restored, so
// older rollback data may be dropped.
QUOLEX3_FMI_EXPORT fmi3Status fmi3DoStep(
    fmi3Instance instance, fmi3Float64 currentCommunicationPoint, fmi3Float64 communicationStepSize,
    fmi3Boolean noSetFMUStatePriorToCurrentPoint, fmi3Boolean* eventHandlingNeeded,
    fmi3Boolean* terminateSimulation, fmi3Boolean* earlyReturn, fmi3Float64* lastSuccessfulTime);

/* Interface types and variable types these FMUs do not have: exported
 * (importers load every function), each refuses with a logged error. */
QUOLEX3_FMI_EXPORT fmi3Instance fmi3InstantiateModelExchange(
    fmi3String instanceName, fmi3String instantiationToken, fmi3String resourcePath,
    fmi3Boolean visible, fmi3Boolean loggingOn, fmi3InstanceEnvironment instanceEnvironment,
    fmi3LogMessageCallback logMessage);
// Returns a handle and not a status, so a refusal can be seen by the caller just as null;
// logMessage is passed in directly because no instance exists to hold it.
QUOLEX3_FMI_EXPORT fmi3Instance fmi3InstantiateScheduledExecution(
    fmi3String instanceName, fmi3String instantiationToken, fmi3String resourcePath,
    fmi3Boolean visible, fmi3Boolean loggingOn, fmi3InstanceEnvironment instanceEnvironment,
    fmi3LogMessageCallback logMessage, fmi3ClockUpdateCallback clockUpdate,
    fmi3LockPreemptionCallback lockPreemption, fmi3UnlockPreemptionCallback unlockPreemption);
// The parameter list matters even for a call that refuses. Importers look functions up by name,
// and C linkage carries no parameter types, so a wrong signature would load without complaint and
// then break the call itself.
QUOLEX3_FMI_EXPORT fmi3Status fmi3GetFloat32(fmi3Instance instance,
                                             const fmi3ValueReference valueReferences[],
                                             size_t nValueReferences, fmi3Float32 values[],
                                             size_t nValues);
QUOLEX3_FMI_EXPORT fmi3Status fmi3SetFloat32(fmi3Instance instance,
                                             const fmi3ValueReference valueReferences[],
                                             size_t nValueReferences, const fmi3Float32 values[],
                                             size_t nValues);
QUOLEX3_FMI_EXPORT fmi3Status fmi3GetInt8(fmi3Instance instance,
                                          const fmi3ValueReference valueReferences[],
                                          size_t nValueReferences, fmi3Int8 values[],
                                          size_t nValues);
QUOLEX3_FMI_EXPORT fmi3Status fmi3SetInt8(fmi3Instance instance,
                                          const fmi3ValueReference valueReferences[],
                                          size_t nValueReferences, const fmi3Int8 values[],
                                          size_t nValues);
QUOLEX3_FMI_EXPORT fmi3Status fmi3GetUInt8(fmi3Instance instance,
                                           const fmi3ValueReference valueReferences[],
                                           size_t nValueReferences, fmi3UInt8 values[],
                                           size_t nValues);
QUOLEX3_FMI_EXPORT fmi3Status fmi3SetUInt8(fmi3Instance instance,
                                           const fmi3ValueReference valueReferences[],
                                           size_t nValueReferences, const fmi3UInt8 values[],
                                           size_t nValues);
QUOLEX3_FMI_EXPORT fmi3Status fmi3GetInt16(fmi3Instance instance,
                                           const fmi3ValueReference valueReferences[],
                                           size_t nValueReferences, fmi3Int16 values[],
                                           size_t nValues);
QUOLEX3_FMI_EXPORT fmi3Status fmi3SetInt16(fmi3Instance instance,
                                           const fmi3ValueReference valueReferences[],
                                           size_t nValueReferences, const fmi3Int16 values[],
                                           size_t nValues);
QUOLEX3_FMI_EXPORT fmi3Status fmi3GetUInt16(fmi3Instance instance,
                                            const fmi3ValueReference valueReferences[],
                                            size_t nValueReferences, fmi3UInt16 values[],
                                            size_t nValues);
QUOLEX3_FMI_EXPORT fmi3Status fmi3SetUInt16(fmi3Instance instance,
                                            const fmi3ValueReference valueReferences[],
                                            size_t nValueReferences, const fmi3UInt16 values[],
                                            size_t nValues);
QUOLEX3_FMI_EXPORT fmi3Status fmi3GetUInt32(fmi3Instance instance,
                                            const fmi3ValueReference valueReferences[],
                                            size_t nValueReferences, fmi3UInt32 values[],
                                            size_t nValues);
QUOLEX3_FMI_EXPORT fmi3Status fmi3SetUInt32(fmi3Instance instance,
                                            const fmi3ValueReference valueReferences[],
                                            size_t nValueReferences, const fmi3UInt32 values[],
                                            size_t nValues);
// FMI 3.0 also passes enumeration variables through the Int64 pair, whereas FMI 2.0 passes them as
// fmi2Integer.
QUOLEX3_FMI_EXPORT fmi3Status fmi3GetInt64(fmi3Instance instance,
                                           const fmi3ValueReference valueReferences[],
                                           size_t nValueReferences, fmi3Int64 values[],
                                           size_t nValues);
QUOLEX3_FMI_EXPORT fmi3Status fmi3SetInt64(fmi3Instance instance,
                                           const fmi3ValueReference valueReferences[],
                                           size_t nValueReferences, const fmi3Int64 values[],
                                           size_t nValues);
QUOLEX3_FMI_EXPORT fmi3Status fmi3GetUInt64(fmi3Instance instance,
                                            const fmi3ValueReference valueReferences[],
                                            size_t nValueReferences, fmi3UInt64 values[],
                                            size_t nValues);
QUOLEX3_FMI_EXPORT fmi3Status fmi3SetUInt64(fmi3Instance instance,
                                            const fmi3ValueReference valueReferences[],
                                            size_t nValueReferences, const fmi3UInt64 values[],
                                            size_t nValues);
// Hands out pointers to text the FMU owns. The importer must copy what it wants to keep, since a
// later call into the FMU may invalidate them.
QUOLEX3_FMI_EXPORT fmi3Status fmi3GetString(fmi3Instance instance,
                                            const fmi3ValueReference valueReferences[],
                                            size_t nValueReferences, fmi3String values[],
                                            size_t nValues);
// The strings belong to the importer and need not outlive the call, so an implementation that
// keeps them has to copy.
QUOLEX3_FMI_EXPORT fmi3Status fmi3SetString(fmi3Instance instance,
                                            const fmi3ValueReference valueReferences[],
                                            size_t nValueReferences, const fmi3String values[],
                                            size_t nValues);
// nValues counts binaries, not bytes: for two blobs of 5 and 300 bytes nValues is 2 and valueSizes
// receives 5 and 300. The blobs stay owned by the FMU.
QUOLEX3_FMI_EXPORT fmi3Status fmi3GetBinary(fmi3Instance instance,
                                            const fmi3ValueReference valueReferences[],
                                            size_t nValueReferences, size_t valueSizes[],
                                            fmi3Binary values[], size_t nValues);
QUOLEX3_FMI_EXPORT fmi3Status fmi3SetBinary(fmi3Instance instance,
                                            const fmi3ValueReference valueReferences[],
                                            size_t nValueReferences, const size_t valueSizes[],
                                            const fmi3Binary values[], size_t nValues);
// Has no nValues, so values must have room for nValueReferences entries.
QUOLEX3_FMI_EXPORT fmi3Status fmi3GetClock(fmi3Instance instance,
                                           const fmi3ValueReference valueReferences[],
                                           size_t nValueReferences, fmi3Clock values[]);
QUOLEX3_FMI_EXPORT fmi3Status fmi3SetClock(fmi3Instance instance,
                                           const fmi3ValueReference valueReferences[],
                                           size_t nValueReferences, const fmi3Clock values[]);
// Gives the length to allocate for the arrays of fmi3GetVariableDependencies, so it has to be
// called first for the same variable.
QUOLEX3_FMI_EXPORT fmi3Status fmi3GetNumberOfVariableDependencies(fmi3Instance instance,
                                                                  fmi3ValueReference valueReference,
                                                                  size_t* nDependencies);
// Fills four parallel arrays in which entry i describes one dependency. Element indices start at
// 1, and 0 stands for the whole variable.
QUOLEX3_FMI_EXPORT fmi3Status fmi3GetVariableDependencies(
    fmi3Instance instance, fmi3ValueReference dependent, size_t elementIndicesOfDependent[],
    fmi3ValueReference independents[], size_t elementIndicesOfIndependents[],
    fmi3DependencyKind dependencyKinds[], size_t nDependencies);
// Multiplies the Jacobian by seed, so seed follows the knowns and sensitivity the unknowns. For y
// = 2a + 3b with knowns a, b and seed 1, 10 the result for y is 2*1 + 3*10 = 32.
QUOLEX3_FMI_EXPORT fmi3Status fmi3GetDirectionalDerivative(
    fmi3Instance instance, const fmi3ValueReference unknowns[], size_t nUnknowns,
    const fmi3ValueReference knowns[], size_t nKnowns, const fmi3Float64 seed[], size_t nSeed,
    fmi3Float64 sensitivity[], size_t nSensitivity);
// Has the same parameter list as fmi3GetDirectionalDerivative but with the roles swapped: seed
// follows the unknowns and sensitivity the knowns, as the transposed Jacobian is applied. For y =
// 2a + 3b and seed 5 the results are 10 for a and 15 for b. The compiler cannot notice if the two
// are confused.
QUOLEX3_FMI_EXPORT fmi3Status fmi3GetAdjointDerivative(
    fmi3Instance instance, const fmi3ValueReference unknowns[], size_t nUnknowns,
    const fmi3ValueReference knowns[], size_t nKnowns, const fmi3Float64 seed[], size_t nSeed,
    fmi3Float64 sensitivity[], size_t nSensitivity);
// Opens the mode in which structural parameters, such as array sizes, may change;
// fmi3ExitConfigurationMode closes it. Array lengths and counts queried earlier may be out of date
// afterwards.
QUOLEX3_FMI_EXPORT fmi3Status fmi3EnterConfigurationMode(fmi3Instance instance);
QUOLEX3_FMI_EXPORT fmi3Status fmi3ExitConfigurationMode(fmi3Instance instance);
QUOLEX3_FMI_EXPORT fmi3Status fmi3EvaluateDiscreteStates(fmi3Instance instance);
// Model Exchange counterpart of fmi3EnterStepMode: it leaves Event Mode so that the importer's own
// solver can integrate.
QUOLEX3_FMI_EXPORT fmi3Status fmi3EnterContinuousTimeMode(fmi3Instance instance);
// Gives intervals in seconds. qualifiers[i] must be checked before intervals[i] is used.
QUOLEX3_FMI_EXPORT fmi3Status fmi3GetIntervalDecimal(fmi3Instance instance,
                                                     const fmi3ValueReference valueReferences[],
                                                     size_t nValueReferences,
                                                     fmi3Float64 intervals[],
                                                     fmi3IntervalQualifier qualifiers[]);
// Expresses an interval as counter divided by resolution, in seconds. Counter 1 with resolution 3
// is exactly one third of a second, which the Float64 of the decimal form can just approximate.
QUOLEX3_FMI_EXPORT fmi3Status fmi3GetIntervalFraction(
    fmi3Instance instance, const fmi3ValueReference valueReferences[], size_t nValueReferences,
    fmi3UInt64 counters[], fmi3UInt64 resolutions[], fmi3IntervalQualifier qualifiers[]);
QUOLEX3_FMI_EXPORT fmi3Status fmi3GetShiftDecimal(fmi3Instance instance,
                                                  const fmi3ValueReference valueReferences[],
                                                  size_t nValueReferences, fmi3Float64 shifts[]);
QUOLEX3_FMI_EXPORT fmi3Status fmi3GetShiftFraction(fmi3Instance instance,
                                                   const fmi3ValueReference valueReferences[],
                                                   size_t nValueReferences, fmi3UInt64 counters[],
                                                   fmi3UInt64 resolutions[]);
QUOLEX3_FMI_EXPORT fmi3Status fmi3SetIntervalDecimal(fmi3Instance instance,
                                                     const fmi3ValueReference valueReferences[],
                                                     size_t nValueReferences,
                                                     const fmi3Float64 intervals[]);
QUOLEX3_FMI_EXPORT fmi3Status fmi3SetIntervalFraction(fmi3Instance instance,
                                                      const fmi3ValueReference valueReferences[],
                                                      size_t nValueReferences,
                                                      const fmi3UInt64 counters[],
                                                      const fmi3UInt64 resolutions[]);
QUOLEX3_FMI_EXPORT fmi3Status fmi3SetShiftDecimal(fmi3Instance instance,
                                                  const fmi3ValueReference valueReferences[],
                                                  size_t nValueReferences,
                                                  const fmi3Float64 shifts[]);
QUOLEX3_FMI_EXPORT fmi3Status fmi3SetShiftFraction(fmi3Instance instance,
                                                   const fmi3ValueReference valueReferences[],
                                                   size_t nValueReferences,
                                                   const fmi3UInt64 counters[],
                                                   const fmi3UInt64 resolutions[]);
// Called in Event Mode, and repeated while discreteStatesNeedUpdate comes back true, because one
// update can trigger another. nextEventTime has a meaning just when nextEventTimeDefined is true.
QUOLEX3_FMI_EXPORT fmi3Status fmi3UpdateDiscreteStates(
    fmi3Instance instance, fmi3Boolean* discreteStatesNeedUpdate, fmi3Boolean* terminateSimulation,
    fmi3Boolean* nominalsOfContinuousStatesChanged, fmi3Boolean* valuesOfContinuousStatesChanged,
    fmi3Boolean* nextEventTimeDefined, fmi3Float64* nextEventTime);
// Reports an accepted solver step. The two outputs let the FMU ask for Event Mode or for the end
// of the simulation.
QUOLEX3_FMI_EXPORT fmi3Status
fmi3CompletedIntegratorStep(fmi3Instance instance, fmi3Boolean noSetFMUStatePriorToCurrentPoint,
                            fmi3Boolean* enterEventMode, fmi3Boolean* terminateSimulation);
// In Model Exchange the importer sets the time itself, while in co-simulation it moves forward
// through fmi3DoStep.
QUOLEX3_FMI_EXPORT fmi3Status fmi3SetTime(fmi3Instance instance, fmi3Float64 time);
QUOLEX3_FMI_EXPORT fmi3Status fmi3SetContinuousStates(fmi3Instance instance,
                                                      const fmi3Float64 continuousStates[],
                                                      size_t nContinuousStates);
// derivatives[i] belongs to the state at position i in fmi3GetContinuousStates, so both arrays
// share one order and one length.
QUOLEX3_FMI_EXPORT fmi3Status fmi3GetContinuousStateDerivatives(fmi3Instance instance,
                                                                fmi3Float64 derivatives[],
                                                                size_t nContinuousStates);
// The importer watches these values for a change of sign to locate state events between solver
// steps.
QUOLEX3_FMI_EXPORT fmi3Status fmi3GetEventIndicators(fmi3Instance instance,
                                                     fmi3Float64 eventIndicators[],
                                                     size_t nEventIndicators);
QUOLEX3_FMI_EXPORT fmi3Status fmi3GetContinuousStates(fmi3Instance instance,
                                                      fmi3Float64 continuousStates[],
                                                      size_t nContinuousStates);
QUOLEX3_FMI_EXPORT fmi3Status fmi3GetNominalsOfContinuousStates(fmi3Instance instance,
                                                                fmi3Float64 nominals[],
                                                                size_t nContinuousStates);
QUOLEX3_FMI_EXPORT fmi3Status fmi3GetNumberOfEventIndicators(fmi3Instance instance,
                                                             size_t* nEventIndicators);
QUOLEX3_FMI_EXPORT fmi3Status fmi3GetNumberOfContinuousStates(fmi3Instance instance,
                                                              size_t* nContinuousStates);
// valueReferences and orders are read in pairs, with order 1 for the first derivative. To get the
// first and second derivative of one output, list its reference twice with orders 1 and 2.
QUOLEX3_FMI_EXPORT fmi3Status fmi3GetOutputDerivatives(fmi3Instance instance,
                                                       const fmi3ValueReference valueReferences[],
                                                       size_t nValueReferences,
                                                       const fmi3Int32 orders[],
                                                       fmi3Float64 values[], size_t nValues);
QUOLEX3_FMI_EXPORT fmi3Status fmi3ActivateModelPartition(fmi3Instance instance,
                                                         fmi3ValueReference clockReference,
                                                         fmi3Float64 activationTime);

/* ---- FMI 2.0 ------------------------------------------------------------ */
typedef void* fmi2Component;
typedef void* fmi2ComponentEnvironment;
typedef void* fmi2FMUstate;
typedef unsigned int fmi2ValueReference;
typedef double fmi2Real;
typedef int fmi2Integer;
// The same C type as fmi2Integer, with 0 for false and 1 for true, so the compiler does not tell
// integer and boolean buffers apart.
typedef int fmi2Boolean;
typedef char fmi2Char;
typedef const fmi2Char* fmi2String;
typedef char fmi2Byte;

// Adds fmi2Pending (5) for a step still running asynchronously. It is the largest number but not
// the worst result, so picking the worse of two statuses by size fails once it can occur.
typedef enum { fmi2OK, fmi2Warning, fmi2Discard, fmi2Error, fmi2Fatal, fmi2Pending } fmi2Status;
// Passed to fmi2Instantiate, which serves both interface types; FMI 3.0 has a separate instantiate
// function for each type instead.
typedef enum { fmi2ModelExchange, fmi2CoSimulation } fmi2Type;
// Selects what the status getters report, and the kind fixes which one fits: fmi2DoStepStatus goes
// with fmi2GetStatus, fmi2LastSuccessfulTime with fmi2GetRealStatus, fmi2Terminated with
// fmi2GetBooleanStatus and fmi2PendingStatus with fmi2GetStringStatus.
typedef enum {
    fmi2DoStepStatus,
    fmi2PendingStatus,
    fmi2LastSuccessfulTime,
    fmi2Terminated
} fmi2StatusKind;

// The message is a printf-style format followed by its arguments. Ready-made text that may contain
// a percent sign must be passed as an argument to "%s", or the logger would read arguments that
// were not supplied.
typedef void (*fmi2CallbackLogger)(fmi2ComponentEnvironment componentEnvironment,
                                   fmi2String instanceName, fmi2Status status, fmi2String category,
                                   fmi2String message, ...);
// Works like calloc: it takes a count and an element size, returns zeroed memory, and gives null
// on failure. Such memory must go back through fmi2CallbackFreeMemory and not through free, since
// the importer may use a different heap.
typedef void* (*fmi2CallbackAllocateMemory)(size_t nobj, size_t size);
typedef void (*fmi2CallbackFreeMemory)(void* obj);
typedef void (*fmi2StepFinished)(fmi2ComponentEnvironment componentEnvironment, fmi2Status status);

// Filled by the importer and read by the FMU, so field order and types are part of the binary
// interface: moving a field would make the FMU call the wrong pointer.
typedef struct {
    fmi2CallbackLogger logger;
    fmi2CallbackAllocateMemory allocateMemory;
    fmi2CallbackFreeMemory freeMemory;
    // Meant for steps that finish asynchronously; it may be null when the importer does not
    // support them.
    fmi2StepFinished stepFinished;
    // Goes back as the first argument of logger and stepFinished. The two memory callbacks do not
    // receive it.
    fmi2ComponentEnvironment componentEnvironment;
} fmi2CallbackFunctions;

QUOLEX3_FMI_EXPORT const char* fmi2GetTypesPlatform(void);
QUOLEX3_FMI_EXPORT const char* fmi2GetVersion(void);
QUOLEX3_FMI_EXPORT fmi2Status fmi2SetDebugLogging(fmi2Component c, fmi2Boolean loggingOn,
                                                  size_t nCategories,
                                                  const fmi2String categories[]);
// Returns null on failure. fmuResourceLocation is a URI, whereas the resourcePath of FMI 3.0 is a
// plain file path, so code shared by both versions has to convert one of them.
QUOLEX3_FMI_EXPORT fmi2Component fmi2Instantiate(fmi2String instanceName, fmi2Type fmuType,
                                                 fmi2String fmuGUID, fmi2String fmuResourceLocation,
                                                 const fmi2CallbackFunctions* functions,
                                                 fmi2Boolean visible, fmi2Boolean loggingOn);
QUOLEX3_FMI_EXPORT void fmi2FreeInstance(fmi2Component c);
// Must come before fmi2EnterInitializationMode. As in FMI 3.0, tolerance and stopTime count just
// when their flags are set.
QUOLEX3_FMI_EXPORT fmi2Status fmi2SetupExperiment(fmi2Component c, fmi2Boolean toleranceDefined,
                                                  fmi2Real tolerance, fmi2Real startTime,
                                                  fmi2Boolean stopTimeDefined, fmi2Real stopTime);
QUOLEX3_FMI_EXPORT fmi2Status fmi2EnterInitializationMode(fmi2Component c);
QUOLEX3_FMI_EXPORT fmi2Status fmi2ExitInitializationMode(fmi2Component c);
QUOLEX3_FMI_EXPORT fmi2Status fmi2Terminate(fmi2Component c);
QUOLEX3_FMI_EXPORT fmi2Status fmi2Reset(fmi2Component c);
// Needs a single count because FMI 2.0 variables are scalar: nvr references give nvr values, and
// value[i] belongs to vr[i].
QUOLEX3_FMI_EXPORT fmi2Status fmi2GetReal(fmi2Component c, const fmi2ValueReference vr[],
                                          size_t nvr, fmi2Real value[]);
QUOLEX3_FMI_EXPORT fmi2Status fmi2GetInteger(fmi2Component c, const fmi2ValueReference vr[],
                                             size_t nvr, fmi2Integer value[]);
QUOLEX3_FMI_EXPORT fmi2Status fmi2GetBoolean(fmi2Component c, const fmi2ValueReference vr[],
                                             size_t nvr, fmi2Boolean value[]);
// The returned pointers refer to memory of the FMU, so the importer copies the text before its
// next call.
QUOLEX3_FMI_EXPORT fmi2Status fmi2GetString(fmi2Component c, const fmi2ValueReference vr[],
                                            size_t nvr, fmi2String value[]);
QUOLEX3_FMI_EXPORT fmi2Status fmi2SetReal(fmi2Component c, const fmi2ValueReference vr[],
                                          size_t nvr, const fmi2Real value[]);
QUOLEX3_FMI_EXPORT fmi2Status fmi2SetInteger(fmi2Component c, const fmi2ValueReference vr[],
                                             size_t nvr, const fmi2Integer value[]);
QUOLEX3_FMI_EXPORT fmi2Status fmi2SetBoolean(fmi2Component c, const fmi2ValueReference vr[],
                                             size_t nvr, const fmi2Boolean value[]);
QUOLEX3_FMI_EXPORT fmi2Status fmi2SetString(fmi2Component c, const fmi2ValueReference vr[],
                                            size_t nvr, const fmi2String value[]);
// Follows the same rule as fmi3GetFMUState: null on entry asks for a new snapshot, non-null reuses
// an earlier one. The 2.0 names spell "FMUstate" with a small s, and since lookup is by name that
// spelling must be kept.
QUOLEX3_FMI_EXPORT fmi2Status fmi2GetFMUstate(fmi2Component c, fmi2FMUstate* FMUstate);
QUOLEX3_FMI_EXPORT fmi2Status fmi2SetFMUstate(fmi2Component c, fmi2FMUstate FMUstate);
QUOLEX3_FMI_EXPORT fmi2Status fmi2FreeFMUstate(fmi2Component c, fmi2FMUstate* FMUstate);
QUOLEX3_FMI_EXPORT fmi2Status fmi2SerializedFMUstateSize(fmi2Component c, fmi2FMUstate FMUstate,
                                                         size_t* size);
QUOLEX3_FMI_EXPORT fmi2Status fmi2SerializeFMUstate(fmi2Component c, fmi2FMUstate FMUstate,
                                                    fmi2Byte serializedState[], size_t size);
// Yields a snapshot that still has to be applied with fmi2SetFMUstate and later released. The
// capital S in "DeSerialize" differs from the 3.0 name.
QUOLEX3_FMI_EXPORT fmi2Status fmi2DeSerializeFMUstate(fmi2Component c,
                                                      const fmi2Byte serializedState[], size_t size,
                                                      fmi2FMUstate* FMUstate);
// Takes no lengths for the value arrays: dvKnown holds nKnown entries and dvUnknown must have room
// for nUnknown.
QUOLEX3_FMI_EXPORT fmi2Status fmi2GetDirectionalDerivative(fmi2Component c,
                                                           const fmi2ValueReference vUnknown_ref[],
                                                           size_t nUnknown,
                                                           const fmi2ValueReference vKnown_ref[],
                                                           size_t nKnown, const fmi2Real dvKnown[],
                                                           fmi2Real dvUnknown[]);
// Gives input derivatives so that inputs can be extrapolated during a step instead of being held
// constant. An input of 2.0 with first derivative 3.0 reaches 2.3 after 0.1 seconds.
QUOLEX3_FMI_EXPORT fmi2Status fmi2SetRealInputDerivatives(fmi2Component c,
                                                          const fmi2ValueReference vr[], size_t nvr,
                                                          const fmi2Integer order[],
                                                          const fmi2Real value[]);
QUOLEX3_FMI_EXPORT fmi2Status fmi2GetRealOutputDerivatives(fmi2Component c,
                                                           const fmi2ValueReference vr[],
                                                           size_t nvr, const fmi2Integer order[],
                                                           fmi2Real value[]);
// Has no outputs besides the status, unlike fmi3DoStep. After fmi2Discard the importer asks
// fmi2GetRealStatus for the last successful time and fmi2GetBooleanStatus whether the FMU wants to
// end.
QUOLEX3_FMI_EXPORT fmi2Status fmi2DoStep(fmi2Component c, fmi2Real currentCommunicationPoint,
                                         fmi2Real communicationStepSize,
                                         fmi2Boolean noSetFMUStatePriorToCurrentPoint);
// Applies to a step that returned fmi2Pending; a step that completes within fmi2DoStep leaves
// nothing to cancel.
QUOLEX3_FMI_EXPORT fmi2Status fmi2CancelStep(fmi2Component c);
QUOLEX3_FMI_EXPORT fmi2Status fmi2GetStatus(fmi2Component c, const fmi2StatusKind s,
                                            fmi2Status* value);
QUOLEX3_FMI_EXPORT fmi2Status fmi2GetRealStatus(fmi2Component c, const fmi2StatusKind s,
                                                fmi2Real* value);
QUOLEX3_FMI_EXPORT fmi2Status fmi2GetIntegerStatus(fmi2Component c, const fmi2StatusKind s,
                                                   fmi2Integer* value);
QUOLEX3_FMI_EXPORT fmi2Status fmi2GetBooleanStatus(fmi2Component c, const fmi2StatusKind s,
                                                   fmi2Boolean* value);
// The text, like that from fmi2GetString, belongs to the FMU and must not be freed by the caller.
QUOLEX3_FMI_EXPORT fmi2Status fmi2GetStringStatus(fmi2Component c, const fmi2StatusKind s,
                                                  fmi2String* value);

#ifdef __cplusplus
}
#endif

#endif /* QUOLEX3_FMI_STANDARD_HEADERS */
