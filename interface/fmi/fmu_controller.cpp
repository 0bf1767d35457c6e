// SPDX-License-Identifier: BSD-2-Clause
// The controller FMU's instantiation functions.
#include "variables.h"

namespace {
constexpr const quolex3::fmi::model_info& this_model = quolex3::fmi::controller_model;
}

#include "fmu_model.h"
