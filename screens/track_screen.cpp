/*
 * Lets the player choose a site, configuration, direction, weather and saved layout, and then
 * applies the choice. The choice lives in page->request, laid out as the packet a host receives,
 * so the same bytes are compared with the loaded track, sent, or written to the settings. The item
 * callbacks edit that request, and RunTrackScreen builds the items again from it in each frame
 * that shows them. OK only sets okState; the frame function applies the request two frames later.
 * In mode 0 the page writes the settings and steps the track load itself, while in mode 1 it sends
 * the request and waits.
 */
#include "screens/track_screen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/data_stream.h"
#include "core/main_window.h"
#include "core/player_file.h"
#include "core/settings.h"
#include "core/shell_globals.h"
#include "core/text_utils.h"
#include "core/translation_table.h"
#include "net/game_batch.h"
#include "net/host_controls.h"
#include "net/track_change.h"
#include "platform/file_system.h"
#include "platform/timer.h"
#include "race/game_state.h"
#include "race/race_links.h"
#include "render/geometry_batch.h"
#include "render/material.h"
#include "render/render_device.h"
#include "render/standard_textures.h"
#include "render/state_cache.h"
#include "render/texture_files.h"
#include "render/texture_manager.h"
#include "screens/main_menu.h"
#include "ui/dialogs.h"
#include "ui/font.h"
#include "ui/interface_colours.h"
#include "ui/interface_draw.h"
#include "ui/interface_items.h"
#include "ui/message_lines.h"
#include "ui/row_builders.h"
#include "ui/text_draw.h"
#include "world/layout.h"
#include "world/layout_packets.h"
#include "world/track_code.h"
#include "world/world.h"

// Set by TrackScreen and cleared when the page is deleted. The functions called from outside the
// page test it before touching anything.
TrackScreenPage *TrackScreenPtr = nullptr;
// When set, it takes the track requests in place of SendReliableToHost.
void (*TrackRequestSender)(const uint8_t *packet, int length) = nullptr;

