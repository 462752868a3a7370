/*
 * Keeps smoke and dust sprites packed at the front of one array, and draws them as squares facing
 * the camera. Speed, size and fade are worked out from the fraction of life spent, so an update
 * changes just the age and position of a sprite that stays. Removal moves the last entry into the
 * gap, so the order changes and an index or pointer to a sprite must not be kept across
 * UpdateSprites. DrawSprites leaves the list alone but replaces the view matrix while it works.
 */
#include "world/sprites.h"

#include <cmath>
#include <cstring>

#include "core/settings.h"
#include "render/geometry_batch.h"
#include "render/render_object.h"
#include "render/standard_textures.h"
#include "render/view.h"
#include "world/world.h"

SpriteRecord SpriteList[MaxSprites];
int SpriteCount = 0;
uint32_t SpritesAdded = 0;

namespace {

// The 16.16 fraction of its life that a sprite has spent.
int32_t LifeSpent(const SpriteRecord &sprite)
{
    // An age of 500 ms in a lifetime of 2000 gives 16384. The division relies on AddSprite
    // refusing lifetimes of 0 or less.
    return static_cast<int32_t>((static_cast<int64_t>(sprite.age) * 65536) / sprite.lifetime);
}

int32_t ToFixed(float metres)
{
    return static_cast<int32_t>(std::lround(static_cast<double>(metres) * 65536.0));
}

}  // namespace

void ClearSprites()
{
    SpriteCount = 0;
}

void AddSprite(const int32_t position[3], const int32_t velocity[3], int32_t startSize, int32_t endSize,
               const uint8_t colour[4], int32_t lifetime)
{
    if (SpriteCount >= MaxSprites || lifetime <= 0) {
        return;
    }
    SpriteRecord &sprite = SpriteList[SpriteCount++];
    ++SpritesAdded;
    std::memcpy(sprite.position, position, sizeof(sprite.position));
    std::memcpy(sprite.velocity, velocity, sizeof(sprite.velocity));
    sprite.startSize = startSize;
    sprite.endSize = endSize;
    std::memcpy(sprite.colour, colour, sizeof(sprite.colour));
    sprite.age = 0;
    sprite.lifetime = lifetime;
}

void UpdateSprites()
{
    int64_t drift[3] = {0, 0, 0};
    // Without a world the drift stays 0, and sprites slow towards a standstill instead of towards
    // the wind.
    if (const World *world = CurrentWorld) {
        for (int c = 0; c < 3; ++c) {
            drift[c] = ToFixed(world->wind.velocity[c]);
        }
    }
    int i = 0;
    while (i < SpriteCount) {
        SpriteRecord &sprite = SpriteList[i];
        sprite.age += 10;
        const int64_t t = LifeSpent(sprite);
        const int64_t r = 65536 - t;
        const int64_t r2 = r * r / 65536;
        // 1024 is reached with about an eighth of the life left (r = 8192), so a sprite with a
        // lifetime of 2000 ms goes at age 1750.
        if (r2 > 1024) {
            for (int c = 0; c < 3; ++c) {
                // The sprite's speed relative to the wind shrinks with the square of the life
                // left, and 655 / 65536 is the 0.01 s tick. At half life r2 is 16384, so 10 m/s in
                // still air moves it 1637 units, about 0.025 m.
                const int64_t step = (r2 * (sprite.velocity[c] - drift[c]) / 65536 + drift[c]) * 655 / 65536;
                // Added as unsigned so that a position at the edge of the range wraps; signed
                // overflow would be undefined.
                sprite.position[c] = static_cast<int32_t>(static_cast<uint32_t>(sprite.position[c]) +
                                                          static_cast<uint32_t>(static_cast<int32_t>(step)));
            }
            ++i;
            continue;
        }
        // Dies: the last entry fills the gap and is looked at next.
        if (i != SpriteCount - 1) {
            sprite = SpriteList[SpriteCount - 1];
        }
        --SpriteCount;
    }
}

int32_t SpriteBaseAlpha()
{
    // A DustLod of 0.5 gives 255 - 48 = 207.
    return 255 - static_cast<int32_t>(std::lround(96.0 * static_cast<double>(DustLod)));
}

void DrawSprites()
{
    if (SpriteCount <= 0) {
        return;
    }
    const int64_t a0 = SpriteBaseAlpha();
    float savedView[16];
    std::memcpy(savedView, GetTransformState().view, sizeof(savedView));
    // The vertices below are worked out in view space already, so the view matrix must not turn
    // them again.
    ResetViewMatrix();
    BeginWorldBatch(StandardMaterials.dust, 0, 0);
    const FixVector &eye = CurrentView->eye;
    const int32_t *m = ViewMatrix.matrix.m;
    for (int i = 0; i < SpriteCount; ++i) {
        const SpriteRecord &sprite = SpriteList[i];
        const int64_t t = LifeSpent(sprite);
        // From 0.5 m to 2 m, half the life gives 1.25 m (81920). The difference is taken in 64
        // bits so that it cannot overflow.
        const int64_t s = sprite.startSize + t * (static_cast<int64_t>(sprite.endSize) - sprite.startSize) / 65536;
        const int64_t p[3] = {static_cast<int64_t>(sprite.position[0]) - eye.x,
                              static_cast<int64_t>(sprite.position[1]) - eye.y,
                              static_cast<int64_t>(sprite.position[2]) - eye.z};
        const int64_t z = (p[0] * m[6] + p[1] * m[7] + p[2] * m[8]) / 65536;
        // Drops sprites behind the eye or within 1 m of it, before x and y are worked out.
        if (z <= 65536) {
            continue;
        }
        const int64_t x = (p[0] * m[0] + p[1] * m[1] + p[2] * m[2]) / 65536;
        const int64_t y = (p[0] * m[3] + p[1] * m[4] + p[2] * m[5]) / 65536;
        // Fades in between 1 m and 2 m, so that a sprite does not pop at the near limit: at 1.5 m
        // f is half of a0.
        const int64_t f = z < 131072 ? (z - 65536) * a0 / 65536 : a0;
        // Life left, nearness and the sprite's own scale multiply: half life, f = 255 and scale
        // 255 give 127, then 126.
        const int64_t alpha = sprite.colour[3] * ((65536 - t) * f / 65536) / 256;
        const uint32_t colour = (static_cast<uint32_t>(alpha & 0xff) << 24) |
                                (static_cast<uint32_t>(sprite.colour[0]) << 16) |
                                (static_cast<uint32_t>(sprite.colour[1]) << 8) | sprite.colour[2];
        const float fx0 = static_cast<float>(x - s) * FixToFloat;
        const float fx1 = static_cast<float>(x + s) * FixToFloat;
        const float fy0 = static_cast<float>(y - s) * FixToFloat;
        const float fy1 = static_cast<float>(y + s) * FixToFloat;
        const float fz = static_cast<float>(z) * FixToFloat;
        const uint16_t v0 = AddWorldVertex(fx0, fy0, fz, 0.0f, 0.0f, colour);
        const uint16_t v1 = AddWorldVertex(fx1, fy0, fz, 1.0f, 0.0f, colour);
        const uint16_t v2 = AddWorldVertex(fx0, fy1, fz, 0.0f, 1.0f, colour);
        const uint16_t v3 = AddWorldVertex(fx1, fy1, fz, 1.0f, 1.0f, colour);
        // Clockwise as the eye sees it: the face the normal culling keeps.
        AddWorldQuad(v0, v2, v3, v1);
    }
    FlushWorldBatch();
    // Restored after the flush, so that the batched view-space vertices are drawn under the reset
    // matrix.
    SetViewMatrix(savedView);
}
