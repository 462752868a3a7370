/*
 * Runs the free camera over a race or replay as a menu page, with its option rows, key help, keys
 * and mouse. Input, a guest's camera request or the followed car changes the eye, angles or
 * height; a path follower and a downward probe then set the eye over the ground, and the camera
 * motion is retargeted to glide there. RunLayoutEditor does this once a frame for a free or paused
 * camera, LayoutEditorFollowCar in 0.01 s steps for a followed car. They share LayoutEditorPtr,
 * CurrentView, ScreenFlags and CameraMotion. RunLayoutEditor also deletes the page once it is no
 * longer Active.
 */
#include "screens/layout_editor.h"
#include "screens/options_screen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "audio/interface_sound.h"
#include "core/config_file.h"
#include "core/main_window.h"
#include "core/settings.h"
#include "core/shell_globals.h"
#include "core/translation_table.h"
#include "insim/insim.h"
#include "net/game_batch.h"
#include "net/net_session.h"
#include "platform/keys.h"
#include "race/game_session.h"
#include "race/game_state.h"
#include "race/race_object.h"
#include "race/session_views.h"
#include "vehicle/car_object.h"
#include "race/session_frame.h"
#include "race/session_keys.h"
#include "race/session_input_links.h"
#include "render/view.h"
#include "scene/camera_motion.h"
#include "screens/main_menu.h"
#include "ui/dialogs.h"
#include "ui/interface_colours.h"
#include "ui/interface_draw.h"
#include "ui/interface_items.h"
#include "ui/message_lines.h"
#include "ui/row_builders.h"
#include "vehicle/contact_probe.h"
#include "world/layout_packets.h"
#include "world/map_squares.h"
#include "world/path.h"
#include "world/path_follower.h"
#include "world/world.h"
#include "world/world_draw.h"

// Set while an editor page exists: CreateLayoutEditorScreen sets it and EditorClose clears it just
// before the page is deleted. The hooks below that take no page test it first and do nothing when
// it is null.
LayoutEditorScreen *LayoutEditorPtr = nullptr;
// Metres of the eye above the ground in the current mode. The other mode's height is parked in the
// page's modeHeight and exchanged by EditorSwitchMode.
float EditorHeight = 2.6f;
// Metres per second, indexed by 2 * mode + following: entry 0 is low and free, 1 low with a car, 2
// high and free, 3 high with a car.
float EditorMoveSpeeds[4] = {40.0f, 5.0f, 120.0f, 15.0f};