namespace {

// The site that hot lapping does not offer, and the one that starts on its
// third configuration.
constexpr int TrackNoHotLapSite = 3;
constexpr int TrackThirdConfigSite = 6;
// Byte 0 of a request. Byte 1 is the configuration counted from 1, byte 2 the reversed flag, byte
// 3 the weather, and the site's name starts at byte 4.
constexpr uint8_t TrackRequestType = 10;
constexpr uint32_t TrackMapGrey = 0xFF909090u;
constexpr float TrackRowHeight = 0.05f;
constexpr float TrackListTop = -0.95f;
constexpr float TrackSiteLeft = 0.4f;
constexpr float TrackSitePictureLeft = 0.42f;
// Seven rows of this height fill the screen from -1 to 1.
constexpr float TrackSiteHeight = 2.0f / 7.0f;
constexpr float TrackBandHalfWidth = 20.0f * 65536.0f;
constexpr float TrackBandOffsetScale = 21823.0f;
// The configuration count is taken off this, because each configuration row pushes the layout list
// down by one row. With 4 configurations the list starts at -0.6, and 31 rows of 0.05 end at 0.95,
// as they would with any other count.
constexpr int TrackLayoutRowsBase = 35;
constexpr uint32_t TrackLayoutWaitMs = 100;

bool TrackWorldLoaded()
{
    return CurrentWorld != nullptr && !WorldIsLoading(CurrentWorld);
}

bool TrackGuestConnecting()
{
    // The hook may be unset, which counts as no guest joining.
    return RaceLinks.guestJoining != nullptr && RaceLinks.guestJoining() != 0;
}

bool TrackIsHost()
{
    // Offline play counts as hosting; online, the host is connection 0.
    return !OnlineFlag || OwnConnIndex == 0;
}

uint32_t TrackClockNow()
{
    return GameClock;
}

uint32_t PackedColour(const Colour &c, uint32_t alpha)
{
    // Alpha goes in the top byte: red 1, green 2, blue 3 with alpha 0xFF give 0xFF010203.
    return alpha << 24 | static_cast<uint32_t>(c.red) << 16 | static_cast<uint32_t>(c.green) << 8 | c.blue;
}

void FreeTrackMaterial(Material **material)
{
    if (*material != nullptr) {
        // Read before the material is deleted, because the record cannot be reached through it
        // afterwards. The pointer is nulled at the end, so a second call does nothing.
        TextureRecord *texture = (*material)->texture;
        DeleteMaterial(material);
        if (texture != nullptr) {
            DeleteTexture(texture);
        }
        *material = nullptr;
    }
}

// A site picture as a material: data\pic\<file>, none when missing.
Material *LoadTrackPicture(const char *format, const char *code)
{
    if (RenderDevice.Device == nullptr || !GraphicsEnabled) {
        return nullptr;
    }
    char file[32];
    std::snprintf(file, sizeof(file), format, code);
    char path[48];
    std::snprintf(path, sizeof(path), "data\\pic\\%s", file);
    char jpg[48];
    CopyString(jpg, path, sizeof(jpg));
    // The existence test looks for the .jpg whatever extension was asked for: x_AB.jbw is tested
    // as x_AB.jpg. The texture loader still gets the name as asked.
    if (char *dot = std::strrchr(jpg, '.')) {
        CopyString(dot, ".jpg", 5);
    }
    if (!FileExists(jpg)) {
        return nullptr;
    }
    // Both globals are put back right after the load, so these pictures go without compression and
    // extra mip levels while other textures keep the user's settings.
    const int savedCompress = CompressTextures;
    const int savedLevels = TextureMipLevels;
    CompressTextures = 0;
    TextureMipLevels = 1;
    Material *material = GetTextureMaterial(file, 0, 0, 1, 0, 0, nullptr);
    CompressTextures = savedCompress;
    TextureMipLevels = savedLevels;
    return material;
}

void LoadTrackThumbnails(TrackScreenPage *page)
{
    for (int i = 0; i < TrackSiteCount; ++i) {
        // Freed first, so the function can run again on a page that already has its pictures.
        FreeTrackMaterial(&page->smallPictures[i]);
        if (SiteTable[i].code != nullptr) {
            page->smallPictures[i] = LoadTrackPicture("x_%s.jbw", SiteTable[i].code);
        }
    }
}

void FreeTrackPaths(TrackScreenPage *page)
{
    for (TrackMapPath &path : page->paths) {
        path = TrackMapPath{};
    }
    // The bounds only grow as paths are read, so they must be reset along with the paths or the
    // next site's map would be scaled to the old one too.
    page->bounds = TrackMapBounds{};
}

void FreeTrackScreen(TrackScreenPage *page)
{
    for (Material *&picture : page->smallPictures) {
        FreeTrackMaterial(&picture);
    }
    FreeTrackMaterial(&page->largePicture);
    FreeTrackPaths(page);
    page->layouts.Clear();
}

const char *WeatherText(int site, int weather, char *out, int size)
{
    static const TextId times[] = {Text_3g_dt_dawn_, Text_3g_dt_sunri, Text_3g_dt_morni, Text_3g_dt_day__,
                                   Text_3g_dt_after, Text_3g_dt_sunse, Text_3g_dt_dusk_, Text_3g_dt_night};
    static const TextId skies[] = {Text_3g_wth_clea, Text_3g_wth_clou, Text_3g_wth_over};
    const TrackSite &row = SiteTable[site];
    // Table values past the end take the last text, 7 for the times and 2 for the skies.
    const int time = std::min<int>(row.weatherTimes[weather], 7);
    const int sky = std::min<int>(row.weatherSkies[weather], 2);
    if (NounAfterAdjective) {
        std::snprintf(out, static_cast<size_t>(size), "%s %s", Tx(times[time]), Tx(skies[sky]));
    } else {
        std::snprintf(out, static_cast<size_t>(size), "%s %s", Tx(skies[sky]), Tx(times[time]));
    }
    return out;
}

void SendTrackRequest(const uint8_t *packet, int length)
{
    if (TrackRequestSender != nullptr) {
        TrackRequestSender(packet, length);
    } else {
        SendReliableToHost(packet, length);
    }
}

// --- Drawing ---

// A piece of a map band, whichever way the path turns: both windings.
void AddTrackBandQuad(uint16_t a, uint16_t b, uint16_t c, uint16_t d)
{
    AddScreenQuad(a, b, c, d);
    AddScreenQuad(d, c, b, a);
}

void DrawTrackBand(const TrackMapPath &path, const TrackMapTransform &t, uint32_t colour)
{
    const size_t n = path.nodes.size();
    // A path that was not read has no nodes and is passed over here.
    if (n < 2) {
        return;
    }
    BeginScreenBatch(nullptr);
    uint16_t firstA = NoBatchVertex;
    uint16_t firstB = NoBatchVertex;
    uint16_t prevA = NoBatchVertex;
    uint16_t prevB = NoBatchVertex;
    for (size_t i = 0; i < n; ++i) {
        const TrackMapNode &node = path.nodes[i];
        // Shifts the band sideways from the node's own position; equal and opposite offsets, such
        // as -5 and 5, give no shift.
        const float centre = (node.left + node.right) * TrackBandOffsetScale;
        // The node's direction turned by a quarter: heading (0, 1) gives (1, 0), so the band's two
        // edges lie 20 x 65536 to either side in x.
        const float nx = node.dirY;
        const float ny = -node.dirX;
        float ax = 0.0f, ay = 0.0f, bx = 0.0f, by = 0.0f;
        t.ToScreen(static_cast<float>(node.x) + nx * (centre - TrackBandHalfWidth),
                   static_cast<float>(node.y) + ny * (centre - TrackBandHalfWidth), &ax, &ay);
        t.ToScreen(static_cast<float>(node.x) + nx * (centre + TrackBandHalfWidth),
                   static_cast<float>(node.y) + ny * (centre + TrackBandHalfWidth), &bx, &by);
        const uint16_t a = AddScreenVertex(ax, ay, 0.0f, 0.0f, colour);
        const uint16_t b = AddScreenVertex(bx, by, 0.0f, 0.0f, colour);
        if (i == 0) {
            firstA = a;
            firstB = b;
        } else {
            AddTrackBandQuad(prevA, prevB, b, a);
        }
        prevA = a;
        prevB = b;
    }
    // The path is a closed loop, so the last node is joined back to the first.
    AddTrackBandQuad(prevA, prevB, firstB, firstA);
    FlushScreenBatch();
}

void DrawTrackMap(const TrackScreenPage *page)
{
    if (RenderDevice.Device == nullptr) {
        return;
    }
    const TrackMapTransform t = MakeTrackMapTransform(page->bounds, WidthOverHeight);
    // The request counts configurations from 1 and the paths from 0.
    const int chosen = page->request[1] - 1;
    for (int i = 0; i < MaxSiteConfigs; ++i) {
        // The other configurations go first in grey, so the chosen one drawn afterwards covers
        // them where they share road.
        if (i != chosen) {
            DrawTrackBand(page->paths[i], t, TrackMapGrey);
        }
    }
    if (chosen < 0 || chosen >= MaxSiteConfigs || page->paths[chosen].nodes.empty()) {
        return;
    }
    const TrackMapPath &path = page->paths[chosen];
    DrawTrackBand(path, t, PackedColour(page->colour, 0xFF));
    const TrackMapNode &start = path.nodes[static_cast<size_t>(path.startNode)];
    float x = 0.0f, y = 0.0f;
    t.ToScreen(static_cast<float>(start.x), static_cast<float>(start.y), &x, &y);
    BeginGlyphDraw(GlyphMapArrow, 1);
    DrawRotatedGlyph(GlyphMapArrow, x, y, 0.015f, 0xFF000000u, TrackMapArrowAngle(start, page->request[2]), 1);
    EndGlyphDraw(1);
}

void DrawSitePicture(Material *picture, float y0, float y1)
{
    if (picture == nullptr || RenderDevice.Device == nullptr) {
        return;
    }
    // The half height of the strip of texture shown. On a 4:3 area it is 0.317, so v runs from
    // 0.183 to 0.817. The cap is 255/512, which keeps v a 512th inside the edges, as u is.
    const float half = std::min(WidthOverHeight * 0.23809525f, 0.49804688f);
    BeginScreenBatch(picture);
    const uint16_t a = AddScreenVertex(TrackSitePictureLeft, y0 + 0.02f, 1.0f / 512.0f, 0.5f - half, 0xFFFFFFFFu);
    const uint16_t b = AddScreenVertex(1.0f, y0 + 0.02f, 511.0f / 512.0f, 0.5f - half, 0xFFFFFFFFu);
    const uint16_t c = AddScreenVertex(1.0f, y1 - 0.02f, 511.0f / 512.0f, 0.5f + half, 0xFFFFFFFFu);
    const uint16_t d = AddScreenVertex(TrackSitePictureLeft, y1 - 0.02f, 1.0f / 512.0f, 0.5f + half, 0xFFFFFFFFu);
    AddScreenQuad(a, b, c, d);
    FlushScreenBatch();
}

// --- Item callbacks ---

TrackScreenPage *Track(MenuPage *page)
{
    return static_cast<TrackScreenPage *>(page);
}

void WeatherPressed(MenuPage *page, intptr_t, intptr_t weather)
{
    ChooseTrackWeather(Track(page), static_cast<int>(weather));
}

void ConfigPressed(MenuPage *page, intptr_t, intptr_t value)
{
    ChooseTrackConfig(Track(page), static_cast<int>(value));
}

void LayoutPressed(MenuPage *page, intptr_t, intptr_t index)
{
    ChooseTrackLayout(Track(page), static_cast<int>(index));
}

void ClearLayoutPressed(MenuPage *page, intptr_t, intptr_t)
{
    ChooseTrackLayout(Track(page), -1);
}

void DeleteLayoutAnswer(MenuPage *page, uint32_t, uint32_t)
{
    // An answer that arrives for a page other than the open track screen is dropped.
    if (TrackScreenPtr != nullptr && page == TrackScreenPtr) {
        DeleteChosenLayout(TrackScreenPtr);
    }
}

void DeleteLayoutPressed(MenuPage *page, intptr_t, intptr_t)
{
    TrackScreenPage *track = Track(page);
    if (track->chosenLayout < 0 || track->chosenLayout >= track->layouts.Count) {
        return;
    }
    OpenMessageBox(page, DeleteLayoutAnswer, Tx(Text_3g_delete_l),
                   track->layouts.Entries[static_cast<size_t>(track->chosenLayout)].Name, 0, 0, MessageBoxYesNo);
}

void OkPressed(MenuPage *page, intptr_t, intptr_t)
{
    TrackScreenOnOk(Track(page));
}

void ClosePressed(MenuPage *page, intptr_t, intptr_t)
{
    ClosePage(page);
}

// --- Per frame ---

bool TrackChoiceIsLoaded(const TrackScreenPage *page)
{
    if (!TrackWorldLoaded()) {
        return false;
    }
    // The whole request is compared, including the bytes after the name. Both buffers therefore
    // start zeroed, here and in SelectTrackConfig; leftover bytes would make a loaded track look
    // different.
    uint8_t loaded[TrackPacketSize] = {};
    FillTrackInfo(loaded);
    return std::memcmp(loaded, page->request, TrackRequestSize) == 0;
}

void AddInfoLine(TrackScreenPage *page)
{
    const int chosen = page->request[1] - 1;
    // Without a path there is no length to show, so the line is emptied and no item is added.
    if (chosen < 0 || chosen >= MaxSiteConfigs || page->paths[chosen].nodes.empty()) {
        page->info[0] = 0;
        return;
    }
    const float length = page->paths[chosen].length;
    const bool km = SpeedUnitKmh != 0;
    // The length is in metres: 5000 gives 5 km or 3.107 miles.
    const double value = km ? length * 0.001 : length * 0.00062138814;
    const char *circuit = Tx(Text_3a_info_cir);
    // The translated formats take their arguments in different orders, so each pair of texts must
    // stay with its own argument order; mixing them would read a number as a string.
    if (NounAfterAdjective) {
        std::snprintf(page->info, sizeof(page->info), Tx(km ? Text_3g_x_x_km__ : Text_3g_x_x_mile), circuit, value);
    } else {
        std::snprintf(page->info, sizeof(page->info), Tx(km ? Text_3g_x_km_xxx : Text_3g_x_mile_x), value, circuit);
    }
    AddItem(nullptr, -0.95f, 0.6f, -0.1f, 0.65f, 0, page->info, 0, 1, ItemButton, &InterfaceColours.bigText, nullptr);
}

void AddChoiceItems(TrackScreenPage *page)
{
    const TrackSite &row = SiteTable[page->site];
    // Weather.
    if (row.weatherCount > 1) {
        AddItem(nullptr, -0.6f, TrackListTop, -0.2f, TrackListTop + TrackRowHeight, 0, Tx(Text_3a_weth_hdr), 0, 0,
                ItemButton, &InterfaceColours.titleGrey, nullptr);
        for (int w = 0; w < row.weatherCount && w < MaxSiteWeathers; ++w) {
            const float y = TrackListTop + TrackRowHeight * static_cast<float>(w + 1);
            // Formatted into the page's own buffers, which outlive this call.
            WeatherText(page->site, w, page->weatherTexts[w], sizeof(page->weatherTexts[w]));
            const bool chosen = page->request[3] == w;
            AddItem(page, -0.6f, y, -0.2f, y + TrackRowHeight, w, page->weatherTexts[w], 0, 0, ItemButton,
                    chosen ? &InterfaceColours.textSelected : &InterfaceColours.textUnselected, WeatherPressed);
        }
    }
    // Configurations.
    AddItem(nullptr, -0.1f, TrackListTop, 0.3f, TrackListTop + TrackRowHeight, 0, Tx(Text_3a_cnfg_hdr), 0, 0,
            ItemButton, &InterfaceColours.titleGrey, nullptr);
    // Configuration and direction share one number, 2 x configuration + reversed: the third
    // configuration reversed is 7. ChooseTrackConfig takes it apart again.
    const int chosenValue = 2 * page->request[1] + page->request[2];
    for (int c = 0; c < row.configCount; ++c) {
        const float y = TrackListTop + TrackRowHeight * static_cast<float>(c + 1);
        const int value = 2 * (c + 1);
        const bool reversible = row.reversible[c] != 0;
        // A reversible configuration gives up the right third of its row's last stretch, from 0.2
        // to 0.3, to the reverse button.
        AddItem(page, -0.1f, y, reversible ? 0.2f : 0.3f, y + TrackRowHeight, value, row.configNames[c], 0, 0,
                ItemButton, value == chosenValue ? &InterfaceColours.textSelected : &InterfaceColours.textUnselected,
                ConfigPressed);
        if (reversible) {
            AddItem(page, 0.2f, y, 0.3f, y + TrackRowHeight, value + 1, Tx(Text_3g_cfg_reve), 0, 0, ItemButton,
                    value + 1 == chosenValue ? &InterfaceColours.textSelected : &InterfaceColours.textUnselected,
                    ConfigPressed);
        }
    }
    // Layouts.
    if (page->layouts.Count > 0) {
        // Row 0 is the configuration heading and the configurations follow it; the 2 skips one
        // blank row before the layout heading.
        const float y = TrackListTop + TrackRowHeight * static_cast<float>(row.configCount + 2);
        if (page->chosenLayout < 0) {
            std::snprintf(page->layoutLine, sizeof(page->layoutLine), Tx(Text_3h_s_coln_s), Tx(Text_3h_layt_hdr),
                          Tx(Text_3h_none_sel));
            AddItem(nullptr, -0.1f, y, 0.3f, y + TrackRowHeight, 0, page->layoutLine, 0, 0, ItemButton,
                    &InterfaceColours.titleGrey, nullptr);
        } else {
            AddItem(nullptr, -0.1f, y, 0.1f, y + TrackRowHeight, 0, Tx(Text_3h_layt_hdr), 0, 0, ItemButton,
                    &InterfaceColours.titleGrey, nullptr);
            AddItem(page, 0.1f, y, 0.2f, y + TrackRowHeight, 0, Tx(Text_3a_del_butt), 0, 0, ItemButton,
                    &InterfaceColours.textUnselected, DeleteLayoutPressed);
            AddItem(page, 0.2f, y, 0.3f, y + TrackRowHeight, 0, Tx(Text_3h_clear_bt), 0, 0, ItemButton,
                    &InterfaceColours.textUnselected, ClearLayoutPressed);
        }
        page->layouts.Draw(page, LayoutPressed, -0.1f, 0.3f, y + TrackRowHeight, TrackRowHeight,
                           TrackLayoutRowsBase - row.configCount, page->chosenLayout);
    }
    DrawTrackMap(page);
    AddInfoLine(page);
}

void AddSiteButtons(TrackScreenPage *page)
{
    for (int i = 0; i < TrackSiteCount; ++i) {
        const float y0 = -1.0f + TrackSiteHeight * static_cast<float>(i);
        const float y1 = y0 + TrackSiteHeight;
        const bool chosen = i == page->site;
        if (RenderDevice.Device != nullptr) {
            // Shade, flush, then picture: without the flush in between the drawing order of the
            // two batches would not be certain.
            DrawShadeRect(TrackSiteLeft, y0, 1.0f, y1, chosen ? PackedColour(page->colour, 0xC0) : 0xFF000000u);
            FlushInterfaceBatch();
            // The small picture stands in when the large one is missing.
            DrawSitePicture(chosen && page->largePicture != nullptr ? page->largePicture : page->smallPictures[i],
                            y0, y1);
        }
        // Covers the whole row without drawing anything, and hands the site's index to
        // SelectTrackConfig.
        AddItem(page, TrackSiteLeft, y0, 1.0f, y1, i, nullptr, 0, 0, ItemNothing, nullptr, SelectTrackConfig);
        if (SiteTable[i].name != nullptr) {
            // Just the name turns grey; a press on the row still arrives, and SelectTrackConfig
            // refuses it.
            const bool grey = i == TrackNoHotLapSite && HotLappingFlag;
            AddItem(nullptr, TrackSitePictureLeft, y0 + 0.01f, 1.0f, y0 + 0.06f, 0, SiteTable[i].name, 0, 1,
                    ItemButton, grey ? &InterfaceColours.textUnavailable : &InterfaceColours.bigText, nullptr);
        }
    }
}

void AddBottomButtons(TrackScreenPage *page)
{
    if (page->site >= 0) {
        // When the choice is already the loaded track, OK merely closes the page. enterAction
        // records which of the two applies, so the Enter key does what the button does.
        const bool apply = !TrackChoiceIsLoaded(page);
        if (apply) {
            page->enterAction = 1;
        }
        AddItem(page, -1.0f, 0.7f, -0.75f, 0.85f, 0, Tx(Text_3a_capitlok), 0, 0, ItemBarButton,
                &InterfaceColours.buttonGreen, apply ? OkPressed : ClosePressed);
    }
    AddItem(page, -1.0f, 0.85f, -0.75f, 1.0f, 0, Tx(Text_3a_cancelbt), 0, 0, ItemBarButton,
            &InterfaceColours.buttonRed, ClosePressed);
}

void AddLoadingText()
{
    AddItem(nullptr, -1.0f, -0.9f, -0.5f, -0.85f, 0, Tx(Text_3a_loadtrak), 0, 1, ItemButton,
            &InterfaceColours.bigText, nullptr);
}

// The lobby moves the game clock back at 61,000 ms; a wait set before moves
// with it.
void FollowClockRebase(TrackScreenPage *page)
{
    const uint32_t now = TrackClockNow();
    // A negative signed difference means the clock went back. Example: lastClock 61000, now 1000
    // and a wait until 61500 give 1500, so 500 ms still remain.
    if (page->waitTime != 0 && static_cast<int32_t>(now - page->lastClock) < 0) {
        page->waitTime -= page->lastClock - now;
    }
    page->lastClock = now;
}

MenuPage *RunTrackScreen(MenuPage *base)
{
    TrackScreenPage *page = Track(base);
    FollowClockRebase(page);
    // The page closes itself once the game state is 2, but not while a child page lies over it.
    if (GameState == 2 && page->Active && page->Child == nullptr) {
        ClosePage(page);
    }
    const bool changing = IsTrackChanging();
    // A closed page is kept until nothing depends on it: no OK pending, no wait running and, in
    // mode 0, no track change under way, because this function is what steps that load. Returning
    // null tells the caller the page is gone.
    if (!page->Active && page->okState == 0 && !TrackScreenWaiting(page) && (page->mode == 1 || !changing)) {
        TrackScreenPtr = nullptr;
        FreeTrackScreen(page);
        delete page;
        return nullptr;
    }
    // Cleared each frame, and set again by AddBottomButtons when OK would apply something.
    page->enterAction = 0;
    RunChildPage(page);
    if (PageHasChild(page)) {
        return page;
    }
    BeginRows(page->site >= 0 ? SiteTable[page->site].name : Tx(Text_3a_tit_trak), 0, 1);
    if (TrackScreenWaiting(page)) {
        AddLoadingText();
        return page;
    }
    // One frame passes with the loading text up before the choice is applied, so the text is
    // already on screen if the work takes long.
    if (page->okState == 1) {
        page->okState = 2;
        AddLoadingText();
        return page;
    }
    if (page->okState == 2) {
        // In mode 1 this starts a wait, which keeps the page alive after the close below.
        ApplyTrackScreen(page);
        page->okState = 0;
        ClosePage(page);
        AddLoadingText();
        return page;
    }
    if (page->mode == 0 && CurrentWorld != nullptr && WorldIsLoading(CurrentWorld)) {
        StepRaceTrackLoad();
    }
    // Asked again, because the step just above may have ended the load.
    const bool changingNow = IsTrackChanging();
    if (!changingNow && page->site >= 0) {
        AddChoiceItems(page);
    } else if (changingNow) {
        if (CurrentWorld != nullptr) {
            AddItem(nullptr, page->mode == 0 ? -0.95f : -0.1f, 0.6f, 0.3f, 0.65f, 0, CurrentWorld->progressText, 0, 1,
                    ItemButton, &InterfaceColours.bigText, nullptr);
        }
        // In mode 0 a running change shows its progress text and no buttons; in mode 1 the sites
        // can still be picked.
        if (page->mode == 0) {
            return page;
        }
    }
    // A closed page that lives on for a load takes no more choices.
    if (!page->Active) {
        return page;
    }
    AddSiteButtons(page);
    AddBottomButtons(page);
    return page;
}

void TrackScreenKey(MenuPage *base, int code)
{
    TrackScreenPage *page = Track(base);
    // Keys are dropped while the load this page started is running; TrackScreenInput does the same
    // for the mouse.
    if (page->mode == 0 && IsTrackChanging()) {
        return;
    }
    if (code == 13) {
        if (page->enterAction == 1) {
            TrackScreenOnOk(page);
        } else {
            ClosePage(page);
        }
        return;
    }
    DefaultPageKey(page, code);
}

int TrackScreenInput(MenuPage *base, MouseEvent *event)
{
    TrackScreenPage *page = Track(base);
    if (page->mode == 0 && IsTrackChanging()) {
        return 0;
    }
    return HandleItemInput(page, event);
}

}  // namespace

