#include "scene/scene_pass.h"

#include "scene/dashboards.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/colour.h"
#include "core/settings.h"
#include "core/shell_globals.h"
#include "race/ai_knowledge.h"
#include "race/game_session.h"
#include "race/game_state.h"
#include "race/race_object.h"
#include "race/race_requests.h"
#include "race/session_frame.h"
#include "render/material.h"
#include "render/number_plates.h"
#include "render/render_device.h"
#include "render/shadow_textures.h"
#include "render/standard_textures.h"
#include "render/view.h"
#include "scene/car_draw.h"
#include "scene/car_labels.h"
#include "scene/cockpit_view.h"
#include "scene/sky.h"
#include "scene/view_geometry.h"
#include "ui/message_lines.h"
#include "vehicle/car_object.h"
#include "world/path.h"
#include "world/path_follower.h"
#include "world/scene_fog.h"
#include "world/world.h"
#include "world/world_draw.h"

ScenePassState ScenePass = {};

static_assert(ScenePassMaxCars >= MaxRaceSlots, "the pass records every slot's car");

namespace {

// The cars' level-of-detail factor after the dynamic detail factor.
constexpr float ScenePassMaxCarDetailFactor = 10.0f;
// Below this near scale the driving view's near plane stays at 0.125 m.
constexpr float ScenePassMinNearScale = 2.0f;

int ScenePassMod(int a, int k)
{
    const int r = a % k;
    return r < 0 ? r + k : r;
}

// The textures a pass lends out: the mirror target shows plain black on the
// cars (a target cannot be read while it is drawn into); the clock target
// is kept aside.
struct LentTextures {
    TextureRecord *mirror;
    TextureRecord *clock;
    int mirrorSlot;
    int clockSlot;
};

TextureRecord *PlainTexture(const Material *material)
{
    return material != nullptr ? material->texture : nullptr;
}

LentTextures LendSceneTextures()
{
    LentTextures t{};
    Material *mirror = StandardMaterials.mirror;
    Material *clock = StandardMaterials.clock;
    t.mirrorSlot = mirror != nullptr && mirror->texture != nullptr;
    t.clockSlot = clock != nullptr && clock->texture != nullptr;
    if (t.mirrorSlot) {
        t.mirror = mirror->texture;
        ScenePass.mirrorTexture = t.mirror;
        mirror->texture = PlainTexture(StandardMaterials.plainBlack);
    }
    if (t.clockSlot) {
        t.clock = clock->texture;
    }
    return t;
}

void ReturnSceneTextures(const LentTextures &t)
{
    if (t.mirrorSlot && StandardMaterials.mirror != nullptr) {
        StandardMaterials.mirror->texture = t.mirror;
    }
    if (t.clockSlot && StandardMaterials.clock != nullptr) {
        StandardMaterials.clock->texture = t.clock;
    }
}

// The viewed car's path node and the path it lies on (-1 none).
int ViewedCarNode(const CarObject *car, const World *world, const Path **path)
{
    *path = nullptr;
    if (car == nullptr || world == nullptr || car->pathFollower == nullptr) {
        return -1;
    }
    const Path *p = car->pathFollower->path != nullptr ? car->pathFollower->path : world->currentPath;
    if (p == nullptr || p->nodeCount <= 0 || p->nodes == nullptr) {
        return -1;
    }
    const int node = car->pathFollower->node;
    if (node < 0 || node >= p->nodeCount) {
        return -1;
    }
    *path = p;
    return node;
}

// The racing line of the viewed car, built again only when another car
// model is viewed: the knowledge to draw, or null.
const AiKnowledge *RacingLineFor(GameSession &session, CarObject *car, const World *world, int freeView)
{
    if (!RacingLineView || car == nullptr || freeView || world == nullptr) {
        return nullptr;
    }
    const Path *path = world->currentPath;
    if (path == nullptr || path->nodeCount <= 0) {
        return nullptr;
    }
    char code[4] = {};
    std::memcpy(code, car->shortName, 3);
    if (std::strncmp(code, ScenePass.racingLineCar, 3) != 0) {
        AiKnowledge &k = session.knowledge;
        k.Clear();
        ScenePass.racingLineCar[0] = 0;
        char fileName[64];
        MakeKnowledgeFileName(fileName, sizeof fileName, code);
        if (!k.Load(fileName, path->nodeCount)) {
            PrintMessage2("Could not open file :", fileName, &MessageColours[ColourSalmon]);
            RacingLineView = 0;
            return nullptr;
        }
        if (!k.Build(*path, car->halfWidth)) {
            k.Clear();
            RacingLineView = 0;
            return nullptr;
        }
        k.car = car;
        EstimateCarCapability(k);
        k.ComputeSpeedProfile(1, 1.0f, -1, static_cast<int>(path->flags & 1u), nullptr);
        k.car = nullptr;
        std::memcpy(ScenePass.racingLineCar, code, sizeof code);
    }
    return &session.knowledge;
}

// The world's visibility plane and band for an eye over the car's path
// node: plane 0 below 1.2 m, 1 below 2.61 m, none above; the band the
// eye's place across the road in eighths.
const uint8_t *PlaneAndBand(const CarObject *car, const World *world, int *band)
{
    *band = 0;
    const Path *path = nullptr;
    const int node = ViewedCarNode(car, world, &path);
    if (node < 0) {
        return nullptr;
    }
    const PathNode &n = path->nodes[node];
    const FixVector &eye = CurrentView->eye;
    const float height = static_cast<float>(static_cast<int64_t>(eye.z) - n.position[2]) / 65536.0f;
    int plane = -1;
    if (height < 1.2f) {
        plane = 0;
    } else if (height < 2.61f) {
        plane = 1;
    }
    if (plane < 0) {
        return nullptr;
    }
    const float ax = static_cast<float>(static_cast<int64_t>(eye.x) - n.position[0]) / 65536.0f;
    const float ay = static_cast<float>(static_cast<int64_t>(eye.y) - n.position[1]) / 65536.0f;
    const float lateral = ax * n.direction[1] - ay * n.direction[0];
    const float width = n.rightEdge - n.leftEdge;
    if (width > 0.0f) {
        const float b = (lateral - n.leftEdge) * 8.0f / width;
        *band = b < 0.0f ? 0 : (b >= 7.0f ? 7 : static_cast<int>(b));
    }
    return car->pathFollower->planes[plane];
}

}  // namespace