namespace {

constexpr float EditorPi = 3.14159265358979f;
constexpr float EditorHalfPi = EditorPi * 0.5f;
constexpr uint32_t EditorHideInterface = ScreenFlagHideInterface;
constexpr uint32_t EditorHideKeys = ScreenFlagHideKeys;
constexpr uint32_t EditorPlaceObjects = ScreenFlagPlaceObjects;
constexpr int EditorRowLayout = 8;
constexpr float EditorRowHeight = 0.05f;
// Greatest height in metres that the keys and the slider give, for the low and the high mode. A
// camera request can set a height beyond it.
constexpr float EditorModeHeightLimit[2] = {2.6f, 40.0f};
constexpr uint8_t EditorVoteCancelPacket[4] = {17, 8, 0, 0};

// The cast is unchecked: it holds because CreateLayoutEditorScreen registers these callbacks on a
// LayoutEditorScreen and the rows are built with that same page.
LayoutEditorScreen *Editor(MenuPage *page)
{
    return static_cast<LayoutEditorScreen *>(page);
}

// FrameElapsed counts milliseconds; a negative count is taken as 0 so that no step runs backwards.
// 16 gives 0.016 s.
float EditorFrameSeconds()
{
    return static_cast<float>(std::max(FrameElapsed, 0)) * 0.001f;
}

bool EditorInterfaceHidden()
{
    return (ScreenFlags & EditorHideInterface) != 0;
}

// The two marks live for different spans. cameraMoved asks this frame's RunLayoutEditor for a
// ground step and a new glide target, and is cleared there; movedSincePause stays until the next
// pause and makes LayoutEditorPauseChanged restart the glide on resuming.
void EditorSetMoved(LayoutEditorScreen *page)
{
    page->cameraMoved = 1;
    page->movedSincePause = 1;
}

bool EditorFollowing()
{
    return (ScreenFlags & ScreenFlagFollowCar) != 0;
}

// An end of 0 means that no move runs. The difference is read as signed so that the test survives
// the clock wrapping: with the end at 5 and the clock at 0xFFFFFFFB it is -10, so the move still
// runs.
bool EditorTimedMove(const LayoutEditorScreen *page)
{
    return page->inSimMoveEnd != 0 && static_cast<int32_t>(GameClock - page->inSimMoveEnd) < 0;
}

// Restarts the camera glide at the view; following a car without a car to
// view switches the following off, and with one the anchor starts at it.
void EditorStartGlide()
{
    LayoutEditorScreen *page = LayoutEditorPtr;
    const CarObject *car = GetViewCar();
    if (car == nullptr) {
        ScreenFlags &= ~ScreenFlagFollowCar;
    }
    // The back vector is brought in line with heading and pitch first, as the glide takes the view
    // as its start.
    SetViewBackFromAngles();
    StartCameraMotion();
    if (page == nullptr) {
        return;
    }
    page->carAnchor = EditorFollowing() && car != nullptr ? EditorCarAnchor(*car) : FixVector{};
    if (!EditorFollowing() || car == nullptr) {
        return;
    }
    // Following, the eye glides on at the car's speed: it starts with the
    // car's velocity and heads for where the car takes it over half the
    // smoothing time.
    const int eyes[3] = {MotionEyeX, MotionEyeY, MotionEyeZ};
    for (int k = 0; k < 3; ++k) {
        MotionProfile &profile = CameraMotion[eyes[k]];
        profile.Init(profile.value, car->velocity[k]);
        // At 20 m/s with a smoothing of 1 s the target lies 20 * 1.01 * 0.5 = 10.1 m ahead of the
        // eye. The 0.01 matches the step taken right after it.
        profile.SetTarget(profile.value + car->velocity[k] * (0.01f + EditorSoft) * 0.5f, 0.0f, EditorSoft);
        profile.Advance(0.01f);
    }
    CameraMotion[MotionRoll].SetTarget(page->roll, 0.0f, EditorSoft);
    CameraMotion[MotionRoll].Advance(0.01f);
}

// Metres to 16.16 fixed point, rounded to the nearest unit: 1.5 m gives 98304. The result holds
// about 32767 m either way; larger distances do not fit.
int32_t EditorFix(float metres)
{
    return static_cast<int32_t>(std::lround(metres * 65536.0f));
}

// The car whose position is nearest the eye, or null.
CarObject *EditorNearestCar()
{
    const RaceObject *race = RaceObjectPtr;
    if (race == nullptr) {
        return nullptr;
    }
    const FixVector &eye = CurrentView->eye;
    CarObject *nearest = nullptr;
    double best = 0.0;
    for (int i = 0; i < race->slotCount; ++i) {
        CarObject *car = race->slots[i].car;
        if (car == nullptr) {
            continue;
        }
        // Converted to double before subtracting, since the difference of two fixed-point
        // coordinates can exceed 32 bits.
        const double dx = (static_cast<double>(car->position.x) - eye.x) / 65536.0;
        const double dy = (static_cast<double>(car->position.y) - eye.y) / 65536.0;
        const double dz = (static_cast<double>(car->position.z) - eye.z) / 65536.0;
        const double d = dx * dx + dy * dy + dz * dz;
        // Squared distances give the same order as distances, so no root is taken. On a tie the
        // car of the lower slot stays.
        if (nearest == nullptr || d < best) {
            nearest = car;
            best = d;
        }
    }
    return nearest;
}

// Finds the driver by looking for the slot that holds this car. The name returned is the slot's
// own and not a copy; without a race, a car or a matching slot it is "none".
const char *EditorCarDriverName(const CarObject *car)
{
    const RaceObject *race = RaceObjectPtr;
    for (int i = 0; race != nullptr && car != nullptr && i < race->slotCount; ++i) {
        if (race->slots[i].car == car) {
            return race->slots[i].info.name;
        }
    }
    return "none";
}

// Runs after the row has flipped the option, so it reads the new state. With no car in the race it
// takes the option back off.
void EditorFollowChanged(MenuPage *base, intptr_t, intptr_t)
{
    LayoutEditorScreen *page = static_cast<LayoutEditorScreen *>(base);
    if (!EditorFollowing()) {
        page->followedCar = nullptr;
        return;
    }
    CarObject *car = EditorNearestCar();
    if (car == nullptr) {
        ScreenFlags &= ~ScreenFlagFollowCar;
        return;
    }
    // Viewing the car clears the option; it is set again after.
    SetViewCarIfAny(car);
    ScreenFlags |= ScreenFlagFollowCar;
    page->followedCar = car;
    page->carAnchor = EditorCarAnchor(*car);
    // An offset left over from earlier keys or mouse moves would otherwise be added to the eye at
    // the next LayoutEditorFollowCar step.
    page->carOffset = {};
}

// Undoes what the editor changed in the shared view state and frees the followers, but not the
// page, which RunLayoutEditor deletes right after. EditorHeight ends as the low mode's height
// because the next editor opens in that mode: closing at 30 m in the high mode, with 2.6 m parked
// for the low one, leaves 2.6.
void EditorClose(LayoutEditorScreen *page)
{
    const int mode = FreeViewMode == 1 ? 1 : 0;
    CurrentView->roll = 0;
    page->modeHeight[mode] = EditorHeight;
    page->modePitch[mode] = CurrentView->pitch;
    EditorHeight = page->modeHeight[0];
    FreeViewMode = 2;
    // The plane was taken from the second follower, so it is dropped before the followers are
    // deleted.
    FreeViewVisibilityPlane = nullptr;
    FreeViewVisibilityBand = 0;
    HudShown = page->savedHudMode;
    for (PathFollower *&follower : page->followers) {
        delete follower;
        follower = nullptr;
    }
    if (LayoutEditorPtr == page) {
        LayoutEditorPtr = nullptr;
    }
}

// Parks height and pitch of the mode being left and loads those of the other; heading and ground
// position carry over. The eye itself reaches the new height in the ground step that the moved
// mark asks for.
void EditorSwitchMode(LayoutEditorScreen *page)
{
    const int mode = FreeViewMode == 1 ? 1 : 0;
    page->modeHeight[mode] = EditorHeight;
    page->modePitch[mode] = CurrentView->pitch;
    FreeViewMode = (mode + 1) % 2;
    EditorHeight = page->modeHeight[FreeViewMode];
    CurrentView->pitch = page->modePitch[FreeViewMode];
    EditorSetMoved(page);
}

void EditorExitConfirmed(MenuPage *page, uint32_t, uint32_t)
{
    ClosePage(page);
}

// With a car followed and the game running nothing needs marking: LayoutEditorFollowCar takes a
// ground step at each call and so picks up the new height itself.
void EditorHeightChanged(MenuPage *page, intptr_t, intptr_t)
{
    if (!EditorFollowing() || Paused) {
        EditorSetMoved(Editor(page));
    }
}

void EditorRollChanged(MenuPage *page, intptr_t, intptr_t)
{
    CameraMotion[MotionRoll].SetTarget(Editor(page)->roll, 0.0f, EditorSoft);
}

// Packs the held keys 4, 5, 6 and 7 into bits 0 to 3, as ZoomEditorFov expects: 6 and 7 together
// give 12. Held state is read here, which is why LayoutEditorKey lets the presses of these keys
// pass without effect.
void EditorZoomKeys(float dt)
{
    int keys = 0;
    for (int i = 0; i < 4; ++i) {
        if (KeyState['4' + i]) {
            keys |= 1 << i;
        }
    }
    if (keys != 0) {
        EditorFov = ZoomEditorFov(EditorFov, keys, dt);
    }
}

// Returns the top of the rows: the layout controls stand above them.
float EditorOptionRows(LayoutEditorScreen *page)
{
    // Guests' buttons in the top left area take the place of the rows. The value returned is then
    // the lowest row, so the layout controls start from the bottom.
    if ((InSimButtonSummary() & InSimButtonsTopLeft) != 0) {
        return 1.0f - EditorRowHeight;
    }
    const int mode = FreeViewMode == 1 ? 1 : 0;
    const bool placing = page->editRights && (ScreenFlags & EditorPlaceObjects) != 0;
    static const char *const EditorOnOff[2] = {"off", "on"};
    float y = 1.0f - EditorRowHeight;
    // Gives the current row's y and then moves one row up, so the rows are added from the bottom:
    // 0.95, 0.90, 0.85 and so on.
    auto up = [&y] {
        const float at = y;
        y -= EditorRowHeight;
        return at;
    };
    if (placing) {
        AddAngleSliderRow(page, "Heading %.1f\xb0 :", up(), &page->heading, -EditorPi, EditorPi, nullptr);
        AddSliderRow(page, "Checkpoint width %.0f m :", up(), &page->checkWidth, 2.0f, 30.0f, nullptr);
    }
    if (page->editRights) {
        AddToggleRow(page, "Place objects :", up(), reinterpret_cast<int *>(&ScreenFlags), EditorPlaceObjects,
                     EditorOnOff, nullptr);
    }
    AddToggleRow(page, "Hide Keys :", up(), reinterpret_cast<int *>(&ScreenFlags), EditorHideKeys, EditorOnOff,
                 nullptr);
    AddSliderRow(page, "Field of view %.1f\xb0 :", up(), &EditorFov, 10.0f, 120.0f, nullptr);
    AddToggleRow(page, "Invert right button look :", up(), reinterpret_cast<int *>(&ScreenFlags), ScreenFlagInvertLook, EditorOnOff,
                 nullptr);
    AddSliderRow(page, "View smoothing %.2f s :", up(), &EditorSoft, 0.1f, 2.5f, nullptr);
    AddAngleSliderRow(page, "Roll %.1f\xb0 :", up(), &page->roll, -EditorHalfPi, EditorHalfPi, EditorRollChanged);
    AddSliderRow(page, "Height %.1f m :", up(), &EditorHeight, 0.1f, EditorModeHeightLimit[mode],
                 EditorHeightChanged);
    // The driver of the followed car, else of the car nearest the eye.
    const CarObject *viewed = GetViewCar();
    const CarObject *named = EditorFollowing() && viewed != nullptr ? viewed : EditorNearestCar();
    const char *name = EditorCarDriverName(named);
    const char *format = Paused && page->movedSincePause ? "%s ^3(%s^3)" : "%s (%s^8)";
    // Both texts are made anew each frame with the driver's name in them, one for the off and one
    // for the on state of the row.
    for (int k = 0; k < 2; ++k) {
        std::snprintf(page->followTexts[k], sizeof page->followTexts[k], format, EditorOnOff[k], name);
    }
    // The row is handed this array's address, so the array is static and the texts live in the
    // page: neither goes away when this function returns.
    static const char *followTexts[2];
    followTexts[0] = page->followTexts[0];
    followTexts[1] = page->followTexts[1];
    AddToggleRow(page, "Follow car :", up(), reinterpret_cast<int *>(&ScreenFlags), ScreenFlagFollowCar, followTexts,
                 EditorFollowChanged);
    // The slider edits the very entry that moves the camera in the present state: following in the
    // low mode that is entry 1, in the high mode entry 3.
    const int following = EditorFollowing() ? 1 : 0;
    if (mode == 0) {
        AddSliderRow(page, "Move speed (low) %.1f m/s :", up(), &EditorMoveSpeeds[following], 0.1f, 80.0f, nullptr);
    } else {
        AddSliderRow(page, "Move speed (high) %.1f m/s :", up(), &EditorMoveSpeeds[2 + following], 0.1f, 160.0f,
                     nullptr);
    }
    return y;
}

void EditorKeyHelp(LayoutEditorScreen *page)
{
    if ((ScreenFlags & EditorHideKeys) != 0 || (InSimButtonSummary() & InSimButtonsTopLeft) != 0) {
        return;
    }
    const bool placing = page->editRights && (ScreenFlags & EditorPlaceObjects) != 0;
    // The list owns the top left corner under the HUD's top-left line (the
    // frame rate, a music caption); the message lines start under the list.
    float y = std::max(-1.0f + EditorRowHeight, MessageTop);
    auto line = [&y](const char *text, const Colour *colour) {
        AddItemLatin(nullptr, -1.0f, y, -0.7f, y + EditorRowHeight, 0, text, 0, 0, ItemTextLeft, colour, nullptr);
        y += EditorRowHeight;
    };
    const Colour *grey = &MessageColours[ColourLightGrey];
    if (placing) {
        line(Tx(Text_3a_editkeys), &InterfaceColours.titleGrey);
        for (const char *text : {"O - object", "S - start position", "F - finish line", "1 / 2 / 3 - checkpoint",
                                 ", / . - rotate", "W / E - width", "DEL - delete", "M - move / modify",
                                 "C - clear selections"}) {
            line(text, grey);
        }
        y += EditorRowHeight * 0.5f;
    }
    line(Tx(Text_3a_keys_txt), &InterfaceColours.titleGrey);
    line("ESC - exit", grey);
    line("SPACE - hide / show", grey);
    line("arrow keys - move", grey);
    line("CTRL + arrow - height", grey);
    if (!placing) {
        line("CTRL + arrow - roll", grey);
    }
    line("left mouse - move", grey);
    line("right mouse - rotate", grey);
    line("V / TAB - change view", grey);
    // Moved only downwards: if the messages already start below the list, they stay where they
    // are.
    MessageTop = std::max(MessageTop, y);
}

// Sends the packet that cancels a waiting vote, only as the online host (own connection 0). It
// does so while LayoutLoaded is 2, the state in which leaving the editor asks for confirmation, or
// while layout records still wait to be sent. RunLayoutEditor calls it each frame, so it limits
// its own rate.
void EditorVoteCancel(LayoutEditorScreen *page)
{
    if (!OnlineFlag || OwnConnIndex != 0 || SessionInput.voteWaiting == nullptr || !SessionInput.voteWaiting()) {
        return;
    }
    if (LayoutLoaded != 2 && LayoutRecordsToSend == 0) {
        return;
    }
    // At most one packet in 1000 ms. A stored 0 means that none was sent yet, which is why a clock
    // of exactly 0 is stored below as 1.
    if (page->lastVoteCancel != 0 && GameClock - page->lastVoteCancel < 1000) {
        return;
    }
    page->lastVoteCancel = GameClock == 0 ? 1 : GameClock;
    QueueGamePacket(EditorVoteCancelPacket, 4);
    FlushGameBatch(0);
}

}  // namespace

