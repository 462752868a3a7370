#pragma once

// The renderer started on the recording device, in a scene, for tests that
// check what a draw sends to the device: the render link reports an
// 800 x 600 screen and drops log lines, the graphics are started and the
// device's log is empty when the test begins. A fixture with more to set up
// derives from it, calls its SetUp first and its TearDown last.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/recording_device.h"
#include "render/geometry_batch.h"
#include "render/render_device.h"
#include "render/render_link.h"
#include "render/screen_modes.h"

class RecordingSceneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RenderShellLink link{};
        link.screenWidth = &screenWidth;
        link.screenHeight = &screenHeight;
        link.logLine = [](const char *) {};
        SetRenderShellLink(link);
        ASSERT_TRUE(UseGraphicsDevice(&Device));
        ASSERT_EQ(StartRenderer(1, -1, 0), 0);
        ASSERT_EQ(StartGraphics(), 1);
        BeginRenderScene();
        Device.ClearLog();
    }
    void TearDown() override
    {
        StopGraphics();
        UseGraphicsDevice(nullptr);
        SetRenderShellLink(RenderShellLink{});
    }

    // The first `count` vertices of the vertex buffer bound last.
    std::vector<WorldVertex> BoundVertices(uint32_t count) const
    {
        const std::vector<DeviceCall> binds = Device.CallsNamed("SetStreamSource");
        if (binds.empty()) {
            return {};
        }
        const std::vector<uint8_t> bytes = Device.BufferBytes(binds.back().args[0]);
        std::vector<WorldVertex> out(count);
        std::memcpy(out.data(), bytes.data(), std::min(bytes.size(), count * sizeof(WorldVertex)));
        return out;
    }

    // The vertices of the last indexed draw, from the vertex buffer bound last.
    std::vector<WorldVertex> LastDrawVertices() const
    {
        const std::vector<DeviceCall> draws = Device.CallsNamed("DrawIndexedTriangles");
        if (draws.empty()) {
            return {};
        }
        return BoundVertices(draws.back().args[1]);
    }

    int screenWidth = 800;
    int screenHeight = 600;
    RecordingDevice Device;
};
