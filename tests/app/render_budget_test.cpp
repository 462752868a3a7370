// The frame of the twenty-car race (the render benchmark's scene) on the
// recording device, without a window: what reaches the device stays within
// the recorded per-frame budget, and no state, texture binding or vertex
// shader selection repeats what the device already holds.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "bench/render_frame/race_frame_run.h"
#include "tests/build_paths.h"
#include "tests/default_data_copy.h"

namespace {

// The recorded budget of the frame (docs/render_performance.md). Raised
// only on purpose, with the change to the scene or the drawing that needs
// it.
// Raised when the cars' rims, hubs and cockpit parts began to draw (each
// near wheel's rim and hub render objects, lit with the added pass).
constexpr int BudgetDrawCalls = 800;
constexpr int BudgetStateChanges = 1300;  // render states plus stage states
constexpr int BudgetTextureBinds = 1250;
constexpr int BudgetShaderSelections = 380;
constexpr int BudgetConstantRegisters = 3900;
// Frames whose counts are checked after the warm-up.
constexpr int BudgetFrames = 3;

TEST(RenderBudget, TwentyCarFrameStaysWithinItsBudgetWithoutRepeatedStates)
{
    RecordingDevice device;
    device.logCalls = false;
    // The build's default data set, written once and copied (tests/default_data_copy.h).
    const std::filesystem::path run = std::filesystem::absolute("render_budget_run");
    ASSERT_TRUE(test_data::WriteDefaultData(build_paths::DataGenerator(), run));
    ASSERT_TRUE(race_frame::PrepareRaceFolder(run));
    DeviceFrameCounts frames[BudgetFrames] = {};
    int seen = 0;
    race_frame::Current = race_frame::Run{};
    race_frame::Current.recording = &device;
    race_frame::Current.onFrame = [&](const DeviceFrameCounts &counts) {
        frames[seen++] = counts;
        return seen < BudgetFrames;
    };
    race_frame::RunProgramToFrame();
    ASSERT_TRUE(race_frame::Current.reached) << "the race never reached the measured frame";
    ASSERT_EQ(seen, BudgetFrames);
    for (const DeviceFrameCounts &c : frames) {
        std::printf("draws %d prims %d render states %d stage states %d texture binds %d shader selections %d "
                    "constant registers %d repeated states %d repeated shaders %d\n",
                    c.drawCalls, c.triangles, c.renderStates, c.stageStates, c.textureBinds, c.shaderSelections,
                    c.constantRegisters, c.repeatedStates, c.repeatedShaders);
        // A real frame: the track, the cars and the interface were drawn.
        EXPECT_GT(c.drawCalls, 100);
        EXPECT_GT(c.triangles, 10000);
        EXPECT_EQ(c.repeatedStates, 0);
        EXPECT_EQ(c.repeatedShaders, 0);
        EXPECT_LE(c.drawCalls, BudgetDrawCalls);
        EXPECT_LE(c.renderStates + c.stageStates, BudgetStateChanges);
        EXPECT_LE(c.textureBinds, BudgetTextureBinds);
        EXPECT_LE(c.shaderSelections, BudgetShaderSelections);
        EXPECT_LE(c.constantRegisters, BudgetConstantRegisters);
    }
}

}  // namespace
