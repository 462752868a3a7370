#include "scene/helmet.h"

#include <cstring>

#include "render/model_node.h"
#include "render/object_file.h"
#include "vehicle/car_object.h"

Object3D *HelmetObject = nullptr;
ModelNode *HelmetModels[HelmetLevelCount] = {};
int HelmetModelCount = 0;
RenderObject *HelmetRenderObject = nullptr;
int HelmetRenderSerial = 0;
int HelmetSkinSource = 0;

void LoadHelmetModel()
{
}

void BuildHelmetModels()
{
}

void FreeHelmetModel()
{
}

void ResetHelmetModels()
{
}

void RefreshHelmetTextures()
{
}

void ResolveHelmetSkinName(const char *, uint32_t, char *out)
{
    std::strcpy(out, "DEFAULT");
    HelmetSkinSource = 1;
}

int IsCustomHelmetSkin(const char *)
{
    return 0;
}

void HelmetSkin::Set(const char *, uint32_t)
{
    textures[0] = textures[1] = nullptr;
}

void HelmetSkin::Refresh()
{
}

int SetCarHelmetSkin(HelmetSkin *helmet, const uint8_t info[16], uint32_t word)
{
    helmet->Set(reinterpret_cast<const char *>(info), word);
    return 0;
}

void RefreshCarHelmetSkins()
{
}
