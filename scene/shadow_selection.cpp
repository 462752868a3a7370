// The cars' shadows: where each car's shadow falls and which track objects
// take it (while the car is drawn), which cars cast one in a scene pass,
// and the caster records the render layer draws them from.

#include <cmath>
#include <cstring>

#include "core/settings.h"
#include "race/game_session.h"
#include "race/race_object.h"
#include "render/render_device.h"
#include "render/render_object.h"
#include "render/shadow_casters.h"
#include "render/shadow_textures.h"
#include "render/standard_textures.h"
#include "render/material.h"
#include "render/view.h"
#include "scene/car_draw.h"
#include "scene/scene_pass.h"
#include "vehicle/car_object.h"
#include "vehicle/car_wheel.h"
#include "world/lit_mesh_object.h"
#include "world/map_square.h"
#include "world/world.h"

namespace {

constexpr float ShadowSelectionFix = 1.0f / 65536.0f;
// The sun shadow's grey: the ground keeps this share of its light.
constexpr float SunShadowLevel = 0.45f;
// A light shadow (the soft patch under the car) darkens to this level
// near the ground.
constexpr float LightShadowLevel = 0.6f;

struct ShadowCandidate {
    CarObject *car;
    float distance;   // squared, m^2
};

void AddReceiver(CarObject &car, WorldObject *object)
{
    if (object == nullptr || car.receiverCount >= 16) {
        return;
    }
    for (int i = 0; i < car.receiverCount; ++i) {
        if (car.shadowReceivers[i] == object) {
            return;
        }
    }
    car.shadowReceivers[car.receiverCount++] = object;
}

// The lit track objects whose bounds touch the circle (x, y, r) (16.16).
void CollectReceiversAround(CarObject &car, int32_t x, int32_t y, int32_t r)
{
    const World *world = CurrentWorld;
    int i0 = 0, i1 = 0, j0 = 0, j1 = 0;
    if (world == nullptr || !world->GetGridRange(i0, i1, j0, j1, x, y, r)) {
        return;
    }
    for (int j = j0; j <= j1; ++j) {
        for (int i = i0; i <= i1; ++i) {
            const MapSquare &square = world->mapSquares[j * WorldGridSize + i];
            for (int n = 0; n < square.solidCount && square.solidList != nullptr; ++n) {
                WorldObject *object = square.solidList[n];
                if (object == nullptr || !object->HasLitMesh()) {
                    continue;
                }
                if (static_cast<int64_t>(object->maxX) < static_cast<int64_t>(x) - r ||
                    static_cast<int64_t>(object->minX) > static_cast<int64_t>(x) + r ||
                    static_cast<int64_t>(object->maxY) < static_cast<int64_t>(y) - r ||
                    static_cast<int64_t>(object->minY) > static_cast<int64_t>(y) + r) {
                    continue;
                }
                AddReceiver(car, object);
            }
        }
    }
}

}  // namespace