// --- Pure rules ---

float ZoomEditorFov(float fov, int keys, float dt)
{
    // Rate of change, per second, of the sine of half the field of view. Bits 8 and 4 widen fast
    // and slowly, 1 and 2 narrow fast and slowly, and a pair of the same direction gives a middle
    // rate. Opposed keys, such as 8 with 1, leave the angle as it is.
    float rate = 0.0f;
    switch (keys & 15) {
    case 8:
        rate = 0.3f;
        break;
    case 4:
        rate = 0.0333f;
        break;
    case 12:
        rate = 0.1f;
        break;
    case 2:
        rate = -0.0333f;
        break;
    case 1:
        rate = -0.3f;
        break;
    case 3:
        rate = -0.1f;
        break;
    default:
        return fov;
    }
    // Dividing by 360 halves the angle while turning it into radians. From 90 degrees with bit 8
    // held for 0.1 s, s goes from 0.707 to 0.737, and the result is about 95 degrees.
    float s = std::sin(fov * EditorPi / 360.0f) + rate * dt;
    if (rate > 0.0f) {
        // The bounds keep the sine within what asin accepts. They reach past the range of the
        // setting, about 144 and 5.7 degrees, so the clamp at the end decides the limits.
        s = std::min(s, 0.95f);
    } else {
        s = std::max(s, 0.05f);
    }
    return std::clamp(std::asin(s) * 360.0f / EditorPi, 10.0f, 120.0f);
}

float StepEditorRoll(float roll, int left, int right, float dt)
{
    // A quarter turn a second, left counting as positive. Both keys together bring the roll back
    // to level and stop there: with dt 0.1 a roll of 0.3 goes to 0.143 and then to 0 without
    // crossing it.
    const float step = EditorHalfPi * dt;
    if (left && right) {
        return roll > 0.0f ? std::max(roll - step, 0.0f) : std::min(roll + step, 0.0f);
    }
    if (left) {
        return std::min(roll + step, EditorHalfPi);
    }
    if (right) {
        return std::max(roll - step, -EditorHalfPi);
    }
    return roll;
}

int EditorVisibilityPlane(float height)
{
    // Gives the index into the second follower's planes for an eye at this height, or -1 for none.
    // The bound of 2.61 lies just above the low mode's limit of 2.6, so that a height at that
    // limit still gets plane 1.
    if (height < 1.2f) {
        return 0;
    }
    if (height < 2.61f) {
        return 1;
    }
    return -1;
}

int EditorVisibilityBand(float lateral, float left, float right)
{
    // Written as a negation so that a road without width and values that are not numbers both end
    // in band 0.
    if (!(right > left)) {
        return 0;
    }
    // Cuts the road into eighths from its left edge: with edges at -6 and 6, a lateral of 3 gives
    // 8 * 9 / 12 = 6. An eye beside the road gets the outer band, 0 or 7. The limits are tested
    // before the cast, as a float out of int's range must not be converted.
    const float band = std::trunc(8.0f * (lateral - left) / (right - left));
    if (!(band >= 0.0f)) {
        return 0;
    }
    return band > 7.0f ? 7 : static_cast<int>(band);
}

float StepEditorHeight(float height, int up, int down, int mode, float dt)
{
    // The height doubles or halves in each second, so the keys feel alike near the ground and high
    // up: 2 m becomes 2.83 m in half a second. A height already beyond the limit, as a camera
    // request can leave, is not pulled back: at 5 m in the low mode the up key keeps 5 m.
    if (up) {
        return std::min(height * std::pow(2.0f, dt), std::max(height, EditorModeHeightLimit[mode == 1 ? 1 : 0]));
    }
    if (down) {
        return std::max(height * std::pow(0.5f, dt), std::min(height, 0.1f));
    }
    return height;
}

// --- Path followers and the ground ---

