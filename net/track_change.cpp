/*
 * Carries a track change from the request to the moment everyone may go on. OnTrackRequest on the
 * host checks rights, state and the optional track list, then queues the request as a game packet;
 * OnTrack takes over the settings on every program and SyncTrackSettings brings the world in line.
 * TrackLoadingState and TrackChangingFlag hold off further changes until OnTrackLoaded clears
 * both. Before that the host goes through TrackLoadedFromSetup, which starts a layout or announces
 * the end at once, and AfterLayoutObjects, which announces it after the last objects.
 */
#include "net/track_change.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "audio/sound_output.h"
#include "core/command_line.h"
#include "core/settings.h"
#include "core/status_file.h"
#include "core/text_settings_reader.h"
#include "core/text_utils.h"
#include "core/translation_table.h"
#include "net/conn_frames.h"
#include "net/game_batch.h"
#include "net/game_packets.h"
#include "net/net_session.h"
#include "net/race_setup_packets.h"
#include "net/socket_layer.h"
#include "race/game_session.h"
#include "race/game_state.h"
#include "race/race_length.h"
#include "race/race_links.h"
#include "race/race_object.h"
#include "race/race_requests.h"
#include "ui/file_list.h"
#include "world/layout.h"
#include "world/layout_packets.h"
#include "world/light_scheme.h"
#include "world/track_code.h"
#include "world/track_sites.h"
#include "world/world.h"
#include "world/world_config.h"

int TrackLoadingState = 0;
int TrackChangingFlag = 0;
TrackChangeHooks TrackHooks = {};