MenuPage *TrackScreen(MenuPage *parent, int mode, int trackLevel)
{
    TrackScreenPage *page = new TrackScreenPage();
    TrackScreenPtr = page;
    // The hook stays set after the page is deleted, which is why RefreshTrackScreenPage tests
    // TrackScreenPtr.
    TrackHooks.refreshTrackScreen = RefreshTrackScreenPage;
    InitMenuPage(page, parent, RunTrackScreen, TrackScreenKey, TrackScreenInput, "track", 1);
    page->mode = static_cast<uint32_t>(mode);
    page->trackLevel = static_cast<uint32_t>(trackLevel);
    LoadTrackThumbnails(page);
    // Needs the page's mode and pictures in place but no current screen; an unknown track name
    // leaves the site unchosen.
    SyncTrackScreenFromSettings(page);
    page->waitTime = 0;
    page->lastClock = TrackClockNow();
    SetCurrentScreen(page);
    return page;
}

MenuPage *TrackScreenFromEntry(MenuPage *parent)
{
    return TrackScreen(parent, 0, 0);
}

MenuPage *TrackScreenFromLobby(MenuPage *parent)
{
    return TrackScreen(parent, 1, 0);
}

void SelectTrackConfig(MenuPage *base, intptr_t, intptr_t siteIndex)
{
    TrackScreenPage *page = Track(base);
    const int site = static_cast<int>(siteIndex);
    // Serves both the site rows and SyncTrackScreenFromSettings, so the index is checked here for
    // both.
    if (site < 0 || site >= TrackSiteCount || SiteTable[site].name == nullptr) {
        return;
    }
    // Picking the current site again changes nothing, which keeps the configuration and weather
    // already chosen.
    if ((site == TrackNoHotLapSite && HotLappingFlag) || site == page->site) {
        return;
    }
    const TrackSite &row = SiteTable[site];
    page->site = site;
    // Direction and weather fall back to 0, because the old values need not exist on the new site.
    std::memset(page->request, 0, sizeof(page->request));
    page->request[0] = TrackRequestType;
    // The special site starts on its third configuration if it has that many, the others on the
    // first.
    page->request[1] = site == TrackThirdConfigSite && row.configCount >= 3 ? 3 : 1;
    FreeTrackMaterial(&page->largePicture);
    CopyString(reinterpret_cast<char *>(page->request + 4), row.name, 32);
    page->request[TrackRequestSize - 1] = 0;
    page->largePicture = LoadTrackPicture("x_%s.jpg", row.code);
    FreeTrackPaths(page);
    for (int n = 1; n <= row.configCount && n <= MaxSiteConfigs; ++n) {
        // The table marks which configurations have a path file. The rest keep an empty path and
        // get neither a map nor a length line.
        if (!row.pathFiles[n - 1]) {
            continue;
        }
        char path[48];
        // Code AB with configuration 2 reads data\smx\AB2.pth.
        std::snprintf(path, sizeof(path), "data\\smx\\%s%d.pth", row.code, n);
        if (ReadTrackMapFile(path, &page->paths[n - 1])) {
            // The bounds cover all paths read for the site, so the map keeps its scale when
            // another configuration is chosen.
            GrowTrackMapBounds(&page->bounds, page->paths[n - 1]);
        }
    }
    RefreshTrackLayouts(page);
}