void PlaceCarShadow(CarObject &car, int pass, int nearEnough)
{
    car.receiverCount = 0;
    if (ShadowMode <= 0 || pass < 3 || !nearEnough || CurrentWorld == nullptr) {
        return;
    }
    // The shadow point: the ground under the car's wheels (their contact
    // heights), or the car's lowest point without wheels.
    float base = car.lowestPoint;
    if (car.wheelCount > 0) {
        float sum = 0.0f;
        for (int i = 0; i < car.wheelCount && i < MaxCarWheels; ++i) {
            sum += car.wheels[i].position[2] - car.wheels[i].radius;
        }
        base = sum / static_cast<float>(car.wheelCount);
    }
    const float *o = car.orientation;
    const int32_t ground[3] = {car.position.x + static_cast<int32_t>(std::lround(o[2] * base * 65536.0f)),
                               car.position.y + static_cast<int32_t>(std::lround(o[5] * base * 65536.0f)),
                               car.position.z + static_cast<int32_t>(std::lround(o[8] * base * 65536.0f))};
    const FixVector &sun = CurrentView->sunDir;
    car.sunShadow = 1;
    for (int k = 0; k < 3; ++k) {
        const int32_t s = k == 0 ? sun.x : (k == 1 ? sun.y : sun.z);
        car.shadowPosition[k] = ground[k] + 100 * s;
    }
    // The soft patch under the car while it stands on the ground.
    const float height = car.radius > 0.0f ? car.radius : 2.0f;
    const float above = -base;   // car origin above its ground point
    const float third = height / 3.0f;
    if (above < third) {
        const float low = LightShadowLevel;
        const float t = above <= third * 0.5f ? 0.0f : (above - third * 0.5f) / (third * 0.5f);
        car.shadowFade = low + (1.0f - low) * (t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t));
        car.lightShadow = 1;
    }
    // The objects the car touched take its shadow, and the lit objects
    // around its shadow's place along the sun.
    for (int i = 0; i < car.nearCount && i < 16; ++i) {
        if (car.nearObjects[i] != nullptr && car.nearObjects[i]->HasLitMesh()) {
            AddReceiver(car, car.nearObjects[i]);
        }
    }
    const float horizontal = static_cast<float>(sun.x) * ShadowSelectionFix * static_cast<float>(sun.x) *
                                 ShadowSelectionFix +
                             static_cast<float>(sun.y) * ShadowSelectionFix * static_cast<float>(sun.y) *
                                 ShadowSelectionFix;
    int32_t cx = ground[0];
    int32_t cy = ground[1];
    const int32_t reach = static_cast<int32_t>(std::lround(car.shadowSize * 65536.0f));
    if (horizontal > 0.01f && sun.z > 0) {
        // The shadow lies off the car by the car's height along the sun.
        const float run = 1.2f / (static_cast<float>(sun.z) * ShadowSelectionFix);
        cx -= static_cast<int32_t>(std::lround(static_cast<float>(sun.x) * run));
        cy -= static_cast<int32_t>(std::lround(static_cast<float>(sun.y) * run));
    }
    CollectReceiversAround(car, cx, cy, reach);
}

void CarObject::SetupShadowCaster(int index, int kind, int highDetail)
{
    if (index < 0 || index >= MaxShadowCasters) {
        return;
    }
    const uint32_t bit = 1u << index;
    for (int i = 0; i < receiverCount && i < 16; ++i) {
        if (shadowReceivers[i] != nullptr && shadowReceivers[i]->HasLitMesh()) {
            static_cast<LitMeshObject *>(shadowReceivers[i])->shadowReceiverMask |= bit;
        }
    }
    ShadowCaster &caster = ShadowCasters[index];
    caster.preset = 0;
    caster.cellKind = highDetail ? 0 : 1;
    caster.objectCount = 0;
    caster.allVertices = 0;
    caster.texture = nullptr;
    // The body's flat shadow mesh (with its bounds, which place the light's
    // view), and the wheels drawn this frame that have bounds of their own.
    if (shadowObject != nullptr && shadowObject->built && shadowObject->bounds != nullptr) {
        std::memcpy(shadowObject->matrix, worldMatrix, sizeof worldMatrix);
        AddShadowCaster(&caster, shadowObject, 0);
    }
    for (int w = 0; w < wheelCount && w < MaxCarWheels; ++w) {
        if (wheelMeshes[w] != nullptr && wheelMeshes[w]->built && wheelMeshes[w]->bounds != nullptr) {
            AddShadowCaster(&caster, wheelMeshes[w], 0);
        }
    }
    if (kind == 1) {
        // Straight down, along the car.
        caster.lightDirection[0] = 0.0f;
        caster.lightDirection[1] = 0.0f;
        caster.lightDirection[2] = -1.0f;
        caster.lightDirection[3] = 0.0f;
        const uint8_t grey = static_cast<uint8_t>(std::lround(shadowFade * 255.0f));
        caster.colour[0] = caster.colour[1] = caster.colour[2] = grey;
        caster.horizontalAxis[0] = orientation[1];
        caster.horizontalAxis[1] = orientation[4];
    } else {
        const FixVector &sun = CurrentView->sunDir;
        caster.lightDirection[0] = -static_cast<float>(sun.x) * ShadowSelectionFix;
        caster.lightDirection[1] = -static_cast<float>(sun.y) * ShadowSelectionFix;
        caster.lightDirection[2] = -static_cast<float>(sun.z) * ShadowSelectionFix;
        caster.lightDirection[3] = 0.0f;
        const uint8_t grey = static_cast<uint8_t>(std::lround(SunShadowLevel * 255.0f));
        caster.colour[0] = caster.colour[1] = caster.colour[2] = grey;
        caster.horizontalAxis[0] = -static_cast<float>(sun.x) * ShadowSelectionFix;
        caster.horizontalAxis[1] = -static_cast<float>(sun.y) * ShadowSelectionFix;
    }
    caster.colour[3] = 0;
}