namespace {

// How far the eye lies past the node's plane, along its direction (metres).
float EditorAlongNode(const FixVector &eye, const PathNode &node)
{
    // Widened to 64 bits before subtracting, so far-apart points do not overflow. Height plays no
    // part, and the result is in metres as long as the direction has unit length.
    const float dx = static_cast<float>(static_cast<int64_t>(eye.x) - node.position[0]) * (1.0f / 65536.0f);
    const float dy = static_cast<float>(static_cast<int64_t>(eye.y) - node.position[1]) * (1.0f / 65536.0f);
    return dx * node.direction[0] + dy * node.direction[1];
}

// Moves the eye along the horizontal direction (dx, dy) and leaves its height alone; negative
// metres go backwards.
void EditorShiftEye(FixVector *eye, float metres, float dx, float dy)
{
    eye->x += static_cast<int32_t>(std::lround(metres * dx * 65536.0f));
    eye->y += static_cast<int32_t>(std::lround(metres * dy * 65536.0f));
}

}  // namespace

// Walks the follower along its path until the eye lies between the planes of its node and the next
// one, then works out where the eye is across the road. It may move the eye: away from the ends of
// an open path, and with keepInside back between the outer edges. When it returns 0 it has not
// filled place, so callers read that only after a 1.
int TrackEditorFollower(PathFollower *follower, FixVector *eye, int applyDeltas, int keepInside,
                        EditorPathPlace *place)
{
    if (follower == nullptr || follower->lost || follower->path == nullptr || follower->node < 0) {
        return 0;
    }
    const Path &path = *follower->path;
    const int count = path.nodeCount;
    if (count < 2 || follower->node >= count) {
        return 0;
    }
    const bool closed = (path.flags & PathClosedLoop) != 0;
    auto nextOf = [count](int n) { return n + 1 >= count ? 0 : n + 1; };
    // At most one lap of steps a frame: an eye far from the path cannot
    // keep the follower going round.
    for (int step = 0; step < count; ++step) {
        const int node = follower->node;
        const float a = EditorAlongNode(*eye, path.nodes[nextOf(node)]);
        const float b = EditorAlongNode(*eye, path.nodes[node]);
        // On an open path the last span starts at node count - 2, so the follower stops there:
        // with 10 nodes it goes no further than node 8.
        if (a > 0.0f && (closed || node < count - 2)) {
            follower->node = nextOf(node);
            if (applyDeltas) {
                follower->ApplyNodeDeltas(follower->node);
            }
        } else if (b < 0.0f && (closed || node > 0)) {
            // The deltas are named by the node whose plane is crossed, in both directions: going
            // from 4 to 5 applies those of 5, and so does going back from 5 to 4.
            follower->node = node == 0 ? count - 1 : node - 1;
            if (applyDeltas) {
                follower->ApplyNodeDeltas(node);
            }
        } else {
            break;
        }
    }
    const int node = follower->node;
    const PathNode &p = path.nodes[node];
    const PathNode &n = path.nodes[nextOf(node)];
    // The ends of an open path hold the eye 2 m inside. One metre before node 0, b is -1 and the
    // eye moves 3 m forward; the far end does the same backwards.
    if (!closed) {
        const float b = EditorAlongNode(*eye, p);
        if (node == 0 && b < 2.0f) {
            EditorShiftEye(eye, 2.0f - b, p.direction[0], p.direction[1]);
        }
        const float a = EditorAlongNode(*eye, n);
        if (node == count - 2 && a > -2.0f) {
            EditorShiftEye(eye, -2.0f - a, n.direction[0], n.direction[1]);
        }
    }
    // Measured again, as the eye may just have been moved. With the eye 3 m past the node and 7 m
    // short of the next, t is 3 / 10 = 0.3; planes that nearly meet at the eye give 0 rather than
    // a division by almost nothing.
    const float a = EditorAlongNode(*eye, n);
    const float b = EditorAlongNode(*eye, p);
    const float t = b - a > 0.001f ? std::clamp(b / (b - a), 0.0f, 1.0f) : 0.0f;
    const PathNode at(p, n, t, 0);
    const float dx = static_cast<float>(static_cast<int64_t>(eye->x) - at.position[0]) * (1.0f / 65536.0f);
    const float dy = static_cast<float>(static_cast<int64_t>(eye->y) - at.position[1]) * (1.0f / 65536.0f);
    float lateral = dx * at.direction[1] - dy * at.direction[0];
    // Keeps a margin of 1 m to each outer edge. The width test guards the clamp, whose lower bound
    // must not exceed its upper one.
    if (keepInside && at.outerRight - at.outerLeft > 2.0f) {
        const float inside = std::clamp(lateral, at.outerLeft + 1.0f, at.outerRight - 1.0f);
        if (inside != lateral) {
            // The lateral axis is the right-hand normal (dir.y, -dir.x).
            EditorShiftEye(eye, inside - lateral, at.direction[1], -at.direction[0]);
            lateral = inside;
        }
    }
    // Edges and height are those of the point interpolated at t, but the flags are those of the
    // span's first node. Height stays in fixed point while the other distances are in metres.
    if (place != nullptr) {
        place->lateral = lateral;
        place->left = at.leftEdge;
        place->right = at.rightEdge;
        place->height = at.position[2];
        place->nodeFlags = p.flags;
    }
    return 1;
}

// Finds both followers' places afresh from the eye, for use after a jump, where stepping from the
// old node would not do. If a follower is still lost afterwards, RunLayoutEditor closes the page,
// so this must run before the first frame.
void PlaceEditorFollowers(LayoutEditorScreen *page)
{
    PathFollower *first = page->followers[0];
    PathFollower *second = page->followers[1];
    if (first == nullptr || second == nullptr) {
        return;
    }
    ViewRecord &view = *CurrentView;
    int32_t at[3] = {view.eye.x, view.eye.y, view.eye.z};
    first->Reset();
    second->Reset();
    // No place near the eye: the eye goes to the path's first node, at the editor height above it,
    // and both followers are searched from there. Following is switched off, since the eye no
    // longer has anything to do with the car.
    if (first->EnsurePosition(at) != 0) {
        const World *world = CurrentWorld;
        const Path *path = world != nullptr ? world->currentPath : nullptr;
        if (path != nullptr && path->nodeCount > 0) {
            ScreenFlags &= ~ScreenFlagFollowCar;
            const PathNode &start = path->nodes[0];
            view.eye = {start.position[0], start.position[1],
                        start.position[2] + static_cast<int32_t>(EditorHeight * 65536.0f)};
            at[0] = view.eye.x;
            at[1] = view.eye.y;
            at[2] = view.eye.z;
            first->FindPosition(at, 1);
            second->FindPosition(at, 1);
        }
    } else {
        second->EnsurePosition(at);
    }
    FreeViewVisibilityBand = 0;
    // Plane 1 serves until the next ground step picks one by height.
    FreeViewVisibilityPlane = second->lost ? nullptr : second->planes[1];
}

// Looks for a surface from above the point to below it, both given in fixed point. Only z changes,
// and only on a hit; on a miss the point is left as it was and 0 is returned.
int DropEditorPointToSurface(FixVector *point, int32_t above, int32_t below)
{
    // The probe runs down from the top to its end point at the bottom: the
    // first surface met is the highest.
    ContactProbe probe;
    probe.Clear();
    probe.endPoint = {point->x, point->y, point->z - below};
    probe.segment = {0, 0, -(above + below)};
    const FixVector end = probe.endPoint;
    const FixVector ray = probe.segment;
    if (SolidContactQuery(end, ray, probe) == 0) {
        return 0;
    }
    point->z = probe.hitPoint.z;
    return 1;
}

