// SPDX-License-Identifier: BSD-2-Clause
// modelDescription.xml (FMI 2.0 or 3.0) and sources/buildDescription.xml,
// written from the variable table.
#pragma once

#include <string>
#include <vector>

#include "variables.h"

namespace quolex3::fmi {

// sources: the files of the source FMU, relative to sources/ (FMI 2.0 lists
// the compiled ones in the model description).
std::string model_description(const model_info& m, int version,
                              const std::vector<std::string>& sources);

std::string build_description(const model_info& m, const std::vector<std::string>& sources);

}  // namespace quolex3::fmi
