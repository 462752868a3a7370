#pragma once

class World;
struct Material;
struct TextureRecord;

// The world's four sky handles (World::skyTextures[0..3] are handles 1..4):
// 1 and 2 the selected light scheme's sky picture as a material without and
// with Modulate2x; 3 and 4 its "_E" environment picture with and without.

// Clears the four handles and loads them for the selected scheme (nothing
// without light schemes, graphics or a sky name). When handle 1 is a texture
// of its own, the scheme's ambient colour becomes the texture's average
// colour. Ends with LoadEnvironmentPicture.
void LoadSkyTextures(World &world);
// Handle 4 from the "_E" picture, then the track's default texture refreshed.
void LoadEnvironmentPicture(World &world);
// 1 when the selected scheme's "_E" picture exists (its name in out, at
// least 19 bytes); else 0, with "Can't open : <name>" when the scheme has a
// sky name.
int LoadSkyTextureFile(const World &world, char *out, int outSize);
// Handle 1 is neither null, nor the plain white material, nor the default.
bool HasOwnSkyTexture(const World &world);
// After the sky option changed: the sky picture that handles 1 and 2 share is
// loaded again from its file into the same texture record, with the sky
// loading options of the new setting.
void RebuildSkyTexture(World &world);
// The "Draw sky :" option's change: "Sky Res " takes the value (0..2) and the
// current world's sky picture is loaded again in the new depth. 0 draws no
// sky; the frame shows the fog colour.
void ChangeSkyRes(int newValue);
// The graphics reload's sky step (World::ReloadSkyAndColours): the sky
// textures, then the colours'.
void ReloadWorldSkyAndColours(World &world);

// The answers for the "s_sky" and "s_env" texture names: handle 1 or 2 and
// handle 4 or 3 by Modulate2xOn; null without a world or a picture.
Material *CurrentWorldSkyMaterial();
Material *CurrentWorldEnvironmentMaterial();
// The track's default texture (World::defaultTexture); null without a world
// or without an environment picture.
TextureRecord *CurrentWorldDefaultTexture();
