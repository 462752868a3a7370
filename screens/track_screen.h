#pragma once

#include <cstdint>

#include "core/colour.h"
#include "world/track_map_file.h"
#include "ui/file_list.h"
#include "ui/menu_page.h"
#include "world/track_sites.h"

struct Material;

// The track screen (page name "track"): the user picks a site, one of its
// configurations (reversed where the site allows), a weather and, on a host,
// a layout, over a map of the site's configurations and a picture of each
// site. Mode 0 (from the entry screen, no track loaded) applies the choice
// at once; mode 1 (the lobby's "Track" button) sends it as a track request,
// so that every program of a session changes track together.

constexpr int TrackRequestSize = 36;
constexpr int TrackScreenWaitMs = 1500;

struct TrackScreenPage : MenuPage {
    uint32_t mode = 0;
    uint32_t trackLevel = 0;
    char info[64] = {};
    int okState = 0;      // 0 none, 1 OK pressed, 2 apply
    int enterAction = 0;  // 1 OK
    Colour colour = {224, 224, 224, 0};
    char weatherTexts[MaxSiteWeathers][32] = {};
    TrackMapBounds bounds;
    // {10, configuration (1-based), reversed, weather, 32-byte site name}.
    uint8_t request[TrackRequestSize] = {};
    int site = -1;
    TrackMapPath paths[MaxSiteConfigs];
    Material *smallPictures[TrackSiteCount] = {};
    Material *largePicture = nullptr;
    char layoutLine[48] = {};
    char emptyLayout[8] = {};
    int chosenLayout = -1;
    FileList layouts;
    // The game clock (less the clock's base) until which "Loading track"
    // shows, and the clock of the last run (to follow the lobby's rebase).
    uint32_t waitTime = 0;
    uint32_t lastClock = 0;
};

extern TrackScreenPage *TrackScreenPtr;

// Creates the screen (mode 0 or 1, the opener's track level), reads the
// current settings and makes it current.
MenuPage *TrackScreen(MenuPage *parent, int mode, int trackLevel);
// The entry screen's constructor (mode 0) and the lobby's (mode 1).
MenuPage *TrackScreenFromEntry(MenuPage *parent);
MenuPage *TrackScreenFromLobby(MenuPage *parent);

// Chooses site `site`: ignored for the hot-lapping-less site while hot
// lapping and for the site chosen already.
void SelectTrackConfig(MenuPage *page, intptr_t ignored, intptr_t site);
// Configuration value v: configuration v / 2, reversed v & 1.
void ChooseTrackConfig(TrackScreenPage *page, int value);
void ChooseTrackWeather(TrackScreenPage *page, int weather);
// The settings "Map Name ", "Config ", "Flip " and "Lighting " read again.
void SyncTrackScreenFromSettings(TrackScreenPage *page);
// OK: refused while a guest connects; else the choice is applied next frame.
void TrackScreenOnOk(TrackScreenPage *page);
// Applies the choice (mode 1: the request to the host; mode 0: the
// settings and the track).
void ApplyTrackScreen(TrackScreenPage *page);
// The settings from a request record; the track loaded when its name
// differs from the loaded world's, else the configuration selected.
void ApplyTrackRequest(const uint8_t request[TrackRequestSize]);
// True while "Loading track" shows for the mode 1 wait.
bool TrackScreenWaiting(const TrackScreenPage *page);

// Layouts (host, not hot lapping).
void RefreshTrackLayouts(TrackScreenPage *page);
// index -1 "Clear": the empty layout; another index the listed layout. The
// file becomes the newest (its time set to now, its bytes untouched).
void ChooseTrackLayout(TrackScreenPage *page, int index);
// Deletes the chosen layout (confirmed) and refreshes the list.
void DeleteChosenLayout(TrackScreenPage *page);

// After a track or configuration change: an existing track screen reads the
// settings again (the track change's RefreshTrackScreen calls it).
void RefreshTrackScreenPage();
// After the graphics were rebuilt: the pictures reloaded (while the screen
// is active) or only forgotten.
void ReloadTrackThumbnails();

// Mode 1's request goes out through this (a test may catch it); null sends
// it to the host.
extern void (*TrackRequestSender)(const uint8_t *packet, int length);