int SelectShadowCasters(GameSession *session, int *sunCount, int mirrorTarget)
{
    *sunCount = 0;
    RaceObject *race = RaceObjectPtr;
    if (race == nullptr) {
        return 0;
    }
    CarObject *viewed = session != nullptr ? session->viewedCar : nullptr;
    // 1. The nearest cars, by squared distance from the eye.
    ShadowCandidate list[MaxSceneShadowCars];
    int count = 0;
    const FixVector eye = CurrentView->eye;
    for (int i = 0; i < race->slotCount && i < MaxRaceSlots; ++i) {
        CarObject *car = race->slots[i].car;
        if (car == nullptr || (!car->sunShadow && !car->lightShadow) || (mirrorTarget && car == viewed)) {
            continue;
        }
        const float dx = static_cast<float>(car->position.x - eye.x) * ShadowSelectionFix;
        const float dy = static_cast<float>(car->position.y - eye.y) * ShadowSelectionFix;
        const float dz = static_cast<float>(car->position.z - eye.z) * ShadowSelectionFix;
        const float d = dx * dx + dy * dy + dz * dz;
        int at = 0;
        while (at < count && list[at].distance < d) {
            ++at;
        }
        if (at >= MaxSceneShadowCars) {
            continue;
        }
        if (count == MaxSceneShadowCars) {
            --count;
        }
        for (int k = count; k > at; --k) {
            list[k] = list[k - 1];
        }
        list[at] = {car, d};
        ++count;
    }
    // 2. At most 32 shadows: the walk stops at the 32nd.
    int kept = 0;
    int shadows = 0;
    uint8_t useSun[MaxSceneShadowCars] = {};
    uint8_t useLight[MaxSceneShadowCars] = {};
    for (; kept < count && shadows < MaxShadowCasters; ++kept) {
        CarObject *car = list[kept].car;
        if (car->sunShadow) {
            useSun[kept] = 1;
            ++shadows;
        }
        if (car->lightShadow && shadows < MaxShadowCasters) {
            useLight[kept] = 1;
            ++shadows;
        }
    }
    // 3. Sun shadows first, then light shadows.
    int index = 0;
    const int highAllowed = ShadowMode == 2 && !mirrorTarget;
    for (int k = 0; k < kept; ++k) {
        if (useSun[k]) {
            list[k].car->SetupShadowCaster(index++, 0, highAllowed && k < 4 ? 1 : 0);
        }
    }
    *sunCount = index;
    for (int k = 0; k < kept; ++k) {
        if (useLight[k]) {
            list[k].car->SetupShadowCaster(index++, 1, 0);
        }
    }
    // 4.
    if (index == 0) {
        return 0;
    }
    const RenderViewport saved = RenderDevice.Viewport;
    if (mirrorTarget) {
        EndRenderScene();
    }
    const int tile = ShadowMode == 2 && !mirrorTarget && *sunCount > 0 ? 64 : 32;
    RenderShadowTextures(index, tile);
    if (mirrorTarget) {
        EndRenderScene();
        BeginRenderToTexture(ScenePass.mirrorTexture, 1);
        SetViewportRecord(saved);
        BeginRenderScene();
    }
    return index;
}
