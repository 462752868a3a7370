#pragma once

#include <cstdint>

// The change of a session's track: a request goes to the host as the
// reliable MP_TRACK, the host passes it on as the game MP_TRACK, every
// program loads the new world and tells the host (MP_GUEST_TRACK_LOADED),
// and once all have it the host sends the newest layout of the
// configuration and MP_TRACK_LOADED. Offline this program is its own host
// and goes through the same steps. Also the small texts and predicates that
// the race setup and the track screens share.

// Reliable packet type of the answer to the host (the game packet of the
// same number is MP_TRACK_LOADED).
constexpr uint8_t MP_GUEST_TRACK_LOADED = 23;
// The track request and the game MP_TRACK: {10, configuration, flip,
// lighting, 32-byte site name}; byte 35 always 0.
constexpr int TrackPacketSize = 36;

// 0 none; 1 the host waits for its guests to load the new track; 2 the track
// is loaded and the layout's objects are still to come.
extern int TrackLoadingState;
// Set from the game MP_TRACK until MP_TRACK_LOADED.
extern int TrackChangingFlag;

// The loading state or the changing flag is set, or the world is loading.
bool IsTrackChanging();
// A world exists and is not ready: a file stage or its graphics are still
// being loaded.
bool IsTrackNotReady();
// No world, or the world's track is not "Map Name " (letter case ignored).
bool IsTrackNameDifferent();
// The request for the current settings: configuration, flip and lighting in
// bytes 1..3, "Map Name " in bytes 4..35 (zero padded, byte 35 zero).
void FillTrackInfo(uint8_t packet[TrackPacketSize]);
// The track code of a track request: its site name's first two letters
// upper-cased ("XX" for a name shorter than two characters), the
// configuration and "R" when the flip byte is set, e.g. "AB2R".
void FormatTrackCodeFromPacket(char *buffer, int size, const uint8_t packet[TrackPacketSize]);
// Every connection's track-loaded byte cleared.
void ClearTrackLoadedFlags();
// False while the world loads; else every guest (connection 1 and up) has
// loaded the track.
bool AllGuestsLoaded();

// "no qualify", "qual 1 min", "qual %d mins".
void FormatQualifyText(char *buffer, int size, int minutes);
// "practice", "race 1 lap", "race %d laps", "race 1 hour", "race %d hours"
// for a race length code (0..238).
void FormatRaceLengthText(char *buffer, int size, int code);
// "no wind", "low wind", "high wind".
void FormatWindText(char *buffer, int size, int wind);

// Refused (1, with the reason printed) while the track changes.
int RefuseWhileChangingTrack(const char *action);

// The track request for site `siteName` (configuration 1-based, flip 0/1,
// light scheme index) to the host; a name of 32 characters or more is cut.
void RequestTrackChange(const char *siteName, int config, int flip, int lighting);
// Brings the world in line with "Map Name ", "Config ", "Flip " and
// "Lighting ": a different track is loaded; else the three selectors are
// held to the world's ranges, selected and copied back.
void SyncTrackSettings();
// The host has the new track everywhere: the newest layout of the
// configuration goes out (hot lapping: none), then MP_TRACK_LOADED.
void TrackLoadedFromSetup();
// After a block of layout objects was applied: the host sends its next
// block, or the track-loading state 2 ends with MP_TRACK_LOADED.
void AfterLayoutObjects();

// What the track change needs from the screens above.
struct TrackChangeHooks {
    int (*hotLapping)();
    // The track screen re-reads the four settings.
    void (*refreshTrackScreen)();
};
extern TrackChangeHooks TrackHooks;
void RefreshTrackScreen();

// The handlers of the reliable MP_TRACK and MP_GUEST_TRACK_LOADED and of the
// game MP_TRACK and MP_TRACK_LOADED; the layout code's track-loaded entries.
void RegisterTrackChangePackets();
