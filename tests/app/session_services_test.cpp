/*
 * Checks two links that service registration sets up between world code and the race session:
 * layout edits, followed from send through flush to handler, and the wind's sway of the tree grid.
 * Both tests work on global service tables and pointers, so each copies the table it changes first
 * and puts it back last.
 */
#include "app/simulation_services.h"
#include "app/session_services.h"

#include <gtest/gtest.h>

#include "net/game_batch.h"
#include "race/game_session.h"
#include "race/game_state.h"
#include "race/race_object.h"
#include "race/session_clock.h"
#include "race/session_links.h"
#include "world/layout.h"
#include "world/layout_packets.h"
#include "world/sphere_grid.h"
#include "world/world.h"
#include "core/settings.h"
#include "core/shell_globals.h"

namespace {

int Cleared = 0;

TEST(SessionServices, ALayoutEditOfWorldCodeReachesItsHandlerThroughTheSessionLoop)
{
    const LayoutServices saved = GetLayoutServices();
    RegisterSimulationServices();
    // Copied after registration, so that only inSimSendTiny is replaced and the other registered
    // entries stay in force.
    LayoutServices layout = GetLayoutServices();
    layout.inSimSendTiny = [](int subtype) { Cleared += subtype == TinyLayoutCleared ? 1 : 0; };
    SetLayoutServices(layout);
    ResetSessionAsHost();
    Cleared = 0;

    // Without a session the world's own hand-off applies it at the flush.
    SendLayoutClear();
    FlushLayoutGameBatch();
    EXPECT_EQ(Cleared, 1);

    // In a session it goes through the own ring and is applied by the next
    // session frame, as every game packet.
    CreateRaceObject();
    GameSession *session = new GameSession;
    GameSessionPtr = session;
    Cleared = 0;
    SendLayoutClear();
    FlushLayoutGameBatch();
    // Still 0 because the flush has only stored one frame on the own connection; RunSessionFrame
    // then delivers it.
    EXPECT_EQ(Cleared, 0);
    EXPECT_EQ(ConnTable[OwnConnIndex].framesStored, 1u);
    RunSessionFrame();
    EXPECT_EQ(Cleared, 1);

    // Cleared before the delete so that the global never points at a freed session.
    GameSessionPtr = nullptr;
    delete session;
    DeleteRaceObject();
    ResetSession(0, 0);
    SetLayoutServices(saved);
}

TEST(SessionServices, TheFramesSwayMovesTheTreesGridInTheWorldsWindUnlessTreesAreOff)
{
    const SessionLinkServices saved = SessionLinks;
    const int savedTrees = NoTrees;
    RegisterSessionServices();
    ASSERT_NE(SessionLinks.swaySphereGrid, nullptr);
    World *world = WorldCreate();
    CurrentWorld = world;
    world->wind.velocity[0] = 8.0f;
    GameClockStep = 20;
    struct Case {
        int noTrees;
        bool moves;
    };
    for (const Case &c : {Case{0, true}, Case{2, false}}) {
        // Rebuilt for each case, so the second does not start from the grid the first one swayed.
        BuildSphereGrid();
        NoTrees = c.noTrees;
        const FixVector before = TreeSphereGrid.At(8, 6).current;
        SessionLinks.swaySphereGrid();
        const FixVector after = TreeSphereGrid.At(8, 6).current;
        // A shift in x or y alone counts as movement; z is not compared.
        EXPECT_EQ(after.x != before.x || after.y != before.y, c.moves) << c.noTrees;
    }
    NoTrees = savedTrees;
    GameClockStep = 0;
    WorldDestroy(world);
    CurrentWorld = nullptr;
    BuildSphereGrid();
    SessionLinks = saved;
}

}  // namespace
