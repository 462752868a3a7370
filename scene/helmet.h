#pragma once

#include <cstdint>

struct FixTransform;
struct Object3D;
struct ModelNode;
struct RenderObject;

// The driver's helmet: one model shared by every driver, read from
// data\hmn\helmet.qze at start-up (graphics only), with a helmet skin per
// player. A missing file leaves no helmet, and the cars draw without one.

constexpr const char *HelmetFilePath = "data\\hmn\\helmet.qze";
constexpr int HelmetLevelCount = 4;

extern Object3D *HelmetObject;                   // null when none loaded
extern ModelNode *HelmetModels[HelmetLevelCount]; // one per level of detail; null beyond the count
extern int HelmetModelCount;
extern RenderObject *HelmetRenderObject;         // "HEL%d"
extern int HelmetRenderSerial;                   // the number of the next "HEL%d"

// Reads the helmet (graphics only) and builds its models.
void LoadHelmetModel();
// Frees the previous models and render object, then builds them from the
// object (nothing without one) under a new "HEL%d" name.
void BuildHelmetModels();
// Frees the models, the render object and the object; harmless when none
// was loaded.
void FreeHelmetModel();
// After a graphics change: the render object forgotten and the models built
// again.
void ResetHelmetModels();
// Every helmet texture slot takes the current track's default texture.
void RefreshHelmetTextures();
// Draws a helmet model on a figure's head joint (its pose key), turned half
// about the joint's x axis; `toView` takes the figure's space to the view.
void DrawHelmetOnHead(ModelNode *model, const FixTransform &toView, const FixTransform &headKey);

// Where the last resolve looked: 1 the built-in or a known skin, 2 the
// skins_x folder, 3 the skins_y folder.
extern int HelmetSkinSource;

// The helmet skin name to draw for a player's choice (name of at most
// HelmetSkinNameLength bytes, need not end) wanted at wantedTime (minutes
// since 1601): the name itself or "DEFAULT"; may queue a skin download.
// out holds at least 17 bytes.
void ResolveHelmetSkinName(const char *name, uint32_t wantedTime, char *out);
// 1 when the name is not "DEFAULT" and its helmet skin file exists.
int IsCustomHelmetSkin(const char *name);

// The car services entries: a player record's helmet skin (1 when a
// texture is missing) and every helmet refreshed after a track change.
int SetCarHelmetSkin(struct HelmetSkin *helmet, const uint8_t info[16], uint32_t word);
void RefreshCarHelmetSkins();
