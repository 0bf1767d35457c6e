// SPDX-License-Identifier: BSD-2-Clause
// Writes an FMU's description files from the variable table (run at build
// time):
//   fmi_describe MODEL VERSION OUT.xml [SOURCE...]   modelDescription.xml
//   (VERSION 2 or 3) fmi_describe MODEL build OUT.xml SOURCE...
//   sources/buildDescription.xml
// MODEL is controller or vehicle; SOURCE paths are relative to sources/.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "model_description.h"

int main(int argc, char** argv) {
    namespace q = quolex3::fmi;
    if (argc < 4) {
        std::fprintf(stderr,
                     "usage: fmi_describe controller|vehicle 2|3|build "
                     "OUT.xml [SOURCE...]\n");
        return 2;
    }
    const std::string model = argv[1], what = argv[2];
    const q::model_info* m = model == "controller" ? &q::controller_model
                             : model == "vehicle"  ? &q::vehicle_model
                                                   : nullptr;
    if (!m || (what != "2" && what != "3" && what != "build")) {
        std::fprintf(stderr, "fmi_describe: unknown model or kind\n");
        return 2;
    }
    const std::vector<std::string> sources(argv + 4, argv + argc);
    const std::string text = what == "build"
                                 ? q::build_description(*m, sources)
                                 : q::model_description(*m, what == "3" ? 3 : 2, sources);
    std::FILE* f = std::fopen(argv[3], "wb");
    if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fclose(f) != 0) {
        std::fprintf(stderr, "fmi_describe: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
