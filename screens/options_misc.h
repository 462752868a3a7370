#pragma once

#include <cstdint>

#include "render/material_textures.h"
#include "screens/options_page.h"

// Tab 9 of the Options screen: frame-rate limits, sound lag, the computer
// drivers' set-up choices, path updates, gear-shift debounce, steering
// smoothing, skin downloads, multiplayer drawing economies, a few display
// flags and the shadow method; beside the rows the skin download queue, or
// the skins held in memory while nothing is queued.

constexpr int MiscSkinsInUseLimit = 68;

struct MiscOptionsPage : MenuPage {
    int pendingHelp = 0;        // 0 none, 1 car skins, 2 helmet skins
    int carSkinsAtOpening = 0;  // the download choices to go back to
    int helmetSkinsAtOpening = 0;
    SkinInUseEntry skinsInUse[MiscSkinsInUseLimit] = {};
};

MenuPage *CreateMiscOptionsPage(MenuPage *options);

// The frame limit's arrows: 0 lowers the frame rate, 1 raises it; nothing
// while "Game Limit FPS " is off.
void MiscStepFrameLimit(MenuPage *page, intptr_t click, intptr_t direction);
// 0 / 1 "Min Sleep " down / up within 1..20; 2 / 3 "Debounce " down / up by
// 10 within 20..250.
void MiscStepSpin(MenuPage *page, intptr_t click, intptr_t id);
// Every race car's path-update flag from "Update Path ".
void MiscOnUpdatePathChange(MenuPage *page = nullptr, intptr_t = 0, intptr_t = 0);
// A changed download choice: "1024" / "512" first asks through the help
// text; then the queue loses the other entries of that kind and the skins
// now missing are queued.
void MiscOnCarSkinsChange(MenuPage *page, intptr_t = 0, intptr_t = 0);
void MiscOnHelmetSkinsChange(MenuPage *page, intptr_t = 0, intptr_t = 0);
// The step table's answer for one arrow, on its own (tests).
int NextFrameLimit(int ms, int direction);