// Puts the eye at the height in use above the ground and picks the visibility plane for that
// height. The first follower supplies the road's height to search around and keeps the eye within
// the outer edges. If that follower has no place, the eye and the plane stay as they are.
void EditorGroundStep(LayoutEditorScreen *page)
{
    FreeViewVisibilityBand = 0;
    ViewRecord &view = *CurrentView;
    const float heightInUse = LayoutEditorHeightInUse(page);
    const int32_t height = static_cast<int32_t>(heightInUse * 65536.0f);
    // Without a follower the ground is guessed from the eye itself, by taking off the height.
    int32_t ground = view.eye.z - height;
    int32_t upper = 2 * 65536;
    if (page->followers[0] != nullptr) {
        EditorPathPlace place;
        if (!TrackEditorFollower(page->followers[0], &view.eye, 0, 1, &place)) {
            return;
        }
        ground = place.height;
        upper = ((place.nodeFlags & 4) != 0 ? 12 : 2) * 65536;
    }
    // The first try starts 2 m above the road, or 12 m where the node has flag 4, and goes 6 m
    // below it; the second starts 4 m higher. As the highest surface in the window is taken,
    // starting low keeps one overhead from being used as the ground. If both miss, the eye's
    // height is kept and the plane dropped.
    for (int attempt = 0; attempt < 2; ++attempt) {
        FixVector point = {view.eye.x, view.eye.y, ground};
        if (DropEditorPointToSurface(&point, upper + 4 * 65536 * attempt, 6 * 65536)) {
            view.eye.z = point.z + height;
            const PathFollower *second = page->followers[1];
            const int plane = EditorVisibilityPlane(heightInUse);
            FreeViewVisibilityPlane =
                second != nullptr && !second->lost && plane >= 0 ? second->planes[plane] : nullptr;
            return;
        }
    }
    FreeViewVisibilityPlane = nullptr;
}

// --- The screen ---

MenuPage *CreateLayoutEditorScreen(MenuPage *parent)
{
    // Makes the page and the shared camera state ready for the first RunLayoutEditor.
    // LayoutEditorPtr is set early because EditorStartGlide reads it, and it is set without a look
    // at its old value, so the caller makes sure that no other editor is open, as
    // OpenLayoutEditorScreen does.
    LayoutEditorScreen *page = new LayoutEditorScreen();
    LayoutEditorPtr = page;
    InitMenuPage(page, parent, RunLayoutEditor, LayoutEditorKey, LayoutEditorMouse, nullptr, 1);
    page->followers[0] = new PathFollower();
    page->followers[1] = new PathFollower();
    FreeViewMode = 0;
    // Opening a race or replay leaves the glide at rest at the view, facing
    // where the session's camera faced.
    EditorStartGlide();
    PlaceEditorFollowers(page);
    // Decided once, on opening: no editing in hot lapping, and online only with admin rights.
    page->editRights = !HotLappingFlag && (!OnlineFlag || HasAdminRights()) ? 1 : 0;
    page->modeHeight[0] = EditorHeight;
    page->modeHeight[1] = 30.0f;
    CurrentView->pitch = 2185;
    page->modePitch[0] = 2185;
    page->modePitch[1] = 15474;
    // Started again, because the eye may have been moved by the placing above and the pitch has
    // been set since the first start.
    EditorStartGlide();
    // Kept before the HUD is switched off. The HUD is off while the editor's own interface shows;
    // SPACE and EditorClose bring this mode back.
    page->savedHudMode = HudShown;
    if (!EditorInterfaceHidden()) {
        HudShown = 0;
    }
    page->fovProfile.Init(EditorFov, 0.0f);
    page->heightProfile.Init(EditorHeight, 0.0f);
    if (EditorFollowing()) {
        page->followedCar = GetViewCar();
    } else {
        // Makes the first frame take a ground step, so the eye starts at the set height.
        page->cameraMoved = 1;
    }
    ResetCustomView();
    SetCurrentScreen(page);
    return page;
}

void OpenLayoutEditorScreen(MenuPage *owner)
{
    if (owner != nullptr && owner->Child == nullptr && LayoutEditorPtr == nullptr) {
        OpenChildPage(owner, CreateLayoutEditorScreen(owner));
    }
}

// The page is not deleted here: RunLayoutEditor does that when it next finds the page inactive,
// and LayoutEditorPtr stays set until then.
void CloseLayoutEditorScreen()
{
    if (LayoutEditorPtr != nullptr && LayoutEditorPtr->Active) {
        ClosePage(LayoutEditorPtr);
    }
}

void LayoutEditorTickCamera()
{
    LayoutEditorScreen *page = LayoutEditorPtr;
    // A moved camera has its new eye in the view, not yet taken over as the glide's target;
    // writing the motion now would overwrite it. During a timed move RunLayoutEditor writes the
    // view itself.
    if (page == nullptr || page->cameraMoved || EditorTimedMove(page)) {
        return;
    }
    WriteCameraMotionToView();
}

// The point the car would reach in half the smoothing time at its present velocity: 15 m ahead at
// 30 m/s with a smoothing of 1 s. Glide targets are set relative to it.
FixVector EditorCarAnchor(const CarObject &car)
{
    const float lead = EditorSoft * 0.5f;
    return {car.position.x + EditorFix(car.velocity[0] * lead), car.position.y + EditorFix(car.velocity[1] * lead),
            car.position.z + EditorFix(car.velocity[2] * lead)};
}

// One step of following a car. Its constants take a call as 0.01 s, so the speeds hold only at a
// hundred calls a second. It works out a new eye, sets it over the ground and makes it the glide's
// target; without a car only the last two are done.
void LayoutEditorFollowCar(CarObject *car)
{
    LayoutEditorScreen *page = LayoutEditorPtr;
    if (page == nullptr) {
        return;
    }
    ViewRecord &view = *CurrentView;
    if (car != nullptr) {
        // 1. The eye moves with the anchor.
        const FixVector anchor = EditorCarAnchor(*car);
        FixVector eye = view.eye;
        // Works on from the glide's target instead of the eye on its way there. Starting from the
        // lagging eye would lose the rest of the way at each step, and the camera would fall
        // behind the car.
        if (!page->cameraMoved) {
            float target[3];
            GetCameraMotionEyeTarget(target);
            eye = {EditorFix(target[0]), EditorFix(target[1]), EditorFix(target[2])};
        }
        // Only the anchor's change is added, so the eye keeps its place relative to the car
        // without that place being stored.
        eye.x += anchor.x - page->carAnchor.x;
        eye.y += anchor.y - page->carAnchor.y;
        eye.z += anchor.z - page->carAnchor.z;
        view.eye = eye;
        // The eye has jumped, so the followers are searched anew instead of walking there node by
        // node. This comes after the eye is written, because the search starts from it.
        if (page->followerReset) {
            page->followerReset = 0;
            PlaceEditorFollowers(page);
        }
        const int mode = FreeViewMode == 1 ? 1 : 0;
        if (CtrlHeld) {
            // 2. Height (both arrows: kept) and roll.
            const int up = ArrowKeyState[0];
            const int down = ArrowKeyState[1];
            // A factor of 2 to the power 0.01 at each step doubles the height in a second. Unlike
            // StepEditorHeight, the clamp pulls a height beyond the mode's limit back to it.
            const float f = up && down ? 1.0f : (up ? 2.0f : (down ? 0.5f : 1.0f));
            const float height = std::clamp(EditorHeight * std::pow(f, 0.01f), 0.1f, EditorModeHeightLimit[mode]);
            // The eye moves along with the height, which matters when the ground step finds no
            // surface and leaves z alone.
            view.eye.z += EditorFix(height - EditorHeight);
            EditorHeight = height;
            const float roll = StepEditorRoll(page->roll, ArrowKeyState[3], ArrowKeyState[2], 0.01f);
            if (roll != page->roll || (ArrowKeyState[2] && ArrowKeyState[3])) {
                page->roll = roll;
                CameraMotion[MotionRoll].SetTarget(roll, 0.0f, EditorSoft);
            }
        } else {
            // 3. The arrows move the offset in the view's horizontal plane.
            float ahead[2] = {-static_cast<float>(view.back.x), -static_cast<float>(view.back.y)};
            const float length = std::sqrt(ahead[0] * ahead[0] + ahead[1] * ahead[1]);
            // Looking straight up or down leaves no horizontal direction, so the arrows do nothing
            // rather than divide by zero.
            if (length > 0.0f) {
                ahead[0] /= length;
                ahead[1] /= length;
                const float step = EditorMoveSpeeds[mode == 0 ? 1 : 3] * 0.01f;
                const float along = static_cast<float>((FreeViewMoveUp ? 1 : 0) - (FreeViewMoveDown ? 1 : 0)) * step;
                const float across =
                    static_cast<float>((FreeViewMoveRight ? 1 : 0) - (FreeViewMoveLeft ? 1 : 0)) * step;
                // Right of the heading (x, y) is (y, -x): looking along +y, the right key moves
                // along +x. At 5 m/s one step is 0.05 m.
                page->carOffset.x += EditorFix(ahead[0] * along + ahead[1] * across);
                page->carOffset.y += EditorFix(ahead[1] * along - ahead[0] * across);
            }
        }
        // 4.
        view.eye.x += page->carOffset.x;
        view.eye.y += page->carOffset.y;
        view.eye.z += page->carOffset.z;
        page->carOffset = {};
        page->carAnchor = anchor;
    }
    EditorGroundStep(page);
    RetargetCameraMotion();
}

