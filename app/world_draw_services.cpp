/*
 * Fills the function tables WorldDrawLinks and SessionLinks, through which the world's drawing and
 * the session's driving view call into the race, scene and render layers. Functions whose
 * signature already fits are stored directly. The small adapters handle an absent object, supply a
 * fixed argument or drop one that is not needed. The mirror entries share one material and have to
 * be called in order: present, begin, end, draw.
 */
#include "app/world_draw_services.h"

#include "race/ai_driver.h"
#include "race/ai_knowledge.h"
#include "race/race_object.h"
#include "race/session_links.h"
#include "render/material.h"
#include "render/render_device.h"
#include "render/standard_textures.h"
#include "render/view.h"
#include "scene/car_labels.h"
#include "scene/scene_pass.h"
#include "scene/cockpit_view.h"
#include "world/world_draw.h"
#include "screens/layout_editor.h"

namespace {

void DrawKnowledge(const AiKnowledge *knowledge, int first, int last)
{
    if (knowledge != nullptr) {
        DrawAiKnowledge(*knowledge, first, last);
    }
}

int RaceWindSetting()
{
    return RaceObjectPtr != nullptr ? RaceObjectPtr->wind : 0;
}

uint32_t RaceTick()
{
    return AiRaceTick();
}

// The mirror's render target and its quad on the screen.
int MirrorTargetPresent()
{
    return StandardMaterials.mirror != nullptr && StandardMaterials.mirror->texture != nullptr ? 1 : 0;
}

// Follows the mirror material without testing it, so it may be called only after
// MirrorTargetPresent has returned 1.
int BeginMirrorTarget()
{
    return BeginRenderToTexture(StandardMaterials.mirror->texture, 1);
}

void DrawMirrorQuad(float pitch)
{
    DrawMirror(StandardMaterials.mirror, pitch);
}

// The entry's int has no bearing on the view matrix and is dropped here.
void BuildFrameViewMatrix(int)
{
    BuildViewMatrix();
}

}  // namespace

void RegisterWorldDrawServices()
{
    WorldDrawLinks.drawAiKnowledge = DrawKnowledge;
    WorldDrawLinks.drawCarTransparentPass = DrawCarTransparentPassOf;
    WorldDrawLinks.raceWindSetting = RaceWindSetting;
    WorldDrawLinks.raceTick = RaceTick;
    WorldDrawLinks.drawLayoutMarkers = LayoutEditorDrawMarkers;
    SessionLinks.setupCockpitView = SetupCockpitView;
    SessionLinks.drawDrivingViewSegments = DrawDrivingViewSegments;
    SessionLinks.drawSceneShadows = DrawSceneShadows;
    SessionLinks.buildViewMatrix = BuildFrameViewMatrix;
    SessionLinks.mirrorTargetPresent = MirrorTargetPresent;
    SessionLinks.beginMirrorTarget = BeginMirrorTarget;
    SessionLinks.endMirrorTarget = EndRenderToTexture;
    SessionLinks.drawMirror = DrawMirrorQuad;
}