namespace {

// The site whose configurations are driven on a fixed number of laps: a
// change to any other site outside hot lapping starts from 5 laps.
constexpr int TrackChangeFixedLapSite = 3;
constexpr int TrackChangeDefaultLaps = 5;

// Without a hook the session counts as not hot lapping.
bool TrackChangeHotLapping()
{
    return TrackHooks.hotLapping != nullptr && TrackHooks.hotLapping() != 0;
}

// Flushes the batch at once, so the end of the change goes out without waiting for more game
// packets.
void TrackChangeQueueLoaded()
{
    const uint8_t loaded[TrackLoadedPacketSize] = {MP_TRACK_LOADED, 0, 0, 0};
    QueueGamePacket(loaded, sizeof(loaded));
    FlushGameBatch(1);
}

// Rule flag: guests may choose the track and the race settings.
constexpr uint32_t RuleGuestsSelectTrack = 2;
constexpr int ResultNoAdminRights = 45;
// A line of the host's track list: one track code.
constexpr int TrackListLineLength = 7;
// The host's answer to one program is an MP_MESSAGE.
constexpr int TrackMessageTextSize = MessagePacketSize - MessageTextAt;

// The host's own request and the rule flag are settled first; c is range-checked just before it
// indexes ConnTable.
bool MayRequestTrack(int c)
{
    if (c == OwnConnIndex || (HostRuleFlags & RuleGuestsSelectTrack) != 0) {
        return true;
    }
    return c >= 0 && c < ConnTableSize && ConnTable[c].admin != 0;
}

// A list line that can stand for a whole site: two letters, one
// configuration digit and an optional "R". Anything else only ever matches a
// request's code exactly.
bool IsSiteFallbackLine(const char *line)
{
    const size_t length = std::strlen(line);
    if (length < 3 || length > 4 || line[2] < '1' || line[2] > '9') {
        return false;
    }
    return length == 3 || std::toupper(static_cast<unsigned char>(line[3])) == 'R';
}

// The track list named by the "tracks" keyword, read afresh for each
// request: the request's code must be one of its lines (letter case and
// trailing blanks ignored). A request for another site than the current one
// that is not listed takes the site's first listed line instead (bytes 1 and
// 2 rewritten). false, with the refusal in text, when the request may not
// go; a list that cannot be opened restricts nothing.
bool CheckTrackList(uint8_t *request, char *text, int size)
{
    FILE *file = std::fopen(CommandLineSettings.tracksFile, "rt");
    if (file == nullptr) {
        return true;
    }
    char code[16];
    FormatTrackCodeFromPacket(code, sizeof(code), request);
    const char *site = reinterpret_cast<const char *>(request + 4);
    // Only a request for another site may fall back to a listed line; an unlisted configuration of
    // the current site is refused.
    const bool otherSite = !EqualsNoCase(site, MapName);
    const bool namedSite = site[0] != 0 && site[1] != 0;
    char fallback[TrackListLineLength + 1] = {};
    bool allowed = false;
    // The end is tested only after the line was compared, so a last line without a line break
    // still counts. An exact match further down beats a fallback found earlier, because the search
    // goes on until a match or the end.
    for (int end = 0; !allowed && end != EOF;) {
        char line[TrackListLineLength + 1];
        end = ReadTextLine(file, line, sizeof(line));
        for (size_t n = std::strlen(line); n > 0 && line[n - 1] == ' '; --n) {
            line[n - 1] = 0;
        }
        if (EqualsNoCase(line, code)) {
            allowed = true;
        } else if (otherSite && namedSite && fallback[0] == 0 && IsSiteFallbackLine(line) &&
                   std::toupper(static_cast<unsigned char>(line[0])) == code[0] &&
                   std::toupper(static_cast<unsigned char>(line[1])) == code[1]) {
            CopyString(fallback, line, sizeof(fallback));
        }
    }
    std::fclose(file);
    if (allowed) {
        return true;
    }
    if (fallback[0] != 0) {
        // With "AB2R" as the first AB line, a request for AB3 becomes configuration 2 with flip 1.
        // The site name and the lighting byte stay as asked.
        request[1] = static_cast<uint8_t>(fallback[2] - '0');
        request[2] = fallback[3] != 0 ? 1 : 0;
        return true;
    }
    std::snprintf(text, static_cast<size_t>(size), "%s is not enabled on this host", otherSite ? site : code);
    return false;
}

// A refusal: shown here when the host asked itself, else sent back to the
// program that asked.
void RefuseTrackRequest(int c, const char *text, int codePage)
{
    if (c == OwnConnIndex) {
        RacePrint(text, RaceMessageInfoBeep);
        return;
    }
    uint8_t reply[MessagePacketSize] = {MP_MESSAGE, 0, 0, static_cast<uint8_t>(codePage)};
    CopyString(reinterpret_cast<char *>(reply + MessageTextAt), text, TrackMessageTextSize);
    SendReliable(FindSocketForConn(c, "TRACK ERROR"), reply, sizeof(reply));
}

// The reliable MP_TRACK on the host: the request checked and passed on to
// every program as the game MP_TRACK.
void OnTrackRequest(int c, const uint8_t *packet, int length)
{
    // Byte 35 is the last of the site name, so a zero there guarantees that the name ends inside
    // the packet. The length is tested first, which keeps the read of byte 35 within the data.
    if (length != TrackPacketSize || packet[35] != 0) {
        RejectInvalidPacket(c, MP_TRACK);
        return;
    }
    if (!IsHost) {
        return;
    }
    if (!MayRequestTrack(c)) {
        // Sent in English: the guest shows it in its own language.
        RefuseTrackRequest(c, ResultTextEnglish(ResultNoAdminRights), 0);
        return;
    }
    // Works on a copy, because CheckTrackList may rewrite the configuration and flip bytes.
    uint8_t request[TrackPacketSize];
    std::memcpy(request, packet, sizeof(request));
    char text[TrackMessageTextSize];
    const char *refusal = nullptr;
    // The track list comes last, so its file is opened only for a request that nothing else
    // refuses. Offline neither the race state nor the list restricts the choice.
    if (OnlineFlag && GameState == 2) {
        // No key in the table yet.
        refusal = "Can't change track during race";
    } else if (IsTrackChanging()) {
        refusal = Tx(Text_3a_chgtrack);
    } else if (OnlineFlag && CommandLineSettings.tracksFile[0] != 0 && !CheckTrackList(request, text, sizeof(text))) {
        refusal = text;
    }
    if (refusal != nullptr) {
        RefuseTrackRequest(c, refusal, LanguageCodePage);
        return;
    }
    if (QueueGamePacketChecked(request, TrackPacketSize)) {
        FlushGameBatch(1);
    }
    // Reports for the previous track must not count for the new one in AllGuestsLoaded.
    ClearTrackLoadedFlags();
}

// The game MP_TRACK, on every program in frame order.
void OnTrack(int, const uint8_t *packet, int)
{
    // Drops a second MP_TRACK that arrives before MP_TRACK_LOADED has ended the first change.
    if (TrackChangingFlag || GameState != 1) {
        return;
    }
    if (IsHost) {
        TrackLoadingState = 1;
    }
    SetSyncDeadline();
    if (CurrentWorld != nullptr) {
        ClearObjectGrid(CurrentWorld);
    }
    // The old layout belongs to the track being left.
    LayoutName[0] = 0;
    TrackChangingFlag = 1;
    char site[32];
    std::memcpy(site, packet + 4, sizeof(site));
    site[sizeof(site) - 1] = 0;
    // Must run before MapName is overwritten below, since it compares the old site with the new.
    // Only leaving site index 3 for another index sets 5 laps; a change from index 1 to index 2
    // keeps the race length.
    if (TrackSiteIndex(site) != TrackChangeFixedLapSite && TrackSiteIndex(MapName) == TrackChangeFixedLapSite &&
        !TrackChangeHotLapping()) {
        SetupRaceLength = TrackChangeDefaultLaps;
        if (RaceObjectPtr != nullptr) {
            RaceObjectPtr->SetRaceLength(TrackChangeDefaultLaps);
        }
    }
    CopyString(MapName, site, sizeof(MapName));
    TrackConfig = packet[1];
    TrackFlip = packet[2];
    TrackLighting = packet[3];
    SyncTrackSettings();
    // Reports at once when SyncTrackSettings left no loading under way, for example when only the
    // configuration or lighting changed.
    if (CurrentWorld != nullptr && !WorldIsLoading(CurrentWorld)) {
        const uint8_t loaded[4] = {MP_GUEST_TRACK_LOADED, 0, 0, 0};
        SendReliableToHost(loaded, sizeof(loaded));
    }
    ClearEntryVotes();
}

void OnGuestTrackLoaded(int c, const uint8_t *, int)
{
    if (IsHost && CurrentWorld != nullptr && c >= 0 && c < ConnTableSize) {
        ConnTable[c].trackLoaded = 1;
    }
}

void OnTrackLoaded(int, const uint8_t *, int)
{
    if (OnlineFlag) {
        RacePrint("Track loaded", RaceMessageInfo);
    }
    SetSyncDeadline();
    TrackLoadingState = 0;
    TrackChangingFlag = 0;
    if (GameState == 1 && RaceObjectPtr != nullptr) {
        RaceObjectPtr->CheckTyresForTrack();
    }
}

void SetTrackLoadingState(int state)
{
    TrackLoadingState = state;
}

}  // namespace

