#include "app/graphics_reload.h"

#include "audio/sound_output.h"
#include "core/shell_globals.h"
#include "render/render_object.h"
#include "render/standard_textures.h"
#include "scene/helmet.h"
#include "scene/human_file.h"
#include "scene/sky.h"
#include "screens/cars_screen.h"
#include "screens/garage_screen.h"
#include "screens/lesson_screen.h"
#include "screens/options_driver.h"
#include "screens/options_pages.h"
#include "screens/setup_preview.h"
#include "screens/track_screen.h"
#include "world/light_scheme.h"
#include "world/world.h"

void ReloadGraphicsResources()
{
    const int wasPlaying = StopLoopSound();
    LoadStandardTextures();
    // The dome and band went with the render resources; the next frame that
    // wants a sky builds them again.
    ClearSkyModels();
    // The figures' and the helmet's model nodes went with them too.
    Humans.RebuildDrawables();
    ResetHelmetModels();
    RefreshDriverPageFigure();
    ReloadTrackThumbnails();
    GarageReloadCarGraphics();
    ResetPreviewSkinFlags();
    ReloadCarsBackground();
    Lesson::ReloadImage();
    if (World *world = CurrentWorld) {
        world->ReleaseDuplicatorMeshes();
        // The combined meshes went with the render resources.
        for (RenderObject *&mesh : world->worldMeshes) {
            mesh = nullptr;
        }
        world->worldMeshCount = 0;
        world->ReloadSkyAndColours();
        world->LightObjects();
        world->StartGraphicsLoad(0);
    }
    if (wasPlaying) {
        PlayLoopSound();
    }
    NoDrawFlag = 1;
}

void RegisterGraphicsReload()
{
    SetGraphicsReloadHook(ReloadGraphicsResources);
    OptionsServices.reloadGraphics = ReloadGraphicsResources;
}
