#pragma once

#include <cstdint>

// The fading sprites of tyre smoke and dust: short-lived camera-facing
// squares that drift with the air, grow and fade. One fixed list, emptied at
// start-up and at every race start, aged once per simulation tick and drawn
// by the world's effect pass.
constexpr int MaxSprites = 1024;

struct SpriteRecord {
    int32_t position[3];    // 16.16 world
    int32_t velocity[3];    // 16.16 per second, at age 0
    int32_t startSize;      // half-size at age 0, 16.16 m
    int32_t endSize;        // half-size at the end of life, 16.16 m
    uint8_t colour[4];      // red, green, blue, alpha scale
    int32_t age;            // ms lived
    int32_t lifetime;       // ms to live, above 0
};

extern SpriteRecord SpriteList[MaxSprites];
extern int SpriteCount;
// Sprites added since the program started, for watching that a race makes any.
extern uint32_t SpritesAdded;

// Empties the sprite list.
void ClearSprites();
// Appends a sprite of age 0. Dropped when the list is full or the lifetime is
// not above 0 (a lifetime of 0 would divide by zero in the update).
void AddSprite(const int32_t position[3], const int32_t velocity[3], int32_t startSize, int32_t endSize,
               const uint8_t colour[4], int32_t lifetime);
// One 0.01 s tick: ages, moves and removes the sprites.
void UpdateSprites();
// Draws every live sprite in the world's effect pass (depth writes off).
void DrawSprites();
// 255 - round(96 x "Dust LOD "): the alpha of a sprite in full view.
int32_t SpriteBaseAlpha();
