#include "net/lag_monitor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/colour.h"
#include "core/main_window.h"
#include "net/conn_frames.h"
#include "net/conn_removal.h"
#include "net/game_batch.h"
#include "net/master_link.h"
#include "net/net_session.h"
#include "net/session_packets.h"
#include "net/socket_layer.h"
#include "race/game_state.h"
#include "race/race_links.h"
#include "race/session_clock.h"
#include "race/session_frame.h"
#include "render/geometry_batch.h"
#include "ui/font.h"
#include "ui/text_draw.h"

int RightEdgeUse = 0;

namespace {

constexpr int StatusPeriod = 800;       // session frames between two MP_STATUS
constexpr int AdaptationPeriod = 400;   // passes between two run-lag decisions
constexpr int StallsToRaise = 25;       // more stalls than this raise the run lag
constexpr int StallsToLower = 5;        // fewer than this lower it
constexpr int MaxRunLagFrames = 100;
constexpr int EmergencyLag = 4000;      // own lag beyond which the host gives up
constexpr int ClosingLag = 4101;        // own lag at which its session ends
constexpr int ClosedByEmergency = 4;
constexpr char EmergencyNoticeMark = static_cast<char>(155);

constexpr float LagRowHeight = 0.005f;
constexpr float LagPerFrame = 0.0006f;
constexpr float ExcessPerFrame = 0.00006f;
constexpr int LagScaleFull = 100;

int StatusCalls = 0;
int AdaptationCalls = 0;
int EmergencySent = 0;
float SmoothedLag = 0.0f;

// The host tells every program (itself included) that it restarts, and the
// master server that it fell out of step.
void SendEmergencyNotice()
{
    uint8_t packet[MessagePacketSize] = {MP_MESSAGE, 0, 0, 0};
    char *text = reinterpret_cast<char *>(packet + MessageTextAt);
    std::snprintf(text, MessagePacketSize - MessageTextAt, "%c HOST^1 : Emergency Restart", EmergencyNoticeMark);
    SendReliableToAll(packet, sizeof(packet));
    if (MasterLinkUp) {
        const uint8_t record[8] = {'O', 'O', 'S', 0, 0, 0, 0, 0};
        SendToMaster(record, sizeof(record));
    }
}

// The host's run lag one frame up after many stalls, one down after few;
// the change applies through MP_GAME_12 in frame order on every program.
void AdaptRunLag()
{
    if (++AdaptationCalls < AdaptationPeriod) {
        return;
    }
    const bool raise = StallCount > StallsToRaise;
    if (!GuestConnectingFlag && (raise || StallCount < StallsToLower)) {
        const int next = std::clamp(raise ? RunLag + 1 : RunLag - 1, 0, MaxRunLagFrames);
        const uint8_t packet[4] = {MP_GAME_12, static_cast<uint8_t>(next), 0, 0};
        QueueGamePacket(packet, sizeof(packet));
    }
    AdaptationCalls = 0;
    StallCount = 0;
}

uint32_t OpaqueColour(const Colour &colour)
{
    return PackRgb(colour.red, colour.green, colour.blue);
}

}  // namespace

void SendPeriodicStatus()
{
    if (MultiplayerReplayPlaying) {
        return;
    }
    if (++StatusCalls < StatusPeriod) {
        return;
    }
    StatusCalls = 0;
    const long rounded = std::lround(SmoothedLag);
    const uint8_t packet[4] = {MP_STATUS, static_cast<uint8_t>(std::clamp<long>(rounded, 0, 255)), 0, 0};
    QueueGamePacket(packet, sizeof(packet));
}

