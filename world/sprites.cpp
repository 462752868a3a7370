#include "world/sprites.h"

SpriteRecord SpriteList[MaxSprites];
int SpriteCount = 0;

void ClearSprites()
{
    SpriteCount = 0;
}

void AddSprite(const int32_t *, const int32_t *, int32_t, int32_t, const uint8_t *, int32_t)
{
}

void UpdateSprites()
{
}

void DrawSprites()
{
}