void ChooseTrackConfig(TrackScreenPage *page, int value)
{
    if (page->site < 0) {
        return;
    }
    // Example: 7 is configuration 3 reversed and 6 the same one forwards. The values 0 and 1 give
    // configuration 0, which is refused.
    const int config = value / 2;
    const int reversed = value & 1;
    const TrackSite &row = SiteTable[page->site];
    if (config < 1 || config > row.configCount || (reversed && !row.reversible[config - 1])) {
        return;
    }
    page->request[1] = static_cast<uint8_t>(config);
    page->request[2] = static_cast<uint8_t>(reversed);
    // Layouts belong to one configuration and direction, so the list has to be read again.
    RefreshTrackLayouts(page);
}

void ChooseTrackWeather(TrackScreenPage *page, int weather)
{
    // The site is tested first because -1 must not index the table.
    if (page->site >= 0 && weather >= 0 && weather < SiteTable[page->site].weatherCount) {
        page->request[3] = static_cast<uint8_t>(weather);
    }
}

void SyncTrackScreenFromSettings(TrackScreenPage *page)
{
    const int site = TrackSiteIndex(MapName);
    if (site < 0) {
        return;
    }
    SelectTrackConfig(page, 0, site);
    // SelectTrackConfig can refuse the site, for example while hot lapping. The page then still
    // shows another one, and these settings must not be written into its request.
    if (page->site != site) {
        return;
    }
    const TrackSite &row = SiteTable[site];
    // A setting of 9 on a site with 4 configurations becomes 4. The clamps need at least one
    // configuration and one weather in the table row, since the lower limit may not exceed the
    // upper.
    const int config = std::clamp(TrackConfig, 1, static_cast<int>(row.configCount));
    page->request[1] = static_cast<uint8_t>(config);
    page->request[2] = TrackFlip != 0 && row.reversible[config - 1] ? 1 : 0;
    page->request[3] = static_cast<uint8_t>(std::clamp(TrackLighting, 0, row.weatherCount - 1));
    // SelectTrackConfig listed the layouts of its starting configuration, so they are read again
    // for the one set here.
    RefreshTrackLayouts(page);
}

