// SPDX-License-Identifier: BSD-2-Clause
// The instantiation functions of one FMU's library, for the model this_model
// that the including file (fmu_controller.cpp, fmu_vehicle.cpp) names: the
// only code that differs between the two libraries.
#pragma once

#include "entry.h"

extern "C" {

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
