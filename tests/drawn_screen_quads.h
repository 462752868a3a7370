#pragma once

// The screen quads a recording device was asked to draw: each indexed draw's
// vertices, read from the vertex buffer bound for it, four to a quad. A draw
// whose buffer is shorter than its vertex count, or whose count is not whole
// quads, gives none.

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/recording_device.h"
#include "render/geometry_batch.h"

inline std::vector<std::array<ScreenVertex, 4>> DrawnScreenQuads(const RecordingDevice &device)
{
    const std::vector<DeviceCall> binds = device.CallsNamed("SetStreamSource");
    const std::vector<DeviceCall> draws = device.CallsNamed("DrawIndexedTriangles");
    std::vector<std::array<ScreenVertex, 4>> quads;
    for (size_t d = 0; d < draws.size() && d < binds.size(); ++d) {
        const uint32_t count = draws[d].args[1];
        const std::vector<uint8_t> bytes = device.BufferBytes(binds[d].args[0]);
        if (count % 4 != 0 || bytes.size() < count * sizeof(ScreenVertex)) {
            continue;
        }
        std::vector<ScreenVertex> v(count);
        std::memcpy(v.data(), bytes.data(), count * sizeof(ScreenVertex));
        for (size_t q = 0; q + 3 < v.size(); q += 4) {
            quads.push_back({v[q], v[q + 1], v[q + 2], v[q + 3]});
        }
    }
    return quads;
}
