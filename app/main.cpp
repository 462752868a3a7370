/*
 * Sets the services before RunProgram, which copies them once on entry.
 */
#include "app/program.h"
#include "app/program_environment.h"

int main(int argc, char **argv)
{
    ProgramServices services{};
    ReadProgramEnvironment(services);
    SetProgramServices(services);
    return RunProgram(argc, argv);
}
