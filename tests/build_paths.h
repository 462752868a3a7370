#pragma once

// Where the programs that the tests start and the files they compare with
// are: in the build tree (the programs, the shots kept for a person) and in
// the source tree (reference pictures and signatures). The paths are compiled
// into build_paths.cpp alone, so the test files carry no path of either tree:
// their objects are the same in every clone (ccache shares them) and they
// join the unity batches of their folder.
namespace build_paths {

const char *Program();        // the program, kzv
const char *DataGenerator();  // the data generator, kzv_datagen
const char *ReplayDriver();   // tests/replay_driver
const char *NetDriver();      // tests/net/net_driver
const char *MasterStandIn();  // the master server's stand-in
const char *InSimProbe();     // the InSim probe
const char *Restarter();      // the restarter, kzv_restart
const char *ShotDir();        // shots kept for a person, in the build tree
const char *AppTestData();    // tests/app/data: the app tests' references
const char *InSimTestData();  // tests/insim/data: the InSim tests' references
const char *SourceDir();      // the source tree's root

}  // namespace build_paths
