#include "app/world_draw_services.h"

#include "race/ai_driver.h"
#include "race/ai_knowledge.h"
#include "race/race_object.h"
#include "race/session_links.h"
#include "render/view.h"
#include "scene/interim_views.h"
#include "world/world_draw.h"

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
    SessionLinks.setupCockpitView = SetupCockpitView;
    SessionLinks.drawDrivingViewSegments = DrawDrivingViewSegments;
    SessionLinks.drawSceneShadows = DrawSceneShadows;
    SessionLinks.buildViewMatrix = BuildFrameViewMatrix;
}