float DynamicDetailDistanceFactor(float factor, float dynamic)
{
    if (!(dynamic > 0.0f)) {
        return ScenePassMaxCarDetailFactor;
    }
    return std::fmin(factor / dynamic, ScenePassMaxCarDetailFactor);
}

void ComputeSceneNodeWindow(int nodeCount, int node, float f, float s, int window, int *first, int *last)
{
    *first = 0;
    *last = 0;
    const int k = nodeCount;
    if (k <= window || node < 0 || node >= k) {
        return;
    }
    *first = f >= s ? node : ScenePassMod(k - window + node, k);
    *last = f <= -s ? ScenePassMod(node + 1, k) : ScenePassMod(node + 1 + window, k);
}

void DrawDrivingViewSegments(GameSession *session)
{
    // 1.
    const FixMatrix saved = ViewMatrix.matrix;
    const FixVector savedPosition = ViewMatrix.position;
    const float savedLod = LodDistanceFactor;
    int count = ViewSegmentCount;
    ViewSegment single{};
    const ViewSegment *segments = ViewSegments;
    if (count <= 0) {
        // No layout yet: one render over the whole width.
        float scale = session != nullptr ? session->viewScale : 0.0f;
        if (!(scale > 0.0f)) {
            scale = 2.0f;
        }
        single.left = 0;
        single.right = ScreenWidth;
        single.scale = scale;
        single.leftEdge = std::atan(scale * 0.5f);
        single.rightEdge = -single.leftEdge;
        segments = &single;
        count = 1;
    }
    const int mainIndex = CurrentViewGeometry != nullptr && count > 1 ? CurrentViewGeometry->leftScreens : 0;
    const ViewSegment &main = segments[mainIndex < count ? mainIndex : 0];
    const float width = static_cast<float>(main.right - main.left);
    const float f = width > 0.0f ? static_cast<float>(ScreenWidth) * main.scale * 0.5f / width : 1.0f;
    if (f < 1.0f) {
        ViewZoomFactor = f;
        LodDistanceFactor *= f;
    }
    // 2.
    const int top = MirrorAtTop ? ScreenHeight / 8 : 0;
    const int bottom = ScreenHeight;
    // 3.
    const float *forward = CockpitView.carForward;
    for (int i = 0; i < count; ++i) {
        const ViewSegment &s = segments[i];
        FixMatrix turned = saved;
        if (s.yaw != 0.0f) {
            // The rows turned by the segment's yaw about the view's up axis
            // (positive to the left).
            const float c = std::cos(s.yaw);
            const float n = std::sin(s.yaw);
            for (int k = 0; k < 3; ++k) {
                const float x = static_cast<float>(saved.m[k]);
                const float z = static_cast<float>(saved.m[6 + k]);
                turned.m[k] = static_cast<int32_t>(std::lround(c * x + n * z));
                turned.m[6 + k] = static_cast<int32_t>(std::lround(c * z - n * x));
            }
        }
        ViewMatrix.matrix = turned;
        FixVector moved;
        FixVector eye = CurrentView->eye;
        TransformFixVector(turned, eye, moved);
        ViewMatrix.position = {-moved.x, -moved.y, -moved.z};
        const float along = (static_cast<float>(turned.m[6]) * forward[0] + static_cast<float>(turned.m[7]) * forward[1] +
                             static_cast<float>(turned.m[8]) * forward[2]) /
                            65536.0f;
        const float n = s.scale / (along * 0.25f + 0.75f);
        const float nearScale = n >= ScenePassMinNearScale ? n : ScenePassMinNearScale;
        SetViewWindow(s.left, top, s.right, bottom, s.offset, 0.0f, s.scale, nearScale);
        const float half = std::fmax(std::fabs(s.leftEdge - s.yaw), std::fabs(s.yaw - s.rightEdge));
        DrawScenePass(session, 0, ScenePass.mirrorPainted, DashboardPainted,
                      session != nullptr ? session->freeView : 0, SkyDrawFlag, half);
    }
    // 4.
    DashboardPainted = 0;
    LodDistanceFactor = savedLod;
    ViewMatrix.matrix = saved;
    ViewMatrix.position = savedPosition;
    ViewZoomFactor = 1.0f;
    ScenePass.mirrorPainted = 0;
}

