#include <cstdlib>
#include <cstring>

#include "app/program.h"
#include "screens/main_menu.h"

int main(int argc, char **argv)
{
    // KZV_START_RACE=1 skips the menus and starts the race of the "cfg"
    // grid at once (docs/front_end.md).
    if (const char *quick = std::getenv("KZV_START_RACE"); quick != nullptr && std::strcmp(quick, "1") == 0) {
        StartRaceOnEntry = 1;
    }
    return RunProgram(argc, argv);
}
