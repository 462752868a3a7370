#include "app/program_environment.h"

#include <cstdlib>
#include <cstring>

#include "core/settings.h"
#include "platform/recording_device.h"
#include "screens/main_menu.h"

namespace {

// KZV_TEST_USER_NAME, put over the settings once they are read.
char EnvironmentUserName[UserNameSize] = {};

bool EnvironmentFlagSet(const char *name)
{
    const char *value = std::getenv(name);
    return value != nullptr && std::strcmp(value, "1") == 0;
}

}  // namespace

void ReadProgramEnvironment(ProgramServices &services)
{
    if (EnvironmentFlagSet("KZV_START_RACE")) {
        StartRaceOnEntry = 1;
    }
    if (EnvironmentFlagSet("KZV_TEST_RECORDING_DEVICE")) {
        // The device lives as long as the process: the program draws on it
        // up to its last frame.
        static RecordingDevice testDevice;
        testDevice.logCalls = false;
        services.graphicsDevice = &testDevice;
    }
    if (const char *user = std::getenv("KZV_TEST_USER_NAME")) {
        std::strncpy(EnvironmentUserName, user, UserNameSize - 1);
        std::strncpy(UserName, user, UserNameSize - 1);
    }
}

void ApplyEnvironmentSettings()
{
    if (EnvironmentUserName[0] != 0) {
        std::memcpy(UserName, EnvironmentUserName, UserNameSize);
    }
}