void DrawSceneShadows(int mirror, float halfAngle)
{
    GameSession *session = GameSessionPtr;
    if (mirror) {
        // The frame's clear gave the mirror target its sky colour only; its
        // depth still holds the last frame's.
        ClearFrame(0, ClearZBuffer);
        DrawScenePass(session, 1, 0, 0, 0, 0, halfAngle > 0.0f ? halfAngle : MirrorHalfAngle);
        ScenePass.mirrorPainted = 1;
        return;
    }
    DrawScenePass(session, 0, ScenePass.mirrorPainted, 0, session != nullptr ? session->freeView : 0, SkyDrawFlag,
                  halfAngle);
    ScenePass.mirrorPainted = 0;
}

void DrawScenePass(GameSession *session, int mirror, int mirrorImage, int dashboardImage, int freeView, int sky,
                   float halfAngle)
{
    ClearAlphaList();
    World *world = CurrentWorld;
    if (world == nullptr || world->loadState != 0) {
        return;
    }
    // 3. (The sky, the fog and the lent textures follow the shadows.)
    UpdatePlateTextures();
    // The mirror's target as this frame holds it: a mirror pass draws its
    // shadow textures before the textures are lent below, and then returns
    // to drawing into it (one kept from an earlier frame may be gone since,
    // with the device's targets made anew).
    if (StandardMaterials.mirror != nullptr && StandardMaterials.mirror->texture != nullptr) {
        ScenePass.mirrorTexture = StandardMaterials.mirror->texture;
    }
    // 5. The world's visibility plane and band from the viewed car in the
    // driving views, from the free view's own follower in the free view;
    // none in the fixed cameras.
    CarObject *viewedCar = session != nullptr ? session->viewedCar : nullptr;
    int band = 0;
    const uint8_t *visibility = nullptr;
    if (!freeView && (ViewMode == 0 || ViewMode == 3 || ViewMode == 4)) {
        visibility = PlaneAndBand(viewedCar, world, &band);
    }
    if (freeView && FreeViewVisibilityPlane != nullptr) {
        visibility = FreeViewVisibilityPlane;
        band = FreeViewVisibilityBand;
    }
    // 6. The cars' details follow the frame rate (the world keeps its own).
    const float savedLod = LodDistanceFactor;
    LodDistanceFactor = DynamicDetailDistanceFactor(LodDistanceFactor, DynamicDetailFactor);
    // 7.
    CarObject *viewed = session != nullptr ? session->viewedCar : nullptr;
    const int intro = session != nullptr && session->isIntro;
    const int labels = HudShown == 1 && IsStartAllowed() && !intro;
    const int fixedView = session != nullptr && IsFreeOrFixedView(*session);
    CarObject *unlabelled = fixedView ? nullptr : viewed;
    ScenePass.labelsShown = labels;
    ScenePass.lastZoom = ViewZoomFactor;
    ScenePass.lastLod = LodDistanceFactor;
    ScenePass.drawnCount = 0;
    ViewedCarSpeed = viewed != nullptr && (ViewMode == 3 || ViewMode == 4) ? viewed->speed : 0.0f;
    // 8. Every car is placed first (its view test, detail level, world
    // matrix and shadow), and the shadow textures are made from that before
    // the sky or any car is drawn: the renderer can then draw the shadow
    // atlas while the main scene is being set up, instead of a blur of the
    // atlas waiting for the sky and the cars to be drawn.
    struct CarPlacing {
        int8_t pass;         // -1: not drawn
        uint8_t placed;      // the drawing follows
        uint8_t handToWorld;
        uint8_t ownAlpha;    // the own car's transparent pass ends the world's
        int32_t distance;
    };
    CarPlacing placing[MaxRaceSlots] = {};
    int first = 0;
    int last = 0;
    RaceObject *race = RaceObjectPtr;
    const int slotCount = race != nullptr ? (race->slotCount < MaxRaceSlots ? race->slotCount : MaxRaceSlots) : 0;
    for (int i = 0; i < slotCount; ++i) {
        CarPlacing &p = placing[i];
        p = {-1, 0, 1, 0, 0};
        CarObject *car = race->slots[i].car;
        if (car == nullptr) {
            continue;
        }
        int pass = 3;
        if (car == viewed && !freeView) {
            const int cockpit = ViewMode == 3 || ViewMode == 4;
            const int pending = FrameCallback != nullptr;
            // The node window around the viewed car.
            const Path *path = nullptr;
            const int node = ViewedCarNode(car, world, &path);
            if (node >= 0) {
                float f = 0.0f;
                float s = 1.0f;
                if (mirror || cockpit) {
                    const PathNode &pn = path->nodes[node];
                    const FixMatrix &m = ViewMatrix.matrix;
                    f = (static_cast<float>(m.m[6]) * pn.direction[0] + static_cast<float>(m.m[7]) * pn.direction[1] +
                         static_cast<float>(m.m[8]) * pn.direction[2]) /
                        65536.0f;
                    s = std::sin(halfAngle);
                }
                ComputeSceneNodeWindow(path->nodeCount, node, f, s, mirror ? MirrorNodeWindow : SceneNodeWindow,
                                       &first, &last);
            }
            if (mirror) {
                p.handToWorld = 0;
                continue;
            }
            if (ViewMode == 3) {
                pass = 2;
            } else if (ViewMode == 4) {
                pass = CockpitView.drawPass;
            }
            if (cockpit && pending) {
                pass = 1;
            }
            if (cockpit && !pending) {
                p.handToWorld = 0;
                p.ownAlpha = 1;
            }
        }
        p.pass = static_cast<int8_t>(pass);
        p.placed = static_cast<uint8_t>(car->PlaceForDraw(pass, &p.distance));
    }
    // 10.
    // The world honours the first `casters` projectors: the sun shadows.
    int casters = MaxSceneShadowCars;
    ScenePass.lastCasterCount = 0;
    ScenePass.lastSunCasterCount = 0;
    if (ShadowMode > 0 && ShadowFailure == 0) {
        ScenePass.lastCasterCount = SelectShadowCasters(session, &casters, mirror);
        ScenePass.lastSunCasterCount = casters;
        if (ShadowFailure != 0 && !ScenePass.shadowWarned) {
            PrintMessageArg("Warning : shadow error (%d)", ShadowFailure, &MessageColours[ColourSalmon]);
            ScenePass.shadowWarned = 1;
        }
    }
    // 1. The sky with the world's detail.
    if (sky) {
        LodDistanceFactor = savedLod;
        DrawSkyModel();
        LodDistanceFactor = ScenePass.lastLod;
    }
    // 2.
    const int fog = SwitchSceneFogOn(world);
    // 4.
    const LentTextures lent = LendSceneTextures();
    for (int i = 0; i < slotCount; ++i) {
        PlayerSlot &slot = race->slots[i];
        CarObject *car = slot.car;
        if (car == nullptr) {
            continue;
        }
        const CarPlacing &p = placing[i];
        if (lent.clockSlot) {
            StandardMaterials.clock->texture = PlainTexture(StandardMaterials.plainBlack);
        }
        if (p.pass >= 0) {
            const int own = car == viewed && !freeView;
            if (own && dashboardImage && lent.clockSlot) {
                StandardMaterials.clock->texture = lent.clock;
            }
            if (own && mirrorImage && lent.mirrorSlot) {
                StandardMaterials.mirror->texture = lent.mirror;
            }
            ScenePass.drawnSlot[ScenePass.drawnCount] = static_cast<int8_t>(i);
            ScenePass.drawnPass[ScenePass.drawnCount] = static_cast<int8_t>(p.pass);
            ++ScenePass.drawnCount;
            if (p.placed) {
                car->DrawPlaced();
            }
            if (own && lent.mirrorSlot) {
                StandardMaterials.mirror->texture = PlainTexture(StandardMaterials.plainBlack);
            }
            if (p.ownAlpha) {
                AlphaPassCar = car;
            }
        }
        if (labels && car != unlabelled && (car->lagState > 0 || NamesMode != 0)) {
            DrawCarNameLabels(&slot, mirror);
        }
        if (p.handToWorld && (car->alphaLevel >= 0 || car->nameTextState[0] != 0 || car->brakeDiscFlags[0] != 0 ||
                              car->brakeDiscFlags[1] != 0 || car->brakeDiscFlags[2] != 0 ||
                              car->brakeDiscFlags[3] != 0)) {
            NewAlphaCarNode(car, p.distance);
        }
    }
    // The cars' scene is handed on before the world is drawn.
    if (!mirror) {
        EndRenderScene();
        BeginRenderScene();
    }
    ScenePass.firstNode = first;
    ScenePass.lastNode = last;
    // 9.
    const AiKnowledge *knowledge = session != nullptr ? RacingLineFor(*session, viewed, world, freeView) : nullptr;
    // 11.
    LodDistanceFactor = savedLod;
    world->Draw(casters, visibility, band, knowledge, first, last, AlphaPassCar);
    // 12.
    if (fog) {
        SwitchSceneFogOff();
    }
    ReturnSceneTextures(lent);
}

void DrawCarTransparentPassOf(CarObject *car)
{
    if (car != nullptr) {
        car->DrawTransparentPass(1);
    }
}
