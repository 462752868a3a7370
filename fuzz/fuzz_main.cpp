// The fuzz targets' common program: every target of fuzz/ is linked in, each
// under its own entry point, and the program runs the one its name gives:
// kzv_fuzz_<name> (a link to this program in the build tree), or kzv_fuzz
// with KZV_FUZZ_TARGET=<name>.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#define KZV_FUZZ_TARGET(name) extern "C" int KzvFuzzEntry_##name(const uint8_t *data, size_t size);
#include "fuzz_targets.inc"
#undef KZV_FUZZ_TARGET

namespace {

struct FuzzTarget {
    const char *name;
    int (*entry)(const uint8_t *data, size_t size);
};

const FuzzTarget FuzzTargets[] = {
#define KZV_FUZZ_TARGET(name) {#name, KzvFuzzEntry_##name},
#include "fuzz_targets.inc"
#undef KZV_FUZZ_TARGET
};

int (*ChosenEntry)(const uint8_t *data, size_t size) = nullptr;

// The target named by the program's own name (kzv_fuzz_<name>), else by
// KZV_FUZZ_TARGET.
const char *ChosenName(const char *program)
{
    const char *base = std::strrchr(program, '/');
    base = base != nullptr ? base + 1 : program;
    const char prefix[] = "kzv_fuzz_";
    if (std::strncmp(base, prefix, sizeof(prefix) - 1) == 0) {
        return base + sizeof(prefix) - 1;
    }
    return std::getenv("KZV_FUZZ_TARGET");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    const char *name = *argc > 0 ? ChosenName((*argv)[0]) : nullptr;
    if (name != nullptr) {
        for (const FuzzTarget &target : FuzzTargets) {
            if (std::strcmp(target.name, name) == 0) {
                ChosenEntry = target.entry;
                return 0;
            }
        }
    }
    std::fprintf(stderr, "kzv_fuzz: no such fuzz target \"%s\"; run it as kzv_fuzz_<name> or with KZV_FUZZ_TARGET=<name>:\n",
                 name != nullptr ? name : "");
    for (const FuzzTarget &target : FuzzTargets) {
        std::fprintf(stderr, "  %s\n", target.name);
    }
    std::exit(2);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return ChosenEntry(data, size);
}
