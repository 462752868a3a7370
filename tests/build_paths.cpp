/*
 * Hands out the paths that the build defines as KZV_ macros. They are string literals, so the
 * pointers stay valid for the whole run.
 */
#include "tests/build_paths.h"

namespace build_paths {

const char *Program() { return KZV_BUILT_PROGRAM; }
const char *DataGenerator() { return KZV_BUILT_DATAGEN; }
const char *ReplayDriver() { return KZV_BUILT_REPLAY_DRIVER; }
const char *NetDriver() { return KZV_BUILT_NET_DRIVER; }
const char *MasterStandIn() { return KZV_BUILT_MASTER_STAND_IN; }
const char *InSimProbe() { return KZV_BUILT_INSIM_PROBE; }
const char *Restarter() { return KZV_BUILT_RESTARTER; }
const char *ShotDir() { return KZV_BUILD_SHOT_DIR; }
// Adjacent literals join into one path, so the macro must itself be a string literal.
const char *AppTestData() { return KZV_SOURCE_TESTS_DIR "/app/data"; }
const char *InSimTestData() { return KZV_SOURCE_TESTS_DIR "/insim/data"; }
const char *SourceDir() { return KZV_SOURCE_ROOT_DIR; }

}  // namespace build_paths
