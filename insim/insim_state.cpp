/*
 * Builds the packets that tell guests what the game is showing: the state packet, the camera
 * position and the multiplayer info. InSimStateFlags gathers the flag word from the game's
 * globals, and both the state and camera packets carry it. The state packet is only filled here,
 * and InSimPoll in insim_transport.cpp decides when it goes out. The other two are sent from here
 * through InSimSend, which picks one guest or all of them by the reply scope the caller has open.
 */
#include <cmath>
#include <cstring>

#include "core/settings.h"
#include "core/shell_globals.h"
#include "insim/insim.h"
#include "insim/insim_events.h"
#include "insim/insim_fields.h"
#include "insim/insim_links.h"
#include "insim/insim_packets.h"
#include "insim/insim_transport.h"
#include "audio/sound_output.h"
#include "net/game_batch.h"
#include "net/net_session.h"
#include "race/game_session.h"
#include "race/game_state.h"
#include "race/race_object.h"
#include "race/session_frame.h"
#include "race/session_views.h"
#include "render/view.h"
#include "vehicle/car_object.h"
#include "scene/camera_motion.h"
#include "scene/view_geometry.h"

// Starts with null hooks, so each use here tests the pointer before calling it.
InSimLinkSet InSimLinks = {};

namespace {

constexpr float Pi = 3.14159265358979f;

// The player id of the viewed car, 0 when none.
uint8_t ViewedPlayerId(const RaceObject *race)
{
    // Finds the slot by comparing car pointers. The answer is also 0 when no race or session
    // exists, or when the viewed car sits in no slot.
    const GameSession *session = GameSessionPtr;
    if (race == nullptr || session == nullptr || session->viewedCar == nullptr) {
        return 0;
    }
    for (int i = 0; i < race->slotCount && i < MaxRaceSlots; ++i) {
        if (race->slots[i].car == session->viewedCar) {
            return race->slots[i].info.playerId;
        }
    }
    return 0;
}

int OnlineNotReplay()
{
    // OnlineFlag alone is not enough: while a multiplayer replay plays, guests are told the game
    // is not online.
    return OnlineFlag != 0 && MultiplayerReplayPlaying == 0;
}

// An angle (radians) as the 16-bit signed field of the custom view.
uint16_t CustomAngle(float radians)
{
    // Half a turn maps to 32768, so Pi/2 gives 16384. Pi itself gives 32768, which does not fit a
    // signed 16-bit field, hence the clamp to 32767 before the cast.
    float value = std::nearbyint(radians * 32768.0f / Pi);
    value = value < -32767.0f ? -32767.0f : (value > 32767.0f ? 32767.0f : value);
    return static_cast<uint16_t>(static_cast<int16_t>(value));
}

}  // namespace

// The state flags, each from one source.
uint16_t InSimStateFlags()
{
    uint16_t flags = 0;
    if (GameState == 2) {
        flags |= InSimStateRace;
    }
    if (GameState == 3) {
        flags |= InSimStateReplay;
    }
    if (Paused != 0) {
        flags |= InSimStatePaused;
    }
    if (IsFreeView()) {
        flags |= InSimStateFreeView;
        // The mode bit is given only together with the free view bit; FreeViewMode is ignored in
        // the other views.
        if (FreeViewMode == 1) {
            flags |= InSimStateFreeViewMode1;
        }
    }
    if (ScreenFlags & 0x400u) {
        flags |= InSimStateFollowCar;
    }
    if (ScreenFlags & 0x8u) {
        flags |= InSimStateHideEditor;
    }
    if (HudShown == 1) {
        flags |= InSimStateHud;
    }
    if (InSimLinks.entryScreenIdle != nullptr && InSimLinks.entryScreenIdle()) {
        flags |= InSimStateEntryScreen;
    }
    if (OnlineNotReplay()) {
        flags |= InSimStateOnline;
    }
    if (DedicatedMode == DedicatedNone && MpSpeedupOpt != 0) {
        flags |= InSimStateSpeedup;
    }
    if (StartWindowed != 0) {
        flags |= InSimStateWindowed;
    }
    if (SoundState == 0) {
        flags |= InSimStateSoundOff;
    }
    if (GameSessionPtr != nullptr && IsCustomViewSet()) {
        flags |= InSimStateCustomView;
    }
    if (InSimShowsAllButtons != 0) {
        flags |= InSimStateAllButtons;
    }
    return flags;
}

