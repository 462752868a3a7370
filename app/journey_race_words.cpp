// The journey dump's race lines (test-only; app/journey_race_words.h).

#include "app/journey_race_words.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "vehicle/car_object.h"
#include "vehicle/car_setup.h"
#include "world/path.h"
#include "world/path_follower.h"
#include "world/world.h"

namespace {

constexpr float PilotUnitsPerMetre = 65536.0f;
constexpr float PilotNodeSpacing = 5.0f;        // metres between path nodes
constexpr float PilotLateralGrip = 5.0f;        // m/s^2 the hints allow across the road
constexpr float PilotBraking = 3.5f;            // m/s^2 the hints allow for slowing down
constexpr float PilotTopTarget = 40.0f;         // m/s on the straights

float PilotMetres(int64_t units)
{
    return static_cast<float>(units) / PilotUnitsPerMetre;
}

// How sharply the path turns at node i (1/m): the change of direction over
// the spacing to the next node.
float PilotCurvature(const Path &path, int i)
{
    const PathNode &a = path.nodes[i];
    const PathNode &b = path.nodes[(i + 1) % path.nodeCount];
    const float cross = a.direction[0] * b.direction[1] - a.direction[1] * b.direction[0];
    const float dot = a.direction[0] * b.direction[0] + a.direction[1] * b.direction[1];
    return std::fabs(std::atan2(cross, dot)) / PilotNodeSpacing;
}

}  // namespace

void AppendJourneyPilotWords(std::string &out, const CarObject &car)
{
    const PathFollower *follower = car.pathFollower;
    if (follower == nullptr || follower->path == nullptr || follower->node < 0 || car.setup == nullptr ||
        follower->path->nodeCount < 3) {
        return;
    }
    const Path &path = *follower->path;
    const int n = path.nodeCount;
    const int node = follower->node % n;

    // Pure pursuit: the first centre-line node at least the look-ahead
    // distance away, steered along the arc through it.
    const float lookAhead = std::max(8.0f, 0.9f * car.speed);
    const float right[2] = {car.orientation[0], car.orientation[3]};
    float dx = 0.0f;
    float dy = 0.0f;
    for (int k = 1; k < 60; ++k) {
        int32_t target[3] = {};
        path.nodes[(node + k) % n].GetLateralPoint(target, 0.0f, 0.0f);
        dx = PilotMetres(static_cast<int64_t>(target[0]) - car.position.x);
        dy = PilotMetres(static_cast<int64_t>(target[1]) - car.position.y);
        if (dx * dx + dy * dy >= lookAhead * lookAhead) {
            break;
        }
    }
    const float sideways = dx * right[0] + dy * right[1];
    const float distance2 = std::max(dx * dx + dy * dy, 1.0f);
    const float wheelAngle = std::atan(car.wheelbase * 2.0f * sideways / distance2);
    const float fullLock = static_cast<float>(car.setup->maxLock) * 3.14159265f / 180.0f;
    const float aim = fullLock > 0.0f ? std::clamp(wheelAngle / fullLock, -1.0f, 1.0f) : 0.0f;
    const float steer = (static_cast<float>(car.inputs[0]) - 32768.0f) / 32768.0f;

    // The speed the sharpest bend within braking reach allows.
    float target = PilotTopTarget;
    float ahead = 0.0f;
    for (int k = 0; k < 80 && ahead < 150.0f; ++k) {
        const float curvature = PilotCurvature(path, (node + k) % n);
        if (curvature > 1e-4f) {
            const float corner = std::sqrt(PilotLateralGrip / curvature);
            target = std::min(target, std::sqrt(corner * corner + 2.0f * PilotBraking * ahead));
        }
        ahead += PilotNodeSpacing;
    }

    // The angle (radians) from the road's direction at the car's node to the
    // car's heading, on the ground plane.
    const PathNode &here = path.nodes[node];
    const float forward[2] = {car.orientation[1], car.orientation[4]};
    const float heading = std::atan2(here.direction[0] * forward[1] - here.direction[1] * forward[0],
                                     here.direction[0] * forward[0] + here.direction[1] * forward[1]);

    char line[160];
    std::snprintf(line, sizeof(line), "pilot aim=%.4f steer=%.4f target=%.2f lights=%d heading=%.4f\n",
                  static_cast<double>(aim), static_cast<double>(steer), static_cast<double>(target),
                  CurrentWorld != nullptr ? static_cast<int>(CurrentWorld->startLightState) : -1,
                  static_cast<double>(heading));
    out += line;
}