// Wider than the test in RefuseWhileChangingTrack, which looks at the state and the flag but not
// at a loading world.
bool IsTrackChanging()
{
    return TrackLoadingState != 0 || TrackChangingFlag != 0 || WorldIsLoading(CurrentWorld);
}

bool IsTrackNotReady()
{
    return CurrentWorld != nullptr && CurrentWorld->loadState != 0;
}

bool IsTrackNameDifferent()
{
    return CurrentWorld == nullptr || !EqualsNoCase(CurrentWorld->trackName, MapName);
}

void FormatTrackCodeFromPacket(char *buffer, int size, const uint8_t packet[TrackPacketSize])
{
    const char *site = reinterpret_cast<const char *>(packet + 4);
    const bool shortName = site[0] == 0 || site[1] == 0;
    FormatTrackCode(buffer, size, shortName ? "XX" : site, packet[1], packet[2] != 0 ? 1 : 0);
}

void FillTrackInfo(uint8_t packet[TrackPacketSize])
{
    std::memset(packet, 0, TrackPacketSize);
    packet[0] = MP_TRACK;
    packet[1] = static_cast<uint8_t>(TrackConfig);
    packet[2] = static_cast<uint8_t>(TrackFlip);
    packet[3] = static_cast<uint8_t>(TrackLighting);
    // Copies at most 31 characters into the cleared packet, so byte 35 stays zero as
    // OnTrackRequest demands.
    std::strncpy(reinterpret_cast<char *>(packet + 4), MapName, 31);
}