// Runs every poll: plain reads only, nothing allocated.
void FillStatePacket(uint8_t packet[InSimStateSize])
{
    // InSimPoll compares this whole packet with the last one and sends it once two polls agree. A
    // field that changed on every poll would therefore hold the packet back for as long as it kept
    // changing.
    InSimPacketHeader(packet, InSimStateSize, IS_STA, 0);
    const RaceObject *race = RaceObjectPtr;
    float speed = GameSpeed;
    std::memcpy(packet + 4, &speed, 4);
    PutU16(packet + 8, InSimStateFlags());
    packet[10] = static_cast<uint8_t>(ViewMode);
    packet[11] = ViewedPlayerId(race);
    packet[13] = static_cast<uint8_t>(ConnCount);
    packet[15] = static_cast<uint8_t>(RaceKind);
    if (race != nullptr) {
        packet[12] = static_cast<uint8_t>(race->slotCount);
        packet[14] = race->resultCount;
        packet[16] = race->qualifyMinutes;
        packet[17] = race->raceLength;
        PutTrackCode(packet + 20, *race);
        packet[26] = static_cast<uint8_t>(race->lightScheme);
        packet[27] = race->wind;
    }
}

void InSimSendCameraPosition(int reqI)
{
    if (!InSimHasGuests() || DedicatedMode != DedicatedNone) {
        return;
    }
    uint8_t packet[InSimCameraSize];
    InSimPacketHeader(packet, InSimCameraSize, IS_CPP, reqI);
    const ViewRecord &view = MainView;
    // Radians to degrees: Pi/2 becomes 90. The free view branch below replaces this with
    // EditorFov.
    float fov = ViewTotalFov * 180.0f / Pi;
    if (IsFreeView()) {
        FixVector eye = view.eye;
        const GameSession *session = GameSessionPtr;
        // While the view follows a car, the eye is sent relative to that car: eye.x 130 with car.x
        // 100 goes out as 30.
        if ((ScreenFlags & 0x400u) && session->viewedCar != nullptr) {
            const FixVector &car = session->viewedCar->position;
            eye = {eye.x - car.x, eye.y - car.y, eye.z - car.z};
        }
        PutI32(packet + 4, eye.x);
        PutI32(packet + 8, eye.y);
        PutI32(packet + 12, eye.z);
        PutU16(packet + 16, view.heading);
        PutU16(packet + 18, view.pitch);
        PutU16(packet + 20, view.roll);
        fov = EditorFov;
    } else if (ViewMode < 3) {
        PutU16(packet + 16, view.heading);
        PutU16(packet + 18, view.pitch);
        PutU16(packet + 20, view.roll);
    } else {
        // The first three values are a position, scaled by 65536 (1.5 becomes 98304), and the last
        // three are angles in radians.
        float custom[6];
        GetCustomView(custom);
        for (int i = 0; i < 3; ++i) {
            PutI32(packet + 4 + 4 * i, static_cast<int32_t>(std::nearbyint(custom[i] * 65536.0f)));
            PutU16(packet + 16 + 2 * i, CustomAngle(custom[3 + i]));
        }
    }
    packet[22] = ViewedPlayerId(RaceObjectPtr);
    packet[23] = static_cast<uint8_t>(ViewMode);
    std::memcpy(packet + 24, &fov, 4);
    PutU16(packet + 30, InSimStateFlags());
    InSimSend(packet, 0);
}

void InSimSendMultiplayerInfo(int reqI)
{
    if (!InSimHasGuests()) {
        return;
    }
    uint8_t packet[InSimMultiplayerInfoSize];
    InSimPacketHeader(packet, InSimMultiplayerInfoSize, IS_ISM, reqI);
    if (OnlineNotReplay()) {
        packet[4] = IsHost != 0 ? 1 : 0;
        const char *name = IsHost != 0 ? GameName
                           : InSimLinks.joinedHostName != nullptr ? InSimLinks.joinedHostName()
                                                                  : nullptr;
        PutText(packet + 8, name, 32);
    }
    InSimSend(packet, 0);
}