void TrackScreenOnOk(TrackScreenPage *page)
{
    // A track change is refused while a guest is joining; the page stays open and the player can
    // press OK again.
    if (TrackGuestConnecting()) {
        PrintMessage(Tx(Text_3g_waitplyc), &MessageColours[ColourSalmon]);
        return;
    }
    page->okState = 1;
}

bool TrackScreenWaiting(const TrackScreenPage *page)
{
    // The signed difference keeps the test right when the clock wraps around. A waitTime of 0
    // means no wait, so ApplyTrackScreen replaces a computed 0 with 1.
    return page->waitTime != 0 && static_cast<int32_t>(TrackClockNow() - page->waitTime) < 0;
}

void ApplyTrackScreen(TrackScreenPage *page)
{
    if (page->mode == 1) {
        SendTrackRequest(page->request, TrackRequestSize);
        page->waitTime = TrackClockNow() + TrackScreenWaitMs;
        if (page->waitTime == 0) {
            page->waitTime = 1;
        }
        // FollowClockRebase measures backward steps from here, so it is set together with the
        // wait.
        page->lastClock = TrackClockNow();
        return;
    }
    ApplyTrackRequest(page->request);
}

void ApplyTrackRequest(const uint8_t request[TrackRequestSize])
{
    char name[32];
    std::memcpy(name, request + 4, sizeof(name));
    // The name may fill its 32 bytes without an end mark, so the copy is terminated before it is
    // used as a string.
    name[31] = 0;
    CopyString(MapName, name, sizeof(MapName));
    TrackConfig = request[1];
    TrackFlip = request[2];
    TrackLighting = request[3];
    // Comes last, once the name, configuration, direction and lighting have all been set.
    SyncTrackSettings();
}