void ClearTrackLoadedFlags()
{
    for (Conn &conn : ConnTable) {
        conn.trackLoaded = 0;
    }
}

bool AllGuestsLoaded()
{
    if (WorldIsLoading(CurrentWorld)) {
        return false;
    }
    // Starts at 1 to leave out the host's own connection; with no guests the result is true as
    // soon as the world is loaded.
    for (int c = 1; c < ConnCount && c < ConnTableSize; ++c) {
        if (!ConnTable[c].trackLoaded) {
            return false;
        }
    }
    return true;
}

void FormatQualifyText(char *buffer, int size, int minutes)
{
    if (minutes == 0) {
        CopyString(buffer, "no qualify", size);
    } else if (minutes == 1) {
        CopyString(buffer, "qual 1 min", size);
    } else {
        std::snprintf(buffer, static_cast<size_t>(size), "qual %d mins", minutes);
    }
}

void FormatRaceLengthText(char *buffer, int size, int code)
{
    if (code < 191) {
        // Codes up to 100 are laps as they stand, and 101 to 190 go in steps of ten: 101 gives 110
        // laps, 190 gives 1000. From 191 on the code means hours: 191 is 1 hour, 238 is 48.
        const int laps = code <= 100 ? code : (code - 90) * 10;
        if (laps <= 0) {
            CopyString(buffer, "practice", size);
        } else if (laps == 1) {
            CopyString(buffer, "race 1 lap", size);
        } else {
            std::snprintf(buffer, static_cast<size_t>(size), "race %d laps", laps);
        }
        return;
    }
    const int hours = code - 190;
    if (hours == 1) {
        CopyString(buffer, "race 1 hour", size);
    } else {
        std::snprintf(buffer, static_cast<size_t>(size), "race %d hours", hours);
    }
}

void FormatWindText(char *buffer, int size, int wind)
{
    // Any value other than 0 and 1 reads as high wind.
    CopyString(buffer, wind == 0 ? "no wind" : (wind == 1 ? "low wind" : "high wind"), size);
}

int RefuseWhileChangingTrack(const char *action)
{
    if (TrackLoadingState == 0 && TrackChangingFlag == 0) {
        return 0;
    }
    RefuseWhileJoining(action, -1);
    return 1;
}

// Changes no setting here: MapName and the selectors follow only when the host's game MP_TRACK
// comes back to OnTrack. A null siteName leaves the name bytes zero.
void RequestTrackChange(const char *siteName, int config, int flip, int lighting)
{
    uint8_t packet[TrackPacketSize] = {MP_TRACK, static_cast<uint8_t>(config), static_cast<uint8_t>(flip),
                                       static_cast<uint8_t>(lighting)};
    if (siteName != nullptr) {
        std::strncpy(reinterpret_cast<char *>(packet + 4), siteName, 31);
    }
    SendReliableToHost(packet, sizeof(packet));
}

void RefreshTrackScreen()
{
    if (TrackHooks.refreshTrackScreen != nullptr) {
        TrackHooks.refreshTrackScreen();
    }
}

