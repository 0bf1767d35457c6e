// SPDX-License-Identifier: BSD-2-Clause
// The instantiation functions of one FMU's library: QUOLEX3_FMU_MODEL is 1
// for the controller, 2 for the vehicle.
#include "entry.h"

#if !defined(QUOLEX3_FMU_MODEL) || (QUOLEX3_FMU_MODEL != 1 && QUOLEX3_FMU_MODEL != 2)
#error "QUOLEX3_FMU_MODEL must be 1 (controller) or 2 (vehicle)"
#endif

namespace {
// Exports the two calls that create an instance, one for each FMI version, and forwards both to
// the shared code in quolex3::fmi with the same this_model. The build's QUOLEX3_FMU_MODEL picks
// that model at compile time, so one source gives either library, and a value other than 1 or 2
// stops the build.
constexpr const quolex3::fmi::model_info& this_model =
    QUOLEX3_FMU_MODEL == 1 ? quolex3::fmi::controller_model : quolex3::fmi::vehicle_model;
}

extern "C" {

// The unnamed arguments are there for the standard's signature and are dropped: no resource path,
// early return or intermediate update reaches instantiate3.
fmi3Instance fmi3InstantiateCoSimulation(
    fmi3String instanceName, fmi3String instantiationToken, fmi3String /*resourcePath*/,
    fmi3Boolean /*visible*/, fmi3Boolean loggingOn, fmi3Boolean eventModeUsed,
    fmi3Boolean /*earlyReturnAllowed*/,
    const fmi3ValueReference /*requiredIntermediateVariables*/[],
    size_t /*nRequiredIntermediateVariables*/, fmi3InstanceEnvironment instanceEnvironment,
    fmi3LogMessageCallback logMessage, fmi3IntermediateUpdateCallback /*intermediateUpdate*/) {
    return quolex3::fmi::instantiate3(this_model, instanceName, instantiationToken, loggingOn,
                                      eventModeUsed, instanceEnvironment, logMessage);
}

fmi2Component fmi2Instantiate(fmi2String instanceName, fmi2Type fmuType, fmi2String fmuGUID,
                              fmi2String /*fmuResourceLocation*/,
                              const fmi2CallbackFunctions* functions, fmi2Boolean /*visible*/,
                              fmi2Boolean loggingOn) {
    return quolex3::fmi::instantiate2(this_model, instanceName, fmuType, fmuGUID, functions,
                                      loggingOn);
}

}  // extern "C"