// --- Layouts ---

void RefreshTrackLayouts(TrackScreenPage *page)
{
    // The list, the choice and the empty layout's name are cleared first. An early return then
    // leaves an empty name, which ChooseTrackLayout takes as layouts not being available.
    page->layouts.Clear();
    page->chosenLayout = -1;
    page->emptyLayout[0] = 0;
    // Guests online and hot lapping get no layout list.
    if (page->site < 0 || !TrackIsHost() || HotLappingFlag) {
        return;
    }
    char code[8];
    FormatTrackCode(code, sizeof(code), SiteTable[page->site].name, page->request[1], page->request[2]);
    std::snprintf(page->emptyLayout, sizeof(page->emptyLayout), "%s_", code);
    char path[96];
    MakeLayoutPath(path, sizeof(path), page->emptyLayout);
    if (!FileExists(path)) {
        // The empty layout made here is not what the track loaded (its
        // newest layout): it stays older than every saved layout until
        // "Clear" chooses it, so the list shows the loaded layout chosen.
        if (CreateEmptyLayoutFile(path)) {
            PlatformSetFileTime(path, 0);
        }
    }
    char pattern[96];
    char wildcard[16];
    // The pattern also matches the empty layout, whose name is the track code and an underscore
    // with nothing after it.
    std::snprintf(wildcard, sizeof(wildcard), "%s_*", code);
    MakeLayoutPath(pattern, sizeof(pattern), wildcard);
    page->layouts.Fill(pattern, FileListByName, FileListNameSize, nullptr, 0, nullptr, 0);
    if (page->layouts.Count <= 0) {
        return;
    }
    const int newest = page->layouts.NewestIndex();
    // Decided before the empty layout leaves the list, because its being the newest is what means
    // no layout is chosen.
    const bool none = EqualsNoCase(page->layouts.Entries[static_cast<size_t>(newest)].Name, page->emptyLayout);
    page->layouts.RemoveName(page->emptyLayout);
    // Asked again, since removing an entry can shift the indices and make the earlier one wrong.
    page->chosenLayout = none || page->layouts.Count <= 0 ? -1 : page->layouts.NewestIndex();
}