void SyncTrackSettings()
{
    if (IsTrackNameDifferent()) {
        // The loop sound is stopped around the load and started again only when StopLoopSound
        // returned non-zero.
        const int paused = StopLoopSound();
        LoadRaceTrack();
        RefreshTrackScreen();
        if (OnlineFlag) {
            WriteStatusFile();
        }
        if (paused) {
            PlayLoopSound();
        }
        return;
    }
    // Not null here, because a missing world counts as a different name and was handled above.
    World *world = CurrentWorld;
    if (WorldIsLoading(world)) {
        return;
    }
    // A count of 0 is taken as 1, so the range is never empty. With 4 configurations, 7 becomes 4;
    // with 3 light schemes, lighting 5 becomes 2, the last index.
    const int configs = world->configCount > 0 ? world->configCount : 1;
    TrackConfig = TrackConfig < 1 ? 1 : (TrackConfig > configs ? configs : TrackConfig);
    TrackFlip = TrackFlip < 0 ? 0 : (TrackFlip > 1 ? 1 : TrackFlip);
    const int schemes = world->lightSchemeCount > 0 ? world->lightSchemeCount : 1;
    TrackLighting = TrackLighting < 0 ? 0 : (TrackLighting > schemes - 1 ? schemes - 1 : TrackLighting);
    // Nothing to select, so the screen refresh and the status file are skipped too.
    if (TrackConfig == world->config && TrackFlip == world->reversed && TrackLighting == world->lightSchemeIndex) {
        return;
    }
    RefreshTrackScreen();
    SelectConfig(world, TrackConfig, TrackFlip);
    SelectLightScheme(world, TrackLighting);
    TrackConfig = world->config;
    TrackFlip = world->reversed;
    TrackLighting = world->lightSchemeIndex;
    if (OnlineFlag) {
        WriteStatusFile();
    }
}

void TrackLoadedFromSetup()
{
    ClearTrackLoadedFlags();
    if (!TrackChangeHotLapping() && CurrentWorld != nullptr) {
        char pattern[96];
        MakeLayoutFileName(pattern, sizeof(pattern));
        FileList layouts;
        layouts.Fill(pattern, FileListNewest, 33, nullptr, 0, nullptr, 0);
        // The list is filled newest first, so entry 0 is the layout to send. The return leaves
        // both the loading state and MP_TRACK_LOADED to the layout code.
        if (layouts.Count > 0) {
            // StartLayoutLoad sends the first chunk (state 2) or, for a file
            // without objects, MP_TRACK_LOADED itself (state 0).
            StartLayoutLoad(layouts.Entries[0].Name);
            return;
        }
    }
    // Reached in hot lapping, without a world or without a layout file: no objects will follow, so
    // the change ends here.
    TrackLoadingState = 0;
    TrackChangeQueueLoaded();
}

void AfterLayoutObjects()
{
    if (LayoutRecordsToSend > 0) {
        // Each applied block triggers the next one, until LayoutRecordsToSend reaches 0. The test
        // for state 2 then lets MP_TRACK_LOADED go out once, and objects applied outside a track
        // change announce nothing.
        SendLayoutChunk();
    } else if (TrackLoadingState == 2) {
        TrackLoadingState = 0;
        TrackChangeQueueLoaded();
    }
}

void RegisterTrackChangePackets()
{
    // MP_TRACK is registered twice: the reliable one is the request to the host, the game one the
    // order that every program carries out.
    SetReliablePacketHandler(MP_TRACK, OnTrackRequest);
    SetReliablePacketHandler(MP_GUEST_TRACK_LOADED, OnGuestTrackLoaded);
    SetGamePacketHandler(MP_TRACK, OnTrack);
    SetGamePacketHandler(MP_TRACK_LOADED, OnTrackLoaded);
    // Read, changed and written back, so that services set elsewhere keep their values.
    LayoutServices layout = GetLayoutServices();
    layout.clearTrackLoadedFlags = ClearTrackLoadedFlags;
    layout.setHostLayoutState = SetTrackLoadingState;
    layout.afterLayoutObjects = AfterLayoutObjects;
    SetLayoutServices(layout);
}