// During a timed move EditorFov and EditorHeight already hold the final values, so this and
// LayoutEditorHeightInUse give the gliding ones instead.
float LayoutEditorFovInUse(const LayoutEditorScreen *page)
{
    return EditorTimedMove(page) ? page->fovProfile.value : EditorFov;
}

float LayoutEditorHeightInUse(const LayoutEditorScreen *page)
{
    return EditorTimedMove(page) ? page->heightProfile.value : EditorHeight;
}

// Carries out a guest's camera request. Without a car to follow, the position is absolute and the
// view jumps when the time is 0, else glides there over that time. With a car followed the
// position is an offset from it, and the time becomes the smoothing.
void LayoutEditorCameraRequest(LayoutEditorScreen *page, const InSimCameraRequest &request)
{
    ViewRecord &view = *CurrentView;
    view.heading = request.heading;
    view.pitch = request.pitch;
    // The 16-bit angle has 65536 units to a turn and is read as signed: 49152 becomes -16384,
    // about -1.571 radians.
    const float roll = static_cast<float>(static_cast<int16_t>(request.roll)) * 9.587728e-5f;
    page->roll = roll;
    // The value comes from another program: one that is not a number would
    // poison the view scale and the stored setting.
    if (std::isfinite(request.fov)) {
        EditorFov = std::clamp(request.fov, 10.0f, 120.0f);
    }
    uint32_t time = request.time;
    const bool follow = (request.flags & InSimCameraFollowCar) != 0;
    if (follow != EditorFollowing()) {
        ScreenFlags ^= ScreenFlagFollowCar;
        // A change between free and following is made as a jump, whatever time was asked for.
        time = 0;
    }
    const FixVector offset = {request.position[0], request.position[1], request.position[2]};
    FixVector eye = view.eye;
    bool glideToCar = false;
    if (!EditorFollowing()) {
        eye = offset;
    } else if (CarObject *car = GetViewCar(); car != nullptr) {
        // A glide is made only to the car already followed, and its offset counts from the anchor,
        // as the other glide targets do. For another car, or with time 0, the eye is set at the
        // car itself and the glide restarts there, so the view must be written first.
        if (car == page->followedCar && time != 0) {
            eye = {page->carAnchor.x + offset.x, page->carAnchor.y + offset.y, page->carAnchor.z + offset.z};
            glideToCar = true;
        } else {
            eye = {car->position.x + offset.x, car->position.y + offset.y, car->position.z + offset.z};
            view.eye = eye;
            EditorStartGlide();
            page->followerReset = 1;
            page->followedCar = car;
        }
    }
    // The editor height over the first band, 6 m high and from 2 m above the
    // eye down in steps of 4 m, that holds a surface.
    for (int32_t top = eye.z + 2 * 65536; top - 6 * 65536 > -16 * 65536; top -= 4 * 65536) {
        FixVector point = {eye.x, eye.y, top};
        if (DropEditorPointToSurface(&point, 0, 6 * 65536)) {
            EditorHeight = static_cast<float>(static_cast<int64_t>(eye.z) - point.z) / 65536.0f;
            break;
        }
    }
    if (!EditorFollowing()) {
        view.eye = eye;
        if (time == 0) {
            // Radians back to 65536 units a turn. The way through int32 lets a negative roll wrap:
            // -0.1 gives -1043 and so 64493, whereas a negative float must not be cast straight to
            // an unsigned type.
            view.roll = static_cast<uint16_t>(static_cast<int32_t>(std::lround(roll * 10430.0f)));
            CameraMotion[MotionRoll].Init(roll, 0.0f);
            CameraMotion[MotionRoll].target = roll;
            StartCameraMotion();
            PlaceEditorFollowers(page);
        } else {
            // The smoothing time is lent to the move as its duration and put back after, so the
            // user's setting survives.
            const float saved = EditorSoft;
            EditorSoft = static_cast<float>(time) / 1000.0f;
            RetargetCameraMotion();
            page->fovProfile.SetTarget(EditorFov, 0.0f, EditorSoft);
            page->heightProfile.SetTarget(EditorHeight, 0.0f, EditorSoft);
            CameraMotion[MotionRoll].SetTarget(roll, 0.0f, EditorSoft);
            EditorSoft = saved;
            page->inSimMoveEnd = GameClock + time;
            // 0 is the mark for no move, so an end that falls on it is put 1 ms later.
            if (page->inSimMoveEnd == 0) {
                page->inSimMoveEnd = 1;
            }
        }
    } else {
        // Here the new smoothing stays, held to the range of its slider; a time of 0 gives 0.1 s.
        EditorSoft = std::clamp(static_cast<float>(time) / 1000.0f, 0.1f, 2.5f);
        if (glideToCar) {
            CameraMotion[MotionEyeX].SetTarget(static_cast<float>(eye.x) / 65536.0f, 0.0f, EditorSoft);
            CameraMotion[MotionEyeY].SetTarget(static_cast<float>(eye.y) / 65536.0f, 0.0f, EditorSoft);
            CameraMotion[MotionEyeZ].SetTarget(static_cast<float>(eye.z) / 65536.0f, 0.0f, EditorSoft);
        }
        CameraMotion[MotionRoll].SetTarget(roll, 0.0f, EditorSoft);
    }
    // Set directly and not through EditorSwitchMode, which would replace the requested pitch and
    // height with the parked ones.
    FreeViewMode = (request.flags & InSimCameraHighMode) != 0 ? 1 : 0;
}

void LayoutEditorClearCarCameraOption()
{
    if (LayoutEditorPtr != nullptr) {
        ScreenFlags &= ~ScreenFlagFollowCar;
        LayoutEditorPtr->followedCar = nullptr;
    }
}