void ChooseTrackLayout(TrackScreenPage *page, int index)
{
    // A negative index stands for the empty layout; an index past the list is ignored.
    if (page->site < 0 || page->emptyLayout[0] == 0) {
        return;
    }
    char name[FileListNameSize];
    if (index < 0) {
        CopyString(name, page->emptyLayout, sizeof(name));
    } else if (index < page->layouts.Count) {
        CopyString(name, page->layouts.Entries[static_cast<size_t>(index)].Name, sizeof(name));
    } else {
        return;
    }
    char path[96];
    MakeLayoutPath(path, sizeof(path), name);
    if (index < 0 && !FileExists(path)) {
        CreateEmptyLayoutFile(path);
    }
    // The chosen file becomes the newest by its time alone: its bytes are
    // never written again, so a failed write cannot lose a layout.
    PlatformTouchFile(path);
    PlatformSleepMs(static_cast<int>(TrackLayoutWaitMs));
    // Reading the list again picks up the new file time, so chosenLayout now points at the touched
    // file.
    RefreshTrackLayouts(page);
    const World *world = TrackWorldLoaded() ? CurrentWorld : nullptr;
    // The layout is loaded now only if the loaded track matches the page's site, configuration and
    // direction. Otherwise the file time alone holds the choice until that track is loaded.
    if (world == nullptr || !EqualsNoCase(world->trackName, SiteTable[page->site].name) ||
        world->config != page->request[1] || world->reversed != page->request[2]) {
        return;
    }
    // A text here is the reason for a refusal. It is shown and nothing is loaded, but the file
    // stays the newest.
    if (const char *reason = RefuseLayoutCommand(1)) {
        PrintMessage(reason, &MessageColours[ColourSalmon]);
        return;
    }
    if (page->chosenLayout >= 0) {
        StartLayoutLoad(page->layouts.Entries[static_cast<size_t>(page->chosenLayout)].Name);
    } else {
        StartLayoutLoad(page->emptyLayout);
    }
}

void DeleteChosenLayout(TrackScreenPage *page)
{
    if (page->chosenLayout < 0 || page->chosenLayout >= page->layouts.Count) {
        return;
    }
    char path[96];
    MakeLayoutPath(path, sizeof(path), page->layouts.Entries[static_cast<size_t>(page->chosenLayout)].Name);
    PlatformRemoveFile(path);
    PlatformSleepMs(static_cast<int>(TrackLayoutWaitMs));
    // With its file gone, the choice falls to the newest layout left, or to none if the empty one
    // is newer.
    RefreshTrackLayouts(page);
}

void RefreshTrackScreenPage()
{
    if (TrackScreenPtr != nullptr) {
        SyncTrackScreenFromSettings(TrackScreenPtr);
    }
}

void ReloadTrackThumbnails()
{
    if (TrackScreenPtr == nullptr) {
        return;
    }
    TrackScreenPage *page = TrackScreenPtr;
    // The device's textures went with the rebuild: the records are only
    // forgotten here.
    page->largePicture = nullptr;
    for (Material *&picture : page->smallPictures) {
        picture = nullptr;
    }
    // A page that is closing keeps its empty pictures, since it draws no site rows any more.
    if (page->Active) {
        LoadTrackThumbnails(page);
    }
}
