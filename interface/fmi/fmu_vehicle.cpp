// SPDX-License-Identifier: BSD-2-Clause
// The vehicle FMU's instantiation functions.
#include "variables.h"

namespace {
constexpr const quolex3::fmi::model_info& this_model = quolex3::fmi::vehicle_model;
}

#include "fmu_model.h"