void LayoutEditorOnScreenSwitch()
{
    if (LayoutEditorPtr != nullptr && EditorFollowing()) {
        // Only marked here; the followers are placed at the next step that moves the camera, from
        // the eye as it is then.
        LayoutEditorPtr->followerReset = 1;
    }
}

// Reads the new state, so it is called after Paused has changed. On resuming, the glide restarts
// only if the camera was moved during the pause; otherwise it goes on undisturbed.
void LayoutEditorPauseChanged()
{
    LayoutEditorScreen *page = LayoutEditorPtr;
    if (page == nullptr) {
        return;
    }
    if (Paused) {
        page->movedSincePause = 0;
    } else if (page->movedSincePause) {
        EditorStartGlide();
    }
}

// The tests run in order and the first that applies ends the request. A drag of the replay bar is
// ended instead of the editor; without edit rights the page just closes; with records still to
// send leaving is refused; and with LayoutLoaded at 2 the user is asked first.
void LayoutEditorRequestExit(LayoutEditorScreen *page)
{
    if (SessionInput.replayBarDragging != nullptr && SessionInput.replayBarDragging()) {
        if (SessionInput.endReplayBarDrag != nullptr) {
            MouseEvent none{};
            SessionInput.endReplayBarDrag(none);
        }
        return;
    }
    if (!page->editRights) {
        ClosePage(page);
        return;
    }
    if (LayoutRecordsToSend != 0) {
        PrintInfoBeep(Tx(Text_3a_noxwload));
        return;
    }
    if (LayoutLoaded == 2) {
        OpenMessageBox(page, EditorExitConfirmed, Tx(Text_3a_chgnotsv), Tx(Text_3a_exanyway), 0, 0,
                       MessageBoxYesNo);
        return;
    }
    ClosePage(page);
}

// Runs one frame of the page and returns it, or null once it has been closed and deleted, after
// which the caller must not use the old pointer. Camera work goes on with the interface hidden or
// a child open; the rows and the keys read here do not.
MenuPage *RunLayoutEditor(MenuPage *base)
{
    LayoutEditorScreen *page = Editor(base);
    const float dt = EditorFrameSeconds();
    // 1. A follower without a place on the path, or no session left to
    // look at.
    for (const PathFollower *follower : page->followers) {
        if (page->Active && follower != nullptr && follower->lost) {
            ClosePage(page);
        }
    }
    if (page->Active && GameState == 1 && page->Parent == nullptr) {
        ClosePage(page);
    }
    // The program is closing and its race has ended: the editor goes too,
    // or the page under it could never close.
    if (page->Active && ExitState != 0 && GameSessionPtr == nullptr && page->Child == nullptr) {
        ClosePage(page);
    }
    // 2, 3. Free movement (following a car, only while paused).
    if (page->Active) {
        if (!EditorFollowing() || Paused) {
            if (page->followerReset) {
                page->followerReset = 0;
                PlaceEditorFollowers(page);
            }
            const int mode = FreeViewMode;
            const int following = EditorFollowing() ? 1 : 0;
            // Mode 2 has no entry among the speeds: the -1 stands for it and selects TrackEdSpeed
            // instead.
            const float speed =
                mode == 0 ? EditorMoveSpeeds[following] : mode == 1 ? EditorMoveSpeeds[2 + following] : -1.0f;
            const FixVector before = CurrentView->eye;
            MoveFreeViewCamera(speed < 0.0f ? TrackEdSpeed : static_cast<int32_t>(speed * 65536.0f));
            if (CurrentView->eye.x != before.x || CurrentView->eye.y != before.y || CurrentView->eye.z != before.z) {
                EditorSetMoved(page);
            }
        }
        // 4.
        EditorVoteCancel(page);
        // 6. A guest's camera request.
        if (InSimPendingCamera.pending) {
            // Cleared first, so each request is carried out once.
            InSimPendingCamera.pending = 0;
            LayoutEditorCameraRequest(page, InSimPendingCamera);
        }
        // 7. A timed move glides the field of view and height with the
        // camera; otherwise they rest at the settings.
        if (EditorTimedMove(page)) {
            page->fovProfile.Advance(EditorFrameSeconds());
            page->heightProfile.Advance(EditorFrameSeconds());
            WriteCameraMotionToView();
        } else {
            // A passed end is cleared, not just ignored: after half the clock's range the signed
            // test in EditorTimedMove would take it for a running move again.
            page->inSimMoveEnd = 0;
            page->fovProfile.Init(EditorFov, 0.0f);
            page->heightProfile.Init(EditorHeight, 0.0f);
        }
        // 8, 9.
        if (FreeViewMode == 2 || GameState == 1) {
            FreeViewVisibilityPlane = nullptr;
            FreeViewVisibilityBand = 0;
        }
        // Paused, the view is set directly, without a glide, and the ground step runs each frame
        // whether or not the camera moved. Only the roll still comes from its motion profile.
        if (FreeViewMode == 2 || Paused) {
            if (Paused && FreeViewMode != 2) {
                EditorGroundStep(page);
            }
            SetViewBackFromAngles();
            CurrentView->roll = static_cast<uint16_t>(static_cast<int32_t>(
                std::lround(CameraMotion[MotionRoll].value * 10430.0f)));
        } else if (!EditorFollowing() && !EditorTimedMove(page) && page->cameraMoved) {
            EditorGroundStep(page);
            RetargetCameraMotion();
        }
        // 10. The second follower over the eye: the visibility planes of its
        // span and the eye's band across the road.
        EditorPathPlace place;
        // Tracked on a copy: at the ends of an open path the tracking moves the eye it is given,
        // and here only the follower should change.
        FixVector eye = CurrentView->eye;
        if (GameState != 1 && TrackEditorFollower(page->followers[1], &eye, 1, 0, &place)) {
            FreeViewVisibilityBand = EditorVisibilityBand(place.lateral, place.left, place.right);
        }
        // 11. The field of view.
        page->cameraMoved = 0;
        // Width of the view at distance 1: 90 degrees gives 2 * tan(45) = 2.
        EditorViewScale = 2.0f * std::tan(LayoutEditorFovInUse(page) * EditorPi / 360.0f);
        SetViewScale(EditorViewScale);
        SetViewWindowFromSettings(EditorViewScale);
        // The selected object may have gone since the last frame. Circles are counted in a list of
        // their own, so the kind decides which count bounds the index.
        if (page->selectedObject >= 0) {
            const World *world = CurrentWorld;
            const int count = page->objectKind == EditorKindCircles ? LayoutCircles.count
                                                                  : (world != nullptr ? world->objectCount : 0);
            if (page->selectedObject >= count) {
                page->selectedObject = -1;
            }
        }
    }
    // 12. Closing.
    if (!page->Active) {
        EditorClose(page);
        MenuPage *parent = page->Parent;
        delete page;
        (void)parent;
        return nullptr;
    }
    // 13. A child open, or the interface hidden.
    RunChildPage(page);
    if (page->Child != nullptr) {
        std::fill(std::begin(page->latches), std::end(page->latches), uint8_t{1});
        return page;
    }
    if (EditorInterfaceHidden()) {
        return page;
    }
    // 14.
    if (LayoutRecordsToSend != 0) {
        AddItem(nullptr, 0.6f, 1.0f - EditorRowHeight, 1.0f, 1.0f, 0, Tx(Text_3a_loadinfo), 0, 2, ItemButton,
                &MessageColours[ColourLightGrey], nullptr);
        return page;
    }
    // 15. Height and roll keys.
    const int mode = FreeViewMode == 1 ? 1 : 0;
    // With a car followed and the game running, LayoutEditorFollowCar handles the same keys;
    // acting here too would apply them twice.
    if (CtrlHeld && FreeViewMode != 2 && (!EditorFollowing() || Paused)) {
        const float before = EditorHeight;
        EditorHeight = StepEditorHeight(EditorHeight, ArrowKeyState[0], ArrowKeyState[1], mode, dt);
        if (EditorHeight != before) {
            EditorSetMoved(page);
        }
        const float roll = StepEditorRoll(page->roll, ArrowKeyState[3], ArrowKeyState[2], dt);
        if (roll != page->roll || (ArrowKeyState[2] && ArrowKeyState[3])) {
            page->roll = roll;
            CameraMotion[MotionRoll].SetTarget(roll, 0.0f, EditorSoft);
        }
    }
    // 16.
    EditorZoomKeys(dt);
    // 17.
    if (RaceObjectPtr == nullptr) {
        return page;
    }
    LayoutEditorHeldKeys(page, dt);
    const bool placing = page->editRights && (ScreenFlags & EditorPlaceObjects) != 0;
    if (placing) {
        LayoutEditorPlaceObject(page);
    }
    // 18.
    BeginRows(nullptr, EditorRowLayout, 0);
    const float top = EditorOptionRows(page);
    if (placing) {
        LayoutEditorAddControls(page);
        LayoutEditorAddMarkerSquares(page);
    }
    LayoutEditorAddLayoutControls(page, top);
    EditorKeyHelp(page);
    // 19. The guests' buttons, all of them here.
    InSimShowsAllButtons = 1;
    BuildInSimButtonItems(page, 1);
    return page;
}

