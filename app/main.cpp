#include <cstdlib>
#include <cstring>

#include "app/program.h"
#include "core/settings.h"
#include "platform/recording_device.h"
#include "screens/main_menu.h"

namespace {

bool EnvironmentFlagSet(const char *name)
{
    const char *value = std::getenv(name);
    return value != nullptr && std::strcmp(value, "1") == 0;
}

}  // namespace

int main(int argc, char **argv)
{
    // KZV_START_RACE=1 skips the menus and starts the race of the "cfg"
    // grid at once (docs/front_end.md).
    if (EnvironmentFlagSet("KZV_START_RACE")) {
        StartRaceOnEntry = 1;
    }
    // KZV_TEST_RECORDING_DEVICE=1, for process tests only: the program draws
    // on the recording device, with no window and no OpenGL, so that tests
    // can run guests and hosts with graphics headless (docs/render_device.md).
    if (EnvironmentFlagSet("KZV_TEST_RECORDING_DEVICE")) {
        static RecordingDevice testDevice;
        testDevice.logCalls = false;
        ProgramServices services{};
        services.graphicsDevice = &testDevice;
        SetProgramServices(services);
    }
    // KZV_TEST_USER_NAME=<name>, for process tests only: the registered user
    // name a guest joins with (a person types it on the multiplayer menu).
    if (const char *user = std::getenv("KZV_TEST_USER_NAME")) {
        std::strncpy(UserName, user, UserNameSize - 1);
    }
    return RunProgram(argc, argv);
}
