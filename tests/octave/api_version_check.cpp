// SPDX-License-Identifier: BSD-2-Clause
// Loads the MEX file as the host does and checks the two values that
// mexfilerequiredapiversion reports. Exit status 0 on success.
#include <dlfcn.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s MEXFILE\n", argv[0]);
        return 2;
    }
    // Lazy binding: the host's matrix API is not present in this process
    // and is never called here.
    void* module = dlopen(argv[1], RTLD_LAZY | RTLD_LOCAL);
    if (!module) {
        std::fprintf(stderr, "dlopen: %s\n", dlerror());
        return 1;
    }
    using version_fn = void (*)(unsigned int*, unsigned int*);
    auto version = reinterpret_cast<version_fn>(dlsym(module, "mexfilerequiredapiversion"));
    if (!version || !dlsym(module, "mexFunction")) {
        std::fprintf(stderr, "missing export: %s\n", dlerror());
        return 1;
    }
    unsigned int first = 0xdeadbeef, second = 0xdeadbeef;
    version(&first, &second);
    std::printf("mexfilerequiredapiversion: %u 0x%x\n", first, second);
    return first == 131595u && second == 0x7300000u ? 0 : 1;
}