// Handles single key presses. Each is acted on here, passed to the parent page, or dropped in
// silence; what remains gets the refusal sound. Keys read as held state elsewhere must be among
// the dropped ones, or the sound would play while they work.
void LayoutEditorKey(MenuPage *base, int code)
{
    LayoutEditorScreen *page = Editor(base);
    const bool editMode = page->editRights && (ScreenFlags & EditorPlaceObjects) != 0 && !EditorInterfaceHidden();
    auto toParent = [page, code] {
        if (page->Parent != nullptr && page->Parent->Key != nullptr) {
            page->Parent->Key(page->Parent, code);
        }
    };
    // While the replay seeks only Esc and X act: they end the seek where it
    // is, as they do in the session's own keys.
    if (SeekActive) {
        if ((code == VkEscape || code == 'X') && GameSessionPtr != nullptr) {
            EndSeek(*GameSessionPtr, 10);
        }
        return;
    }
    switch (code) {
    case VkTab:
    case 'V':
        EditorSwitchMode(page);
        return;
    case VkEscape:
    case 'X':
        LayoutEditorRequestExit(page);
        return;
    case VkSpace:
        if (ShiftHeld) {
            page->objectKind = (page->objectKind + 1) % EditorKindCount;
        } else {
            ScreenFlags ^= EditorHideInterface;
            // Already reads the flipped flag: hiding the editor's interface brings the saved HUD
            // back, showing it turns the HUD off.
            HudShown = EditorInterfaceHidden() ? page->savedHudMode : 0;
        }
        return;
    case 'F':
        if (ShiftHeld) {
            if (EditorInterfaceHidden()) {
                toParent();
                // The parent may have changed the HUD mode, so the new one is remembered;
                // otherwise SPACE or closing would bring back the old one.
                page->savedHudMode = HudShown;
            }
        } else if (!editMode) {
            toParent();
        }
        return;
    case 'C':
        page->selectedObject = -1;
        page->selectedType = page->objectKind == EditorKindCircles ? page->selectedType : -1;
        return;
    case 'O':
        if (ShiftHeld) {
            OpenChildPage(page, OptionsScreenFromParent(page));
        }
        return;
    case 'D':
        // The key toggles the measuring: a second press ends it, while a first needs a point on
        // the ground and otherwise just plays the sound.
        if (page->measureState != 0) {
            page->measureState = 0;
        } else {
            if (LayoutEditorPickGround(&page->measure[0])) {
                page->measureState = 1;
            } else {
                PlayInterfaceSound(3);
            }
        }
        return;
    case 'H':
    case 'N':
    case 268:
    case 269:
        toParent();
        return;
    case 'B':
    case 'I':
    case 'K':
    case 'Q':
    case 'R':
    case 'Z':
        if (ShiftHeld) {
            toParent();
        }
        return;
    case 'P':
        if (!ShiftHeld) {
            toParent();
        }
        return;
    case 'T':
        OpenMessageEntry(page, nullptr);
        return;
    case VkOem2:
    case VkDivide:
        OpenMessageEntry(page, "/");
        return;
    case VkOemComma:
    case VkOemPeriod:
        if (!editMode) {
            toParent();
        }
        return;
    case 'E':
    case 'M':
    case 'S':
    case 'W':
    case 256:
    case 257:
    case 258:
    case 259:
    case 262:
    case VkDelete:
        return;
    default:
        if (code >= '1' && code <= '7') {
            return;
        }
        PlayInterfaceSound(3);
        return;
    }
}

// Takes every event, returning 1 on each path. The order sets who gets it first: the replay bar's
// drag, the items, the session's click and last the camera.
int LayoutEditorMouse(MenuPage *base, MouseEvent *event)
{
    LayoutEditorScreen *page = Editor(base);
    // The session's own gates: nothing while a race control waits or the
    // replay seeks.
    if (PendingRaceControl != 0 || SeekActive) {
        return 1;
    }
    // The drag ends once the left button is up, and the same event then goes on to the items and
    // the camera.
    if (SessionInput.replayBarDragging != nullptr && SessionInput.replayBarDragging() &&
        SessionInput.endReplayBarDrag != nullptr && !event->left) {
        SessionInput.endReplayBarDrag(*event);
    }
    if (HandleItemInput(page, event)) {
        return 1;
    }
    // A left click the items did not take: the replay bar's drag while the
    // controls are frozen, else the session's click.
    if (const GameSession *session = GameSessionPtr; session != nullptr && (event->press & 3u) == 1u) {
        if (session->controlsFrozen && SessionInput.beginReplayBarDrag != nullptr &&
            SessionInput.beginReplayBarDrag(*event) != 0) {
            return 1;
        }
        if (!session->pointerHidden) {
            HudClick = 1;
        }
    }
    const uint16_t heading = CurrentView->heading;
    const uint16_t pitch = CurrentView->pitch;
    const FixVector eye = CurrentView->eye;
    // The ground's level under the eye: with the eye at 12.6 m and a height of 2.6 m it is 10 m.
    // It is set just for the call below and put back to 0.
    PickHeight = FreeViewMode == 2 ? 0 : eye.z - static_cast<int32_t>(EditorHeight * 65536.0f);
    TurnFreeViewCamera(*event);
    PickHeight = 0;
    if (EditorFollowing() && !Paused) {
        // Following a car the mouse moves the offset from the car.
        page->carOffset.x += CurrentView->eye.x - eye.x;
        page->carOffset.y += CurrentView->eye.y - eye.y;
        page->carOffset.z += CurrentView->eye.z - eye.z;
        // The movement has been handed to the offset, which LayoutEditorFollowCar adds to the eye;
        // leaving it in the view too would count it twice. The turned heading and pitch stay.
        CurrentView->eye = eye;
        return 1;
    }
    if (CurrentView->heading != heading || CurrentView->pitch != pitch || CurrentView->eye.x != eye.x ||
        CurrentView->eye.y != eye.y || CurrentView->eye.z != eye.z) {
        EditorSetMoved(page);
    }
    return 1;
}
