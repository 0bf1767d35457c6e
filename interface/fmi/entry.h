// SPDX-License-Identifier: BSD-2-Clause
// Instantiation for a given model: the one model-dependent part of the entry
// points (fmu_model.cpp names the model of each library; the fuzz target
// picks one at run time).
#pragma once

#include "fmi_api.h"
#include "variables.h"

namespace quolex3::fmi {

fmi3Instance instantiate3(const model_info& m, fmi3String instanceName,
                          fmi3String instantiationToken, fmi3Boolean loggingOn,
                          fmi3Boolean eventModeUsed, fmi3InstanceEnvironment environment,
                          fmi3LogMessageCallback logMessage);

fmi2Component instantiate2(const model_info& m, fmi2String instanceName, fmi2Type fmuType,
                           fmi2String fmuGUID, const fmi2CallbackFunctions* functions,
                           fmi2Boolean loggingOn);

}  // namespace quolex3::fmi