void CheckEmergencyRestart()
{
    if (MultiplayerReplayPlaying) {
        return;
    }
    const int count = std::clamp(ConnCount, 0, ConnTableSize);
    // The ring may hold fewer frames than were run (a connection behind):
    // the difference is taken signed and a connection not ahead counts 0.
    int64_t others = 0;
    for (int i = 0; i < count; ++i) {
        Conn &conn = ConnTable[i];
        const int32_t ahead = static_cast<int32_t>(conn.framesStored - SessionFrameCount);
        conn.lag = ahead > 0 ? static_cast<uint32_t>(ahead) : 0u;
        if (i != OwnConnIndex) {
            others += conn.lag;
        }
    }
    // How far the host is behind itself counts every frame it flushed, also
    // those its full ring could no longer store: the ring holds at most 4095
    // frames (fewer with packets in them), so its lag word alone never
    // reaches the closing mark and the announced restart would never come.
    uint32_t own = OwnConnIndex >= 0 && OwnConnIndex < count ? ConnTable[OwnConnIndex].lag : 0u;
    const int32_t flushedAhead = static_cast<int32_t>(OwnFrameMark - SessionFrameCount);
    if (flushedAhead > 0 && static_cast<uint32_t>(flushedAhead) > own) {
        own = static_cast<uint32_t>(flushedAhead);
    }
    if (IsHost && own > static_cast<uint32_t>(EmergencyLag)) {
        if (!EmergencySent) {
            EmergencySent = 1;
            SendEmergencyNotice();
        } else if (own >= static_cast<uint32_t>(ClosingLag)) {
            SessionClosed = ClosedByEmergency;
        }
        return;
    }
    const float average = count >= 2 ? static_cast<float>(others) / static_cast<float>(count - 1) : 0.0f;
    SmoothedLag = 0.02f * average + 0.98f * SmoothedLag;
    if (IsHost) {
        AdaptRunLag();
    }
}

float SmoothedConnLag()
{
    return SmoothedLag;
}

void ResetLagMonitor()
{
    StatusCalls = 0;
    SmoothedLag = 0.0f;
    EmergencySent = 0;
}

// --- The lag bars ---

void DrawLagBar(float y, float left, float right, const Colour &colour)
{
    const FontGlyph &block = FontGlyphs[GlyphSolidBlock];
    const float u = (block.u0 + block.u1) * 0.5f;
    const float v = (block.v0 + block.v1) * 0.5f;
    const uint32_t c = OpaqueColour(colour);
    const uint16_t a = AddScreenVertex(left, y, u, v, c);
    const uint16_t b = AddScreenVertex(right, y, u, v, c);
    const uint16_t d = AddScreenVertex(right, y + LagRowHeight, u, v, c);
    const uint16_t e = AddScreenVertex(left, y + LagRowHeight, u, v, c);
    AddScreenQuad(a, b, d, e);
}

void DrawLagScale(float y, float right, int value, const Colour &colour, const Colour &excess)
{
    if (value <= 0) {
        return;
    }
    if (value <= LagScaleFull) {
        DrawLagBar(y, right - static_cast<float>(value) * LagPerFrame, right, colour);
        return;
    }
    const float full = right - static_cast<float>(LagScaleFull) * LagPerFrame;
    DrawLagBar(y, full, right, colour);
    DrawLagBar(y, full - static_cast<float>(value - LagScaleFull) * ExcessPerFrame, full, excess);
}

void DrawConnectionLags()
{
    if (RightEdgeUse >= 2) {
        return;
    }
    const float right = RightEdgeUse == 0 ? 1.0f : 0.85f;
    const bool details = CtrlHeld && ShiftHeld;
    const Colour &grey = MessageColours[ColourGrey];
    const Colour &salmon = MessageColours[ColourSalmon];
    float y = -1.0f;
    BeginGlyphDraw(GlyphSolidBlock, 1);
    if (details) {
        DrawLagScale(y, right, RunLag, grey, MessageColours[ColourLightGrey]);
        y += LagRowHeight;
    }
    const int count = std::clamp(ConnCount, 0, ConnTableSize);
    for (int i = 0; i < count; ++i) {
        const int c = NameOrder[i] < count ? NameOrder[i] : 0;
        const Conn &conn = ConnTable[c];
        const Colour &colour = MessageColours[c == OwnConnIndex ? ColourLightGreen : ColourLightBlue];
        DrawLagScale(y, right, static_cast<int>(conn.lag), colour, salmon);
        y += LagRowHeight;
        if (details) {
            DrawLagScale(y, right, conn.status, grey, salmon);
            y += LagRowHeight;
        }
    }
    EndGlyphDraw(1);
}

void RegisterLagMonitor()
{
    RaceLinks.sendPeriodicStatus = SendPeriodicStatus;
    RaceLinks.checkEmergencyRestart = CheckEmergencyRestart;
}
