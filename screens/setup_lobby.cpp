/*
 * Builds the race setup screen's items anew on each frame and carries out what its buttons ask
 * for. AddSetupLobbyItems is the way in: it ages the grid selection, opens the title, then adds
 * the blocks, each reading the current race, world and connection state. Clicks come back through
 * small callbacks that unpack the item's parameter. Changes to race length, qualifying, wind and
 * grid position go out as packets and are not written to the race here, whereas skill and option
 * flags are set directly. The grid selection is kept in the race object as localSlot, valid while
 * listTimer runs.
 */
#include "screens/setup_lobby.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "audio/interface_sound.h"
#include "audio/sound_output.h"
#include "core/colour.h"
#include "core/settings.h"
#include "core/shell_globals.h"
#include "core/text_utils.h"
#include "core/translation_table.h"
#include "insim/insim.h"
#include "net/game_batch.h"
#include "net/game_packets.h"
#include "net/net_session.h"
#include "net/race_setup_packets.h"
#include "net/track_change.h"
#include "race/game_session.h"
#include "race/game_state.h"
#include "race/player_record.h"
#include "race/race_length.h"
#include "race/race_links.h"
#include "race/race_object.h"
#include "scene/hud.h"
#include "screens/connect_screen.h"
#include "screens/setup_preview.h"
#include "screens/setup_screen.h"
#include "ui/dialogs.h"
#include "ui/interface_colours.h"
#include "ui/interface_items.h"
#include "ui/menu_page.h"
#include "ui/row_builders.h"
#include "world/layout.h"
#include "world/layout_packets.h"
#include "world/path.h"
#include "world/track_sites.h"
#include "world/world.h"

// Initialised by position, so the values must stay in the member order of SetupLobbyLayout. Y
// grows downwards: a box runs from y to y plus its height.
const SetupLobbyLayout LobbyLayout = {
    // left column
    -0.98f, -0.62f, -0.60f, -0.42f,
    0.32f, 0.625f, 0.65f, 0.95f,
    -0.955f, -0.15f, 0.06f,
    -0.62f, -0.56f,
    -0.46f, -0.40f, -0.34f,
    -0.22f, -0.16f,
    // track block
    0.65f, 0.1f, 0.1f * 0.7f / 0.85f,
    // grid
    -0.30f, -0.24f, -0.08f, 0.30f, -0.80f, -0.74f, 0.05f,
    0.08f, 0.20f, 0.30f,
    // clocks and race texts
    0.88f, -0.60f, -0.30f, 0.0f,
    0.40f, 0.47f, 0.73f, 0.80f, 0.68f, 0.735f, 0.79f,
    // preview
    -0.05f, 0.65f,
};

// Static storage for the composed texts, because the items keep pointing into it after the
// functions that add them have returned.
SetupLobbyTexts LobbyTexts = {};

namespace {

// How long a clicked grid row stays selected; SelectGridSlot starts the timer with it and
// AddSetupLobbyItems runs it down.
constexpr int LobbySelectionMs = 4000;
// The top of the race length code, not a number of laps: the arrows move the code between 0 and
// this, and FormatRaceLengthText makes the text from it.
constexpr int LobbyMaxRaceLength = 238;
constexpr int LobbyMaxQualifying = 60;
constexpr int LobbyGridRowsAtFullHeight = 24;
constexpr int LobbyGridNameSize = 32;
// These two are bits of MpFlags, and also serve as the parameters of the option ticks.
constexpr uint32_t LobbyPitStopBit = 0x40;
constexpr uint32_t LobbyCarResetBit = 0x80;

const Colour *LobbyText() { return &InterfaceColours.textUnselected; }
const Colour *LobbyValue() { return &InterfaceColours.bigText; }
const Colour *LobbyGrey() { return &InterfaceColours.textUnavailable; }

// A world pointer can be set while its track is still loading, so code that needs the finished
// track asks here and not for the pointer alone.
bool LobbyWorldLoaded()
{
    return CurrentWorld != nullptr && !WorldIsLoading(CurrentWorld);
}

// The common last step of the swap and of the length, qualifying and wind arrows: the request is
// queued and sent at once, and the race object is left as it was.
void LobbyQueueAndFlush(const uint8_t *packet, int n)
{
    QueueGamePacket(packet, n);
    FlushGameBatch(1);
}

// A layout with a finish object takes one car (the refusal "Autocross :
// only one start position" of join race and add AI driver): the header
// counts that one start, not the track's grid.
int LobbyStartPositions()
{
    // With no loaded track the count is 1 as well. The car limit caps the result, so the header
    // does not promise more places than a race can hold.
    int positions = LobbyWorldLoaded() && !LayoutHasFinish() ? NumStartPositions(CurrentWorld) : 1;
    return positions > RaceCarLimit ? RaceCarLimit : positions;
}

// Rule flag bit 1: guests may change the track and the race settings.
constexpr uint32_t LobbyRuleGuestsChangeRace = 2;

bool LobbyOwnReady()
{
    // The index is checked before the table is read; one outside the table counts as not ready,
    // which keeps the buttons that readiness would hide.
    return OwnConnIndex >= 0 && OwnConnIndex < ConnTableSize && ConnTable[OwnConnIndex].ready != 0;
}

bool LobbyDedicated()
{
    return DedicatedMode != DedicatedNone;
}

// The title's host name, cut to its field and ended.
char LobbyTitle[32];

bool LobbyAnyConnectionReady()
{
    // Bounded by the table size as well as by the count, so a count that is too large cannot lead
    // past the table.
    for (int c = 0; c < ConnCount && c < ConnTableSize; ++c) {
        if (ConnTable[c].ready) {
            return true;
        }
    }
    return false;
}

bool LobbyHasAiLine()
{
    // A null reason means that nothing stops a computer driver on the current path; without a
    // loaded world the answer is no.
    const World *world = LobbyWorldLoaded() ? CurrentWorld : nullptr;
    return world != nullptr && AiCannotDriveReason(world->currentPath, 0) == nullptr;
}

// --- Item callbacks ---

void LobbyChoicePressed(MenuPage *page, intptr_t, intptr_t choice)
{
    // The choices sent from this screen are 0 for end host or leave, 1 for back, 2 for the garage,
    // 3 for the track and 4 for the player; SetupScreenChoice has to read them the same way.
    SetupScreenChoice(page, static_cast<int>(choice));
}

void LobbyArrowPressed(MenuPage *page, intptr_t click, intptr_t param)
{
    // The parameter packs two things, as AddLobbyArrows and AddLobbySkill build it: bit 0 is the
    // direction and the rest the arrow's kind. The ">" of wind is ArrowWind * 2 + 1, which gives
    // up = 1 here and ArrowWind after the shift.
    const int up = static_cast<int>(param & 1);
    switch (param >> 1) {
    case ArrowRaceLength:
        ChangeRaceLength(page, static_cast<int>(click), up);
        break;
    case ArrowQualifying:
        ChangeQualifying(page, static_cast<int>(click), up);
        break;
    case ArrowWind:
        ChangeWind(page, static_cast<int>(click), up);
        break;
    // ArrowSkill has no case of its own and ends up here, so a new kind of arrow needs its case
    // above.
    default:
        ChangeSkillLevel(page, static_cast<int>(click), up);
        break;
    }
}

void LobbySlotPressed(MenuPage *page, intptr_t, intptr_t slot)
{
    SelectGridSlot(page, static_cast<int>(slot));
}

void LobbyRemovePressed(MenuPage *, intptr_t, intptr_t slot)
{
    RaceObject *race = RaceObjectPtr;
    // The index dates from when the row was added, and the grid may have become shorter since, so
    // it is checked against the present count.
    if (race != nullptr && slot >= 0 && slot < race->slotCount) {
        RemoveGridDriver(&race->slots[slot]);
    }
}

void LobbyAddAiPressed(MenuPage *, intptr_t, intptr_t)
{
    SetupAddAi();
}

// 0 join, 1 swap, 2 spectate.
void LobbyJoinPressed(MenuPage *, intptr_t, intptr_t which)
{
    // Spectate and join return before the refusals below, which belong to the swap alone.
    RaceObject *race = RaceObjectPtr;
    if (race == nullptr) {
        return;
    }
    if (which == 2) {
        SpectateLocalDrivers();
        return;
    }
    if (which == 0) {
        SetupJoinRace();
        return;
    }
    // The swap: the own driver takes the selected driver's place.
    if (LayoutRouteLines.timingLineCount > 0 && race->slotCount > 0) {
        RacePrint(Tx(Text_3a_ac_onest), RaceMessageInfoBeep);
        return;
    }
    if (GameState == 2) {
        RacePrint(Tx(Text_3a_araceinp), RaceMessageInfoBeep);
        return;
    }
    // A true result means the request was refused; the text passed names the action concerned.
    if (RefuseWhileBusy(Tx(Text_3a_swap_pos))) {
        return;
    }
    int own = -1;
    // Gives the first local driver's slot and writes its index to own, which is needed below to
    // reject a swap with oneself.
    const PlayerSlot *ownSlot = race->FirstLocalSlot(&own);
    const int selected = SelectedGridSlot();
    if (ownSlot == nullptr || selected < 0 || selected >= race->slotCount || selected == own) {
        return;
    }
    // The swap travels as a remove-player packet with 1 in its second byte, followed by the own
    // player's id and the selected driver's. Ids are sent, not slot indices.
    const uint8_t packet[4] = {MP_REMOVE_PLAYER, 1, ownSlot->info.playerId, race->slots[selected].info.playerId};
    LobbyQueueAndFlush(packet, sizeof(packet));
}

void LobbyReadyPressed(MenuPage *, intptr_t, intptr_t cancel)
{
    // The cancel button is added with parameter 1, while GO and the ready button both use 0.
    if (cancel) {
        SetupCancelReady();
    } else {
        SetupReady();
    }
}

void LobbyGridFilePressed(MenuPage *page, intptr_t, intptr_t which)
{
    GridFileButton(page, static_cast<int>(which));
}

void LobbyOptionPressed(MenuPage *, intptr_t, intptr_t bit)
{
    // Exclusive or flips just the clicked option's bit. The rule flags are updated afterwards, so
    // that they are worked out from the new value.
    MpFlags ^= static_cast<uint32_t>(bit);
    UpdateRuleFlagsFromOptions();
}

// --- Parts of the frame ---

void AddLobbyTextButton(MenuPage *page, float x0, float y0, float x1, float y1, intptr_t param, const char *text,
                        ItemCallback callback, bool enabled)
{
    // A disabled button loses its page, its callback and its bright colour together, so it keeps
    // its place on the screen but does nothing.
    AddItem(enabled ? page : nullptr, x0, y0, x1, y1, param, text, 0, 0, ItemButton,
            enabled ? LobbyValue() : LobbyGrey(), enabled ? callback : nullptr);
}

// A text without a button face: 0 centred, 1 left, 2 right.
void AddLobbyLabel(float x0, float y0, float x1, float y1, const char *text, const Colour *colour, int align)
{
    const int kind = align == 1 ? ItemTextLeft : (align == 2 ? ItemTextRight : ItemTextCentre);
    AddItem(nullptr, x0, y0, x1, y1, 0, text, 0, 0, kind, colour, nullptr);
}

// A heading on a grey face.
void AddLobbyHeading(float x0, float y0, float x1, float y1, const char *text)
{
    AddItem(nullptr, x0, y0, x1, y1, 0, text, 0, 1, ItemButton, &InterfaceColours.textUnselected, nullptr);
}

// One setting as "<", value, ">". The row takes 0.85 of the line height, and the labels without
// arrows in AddLobbyBottomRight use the same factor, so the text stays put when the arrows vanish.
void AddLobbyArrows(MenuPage *page, float y, int which, const char *text, bool enabled)
{
    const SetupLobbyLayout &l = LobbyLayout;
    const float y1 = y + l.lineHeight * 0.85f;
    AddLobbyTextButton(page, l.raceX0, y, l.raceTextX0, y1, which * 2, "<", LobbyArrowPressed, enabled);
    AddLobbyLabel(l.raceTextX0, y, l.raceTextX1, y1, text, LobbyValue(), 0);
    AddLobbyTextButton(page, l.raceTextX1, y, l.raceX1, y1, which * 2 + 1, ">", LobbyArrowPressed, enabled);
}

void FormatLobbyClock(char *out, int size, const char *zone, int hour, int minute)
{
    // This option bit selects the 12-hour form, in which hours 0 and 12 both read 12: 0:05 becomes
    // "12:05 am" and 13:05 becomes "1:05 pm". Otherwise the hour is padded to two digits, as in
    // "00:05".
    if (EditorOptions & 0x80) {
        const int h = hour % 12 == 0 ? 12 : hour % 12;
        std::snprintf(out, static_cast<size_t>(size), "%s %d:%02d %s", zone, h, minute, hour < 12 ? "am" : "pm");
    } else {
        std::snprintf(out, static_cast<size_t>(size), "%s %02d:%02d", zone, hour, minute);
    }
}

void AddLobbyLeftColumn(MenuPage *page)
{
    const SetupLobbyLayout &l = LobbyLayout;
    const float h = l.lineHeight;
    // While this connection is ready the player, garage and track buttons are left out, so the
    // driver, car and track cannot be changed from here until ready is cancelled.
    const bool ready = LobbyOwnReady();
    AddLobbyLabel(l.nameX0, l.driverY, l.nameX1, l.driverY + h, PlayerName.name, LobbyValue(), 2);
    if (!ready) {
        AddLobbyTextButton(page, l.nameButtonX0, l.driverY, l.nameButtonX1, l.driverY + h, 4, Tx(Text_3a_playrbtn),
                           LobbyChoicePressed, true);
    }
    AddLobbyLabel(l.nameX0, l.carY, l.nameX1, l.carY + h, SelectedCarName, LobbyValue(), 2);
    if (!ready && !LobbyDedicated()) {
        AddLobbyTextButton(page, l.nameButtonX0, l.carY, l.nameButtonX1, l.carY + h, 2, Tx(Text_3a_garagbtn),
                           LobbyChoicePressed, true);
    }

    // The track block, bottom up: the light scheme where there is a choice
    // of them, "[reversed]", the configuration, the track name.
    int lines = 0;
    const int lineSize = sizeof(LobbyTexts.trackLines[0]);
    const World *world = CurrentWorld;
    if (world == nullptr) {
        CopyString(LobbyTexts.trackLines[lines++], Tx(Text_3a_notr_brk), lineSize);
    } else {
        // The scheme name is left out while the world is loading, and also when there is just one
        // scheme.
        if (world->lightSchemeCount > 1 && !WorldIsLoading(world)) {
            char scheme[32];
            world->FormatLightSchemeName(scheme, world->lightSchemeIndex);
            CopyString(LobbyTexts.trackLines[lines++], scheme, lineSize);
        }
        if (world->reversed) {
            std::snprintf(LobbyTexts.trackLines[lines++], static_cast<size_t>(lineSize), "[%s]", Tx(Text_3a_reversed));
        }
        // A negative index means the track is not in the site table. The configuration counts from
        // 1 and its names from 0, so configuration 1 reads configNames[0]; one without a name adds
        // no line.
        const int site = TrackSiteIndex(world->trackName);
        if (site >= 0 && world->config >= 1 && world->config <= SiteTable[site].configCount &&
            SiteTable[site].configNames[world->config - 1] != nullptr) {
            CopyString(LobbyTexts.trackLines[lines++], SiteTable[site].configNames[world->config - 1], lineSize);
        }
        // Added last, so it has the highest index and is drawn at the top of the block, in the
        // value colour.
        CopyString(LobbyTexts.trackLines[lines++], world->trackName, lineSize);
    }
    // Lines left unused this time are emptied, or the text of an earlier track would remain in
    // them.
    for (int i = lines; i < 4; ++i) {
        LobbyTexts.trackLines[i][0] = 0;
    }
    for (int i = 0; i < lines; ++i) {
        const float y0 = l.trackTop - l.trackLineStep * static_cast<float>(i);
        AddLobbyLabel(l.leftX0, y0, l.leftX1, y0 + l.trackLineHeight, LobbyTexts.trackLines[i],
                      i == lines - 1 ? LobbyValue() : LobbyText(), 1);
    }
    // The button doubles as a progress sign: with a load state other than 0 it shows the loading
    // text or the other work's text, and it is disabled below.
    const char *trackButton = Tx(Text_3a_trackbtn);
    if (world != nullptr && world->loadState != 0) {
        trackButton = Tx(WorldIsLoading(world) ? Text_3a_load_brk : Text_3a_gene_brk);
    }
    if (ready || !LobbyMayChangeRace()) {
        return;
    }
    // Centres the button on the track name: it starts from the top line's y and adds half the
    // difference between the two heights. The name's place depends on how many lines there are, so
    // this follows the count.
    const float nameY = l.trackTop - l.trackLineStep * static_cast<float>(lines - 1) + (l.trackLineHeight - h) * 0.5f;
    AddLobbyTextButton(page, l.leftButtonX0, nameY, l.leftButtonX1, nameY + h, 3, trackButton,
                       LobbyChoicePressed, world == nullptr || world->loadState == 0);
}

// The arrows need no check of rights, since the skill is a local setting; the caller adds this
// block offline and outside hot lapping.
void AddLobbySkill(MenuPage *page)
{
    const SetupLobbyLayout &l = LobbyLayout;
    AddLobbyHeading(l.leftX0, l.skillHeaderY, l.leftX1, l.skillHeaderY + l.lineHeight, Tx(Text_3a_skillhdr));
    const float y1 = l.skillY + l.lineHeight;
    AddLobbyTextButton(page, l.leftX0, l.skillY, l.leftX0 + 0.07f, y1, ArrowSkill * 2, "<", LobbyArrowPressed, true);
    AddLobbyLabel(l.leftX0 + 0.07f, l.skillY, l.leftX1 - 0.07f, y1, SkillLevelName(SkillLevel), LobbyValue(), 0);
    AddLobbyTextButton(page, l.leftX1 - 0.07f, l.skillY, l.leftX1, y1, ArrowSkill * 2 + 1, ">", LobbyArrowPressed,
                       true);
}

// InSim buttons in the top-left area: the race block moves up by this and
// the start grid is not shown.
constexpr float LobbyInSimRaceLift = 0.05f;

bool LobbyInSimButtonsTopLeft()
{
    return (InSimButtonSummary() & InSimButtonsTopLeft) != 0;
}

void AddLobbyRaceBlock(MenuPage *page, int hotLapping)
{
    const SetupLobbyLayout &l = LobbyLayout;
    const RaceObject *race = RaceObjectPtr;
    // Subtracted from the heading and both buttons alike, so the block moves up as a whole.
    const float lift = LobbyInSimButtonsTopLeft() ? LobbyInSimRaceLift : 0.0f;
    const float headerY = l.raceHeaderY - lift;
    const float addAiY = l.addAiY - lift;
    const float joinY = l.joinY - lift;
    AddLobbyHeading(l.leftX0, headerY, l.leftX1, headerY + l.lineHeight, Tx(Text_3a_race_hdr));
    if (!hotLapping && LobbyHasAiLine()) {
        AddLobbyTextButton(page, l.leftX0, addAiY, l.leftX1, addAiY + l.lineHeight, 0, Tx(Text_3a_addaidrv),
                           LobbyAddAiPressed, true);
    }
    if (race == nullptr) {
        return;
    }
    int own = -1;
    // The cast is there because FirstLocalSlot cannot be called through a pointer to const; here
    // it is used to look up the own driver.
    const bool inRace = const_cast<RaceObject *>(race)->FirstLocalSlot(&own) != nullptr;
    const int selected = SelectedGridSlot();
    int which = 0;
    const char *text = Tx(Text_3a_joinrace);
    // The button has three meanings. With a local driver in the grid and another row selected it
    // swaps; with a local driver and no such selection it spectates; without a local driver it
    // joins. When the selection runs out, swap turns back into spectate.
    if (inRace && selected >= 0 && selected < race->slotCount && selected != own) {
        which = 1;
        text = Tx(Text_3a_swap_pos);
    } else if (inRace) {
        which = 2;
        text = Tx(Text_3g_spec_btn);
    }
    AddLobbyTextButton(page, l.leftX0, joinY, l.leftX1, joinY + l.lineHeight, which, text, LobbyJoinPressed, true);
}

void AddLobbyOptions(MenuPage *page, int hotLapping)
{
    if (hotLapping) {
        return;
    }
    const SetupLobbyLayout &l = LobbyLayout;
    const bool enabled = LobbyMayChangeRace();
    // A table of rows, so both options share the drawing code. The bit goes along as the item's
    // parameter, and LobbyOptionPressed needs no knowledge of the row.
    const struct {
        float y;
        const char *label;
        uint32_t bit;
    } rows[] = {{l.pitOptionY, Tx(Text_3g_pitstopr), LobbyPitStopBit}, {l.resetOptionY, Tx(Text_3g_carreset), LobbyCarResetBit}};
    for (const auto &row : rows) {
        AddLobbyLabel(l.leftX0, row.y, l.leftX1, row.y + l.lineHeight, row.label, LobbyText(), 1);
        const bool on = (MpFlags & row.bit) != 0;
        // The text of a tick item is its state: "1" when the bit is set and null when it is clear.
        AddItem(enabled ? page : nullptr, l.leftButtonX0, row.y, l.leftButtonX0 + 0.06f, row.y + l.lineHeight,
                static_cast<int>(row.bit), on ? "1" : nullptr, 0, 0, ItemTick, enabled ? LobbyValue() : LobbyGrey(),
                enabled ? LobbyOptionPressed : nullptr);
    }
}

void AddLobbyGrid(MenuPage *page, int hotLapping)
{
    const SetupLobbyLayout &l = LobbyLayout;
    const RaceObject *race = RaceObjectPtr;
    // Without a race the count is 0, so the row loop below does not run and race is not
    // dereferenced.
    const int slots = race != nullptr ? race->slotCount : 0;
    std::snprintf(LobbyTexts.gridHeader, sizeof(LobbyTexts.gridHeader), "%s (%d/%d)", Tx(Text_3a_starthdr), slots,
                  LobbyStartPositions());
    AddLobbyHeading(l.gridX0, l.gridHeaderY, l.gridSaveX0 - 0.01f, l.gridHeaderY + l.gridRowHeight,
                    LobbyTexts.gridHeader);
    // Grid files are offered offline, outside hot lapping and when no track change is under way.
    if (!OnlineFlag && !hotLapping && !IsTrackChanging()) {
        AddLobbyTextButton(page, l.gridSaveX0, l.gridHeaderY, l.gridLoadX0 - 0.01f, l.gridHeaderY + l.gridRowHeight,
                           1, Tx(Text_3a_sml_save), LobbyGridFilePressed, true);
        AddLobbyTextButton(page, l.gridLoadX0, l.gridHeaderY, l.gridFileX1, l.gridHeaderY + l.gridRowHeight, 0,
                           Tx(Text_3a_sml_load), LobbyGridFilePressed, true);
    }
    // Beyond 24 drivers the rows shrink so that the list keeps the height of 24: with 32 drivers
    // each row is 24/32, or 0.75, of the normal height.
    const float rowHeight = slots > LobbyGridRowsAtFullHeight
                                ? l.gridRowHeight * static_cast<float>(LobbyGridRowsAtFullHeight) / static_cast<float>(slots)
                                : l.gridRowHeight;
    const int selected = SelectedGridSlot();
    for (int i = 0; i < slots; ++i) {
        const PlayerSlot &slot = race->slots[i];
        const float y0 = l.gridTop + rowHeight * static_cast<float>(i);
        const float y1 = y0 + rowHeight;
        static const TextId kinds[4] = {Text_3a_ptp_locl, Text_3a_ptp_remt, Text_3a_ptp_lcai, Text_3a_ptp_rmai};
        // The mask keeps the index within the four texts, whatever other bits the kind carries.
        const char *kind = Tx(kinds[slot.info.kind & 3]);
        // A slot with no car is shown by grey labels, so it can be neither selected nor removed
        // with a click.
        const bool carless = (slot.info.flags & PlayerFlagNoCar) != 0 || slot.carName[0] == 0;
        if (carless) {
            AddLobbyLabel(l.gridKindX0, y0, l.gridNameX0, y1, kind, LobbyGrey(), 1);
            AddLobbyLabel(l.gridNameX0, y0, l.gridX1, y1, slot.info.name, LobbyGrey(), 1);
            continue;
        }
        // The connection number is checked against the table before it is used as an index; a
        // number outside it counts as not ready.
        const bool ready = slot.info.connection < ConnTableSize && ConnTable[slot.info.connection].ready;
        // Selection outranks readiness, so a selected row of a ready connection loses its green
        // for as long as it stays selected.
        const Colour *colour = i == selected ? &InterfaceColours.textSelected
                                             : (ready ? &MessageColours[ColourLightGreen] : LobbyValue());
        AddLobbyTextButton(page, l.gridX0, y0, l.gridKindX0 - 0.01f, y1, i, "-", LobbyRemovePressed, true);
        // Kind and name are separate items with the same parameter and callback, so a click on
        // either selects the row.
        AddItem(page, l.gridKindX0, y0, l.gridNameX0, y1, i, kind, 0, 1, ItemButton, colour, LobbySlotPressed);
        AddItem(page, l.gridNameX0, y0, l.gridX1, y1, i, slot.info.name, 0, 1, ItemButton, colour, LobbySlotPressed);
    }
}

// The status or the race texts, and the forward button.
void AddLobbyBottomRight(MenuPage *page, int hotLapping)
{
    const SetupLobbyLayout &l = LobbyLayout;
    const RaceObject *race = RaceObjectPtr;
    // The first obstacle found is the one shown, and the order matters: the race is tested for
    // null before carsOk is read. A null status afterwards means that both the world and the race
    // exist, which the rest of the function relies on when it dereferences them.
    const char *status = nullptr;
    if (CurrentWorld == nullptr) {
        status = Tx(Text_3a_no_track);
    } else if (WorldIsLoading(CurrentWorld)) {
        status = CurrentWorld->progressText[0] != 0 ? CurrentWorld->progressText : Tx(Text_3a_load_brk);
    } else if (race == nullptr || (race->slotCount == 0 && !LobbyDedicated())) {
        status = Tx(Text_3a_nodriver);
    } else if (!race->carsOk) {
        status = Tx(Text_3a_carerror);
    } else if (GameState == 2) {
        status = Tx(Text_3a_raceinpr);
    }
    LobbyTexts.status = status;
    if (status != nullptr) {
        AddLobbyLabel(l.raceX0, l.raceLengthY, 0.98f, l.raceLengthY + l.lineHeight, status, LobbyText(), 0);
        return;
    }
    const bool ownReady = LobbyOwnReady();
    const bool incomplete = IsGridIncomplete() != 0;
    const bool hasSlots = race->slotCount > 0;
    // Chosen once for GO and the ready button: when some connection is ready and a blink colour is
    // set, that colour replaces the steady green.
    const Colour *flashing = LobbyAnyConnectionReady() && BlinkColourSet != nullptr ? BlinkColourSet : nullptr;
    // Whoever may change the race and is not ready gets arrows and GO here, then leaves the
    // function; ready connections, guests without the right and hot lapping go on to the plain
    // texts below.
    if (!hotLapping && !ownReady && LobbyMayChangeRace()) {
        const bool enabled = true;
        FormatRaceLengthText(LobbyTexts.raceLength, sizeof(LobbyTexts.raceLength), race->raceLength);
        FormatWindText(LobbyTexts.wind, sizeof(LobbyTexts.wind), race->wind);
        AddLobbyArrows(page, l.raceLengthY, ArrowRaceLength, LobbyTexts.raceLength, enabled);
        AddLobbyArrows(page, l.windY, ArrowWind, LobbyTexts.wind, enabled);
        // Qualifying is offered when the world has a path; otherwise its text is cleared so that
        // no old value stays behind.
        if (CurrentWorld->currentPath != nullptr) {
            FormatQualifyText(LobbyTexts.qualify, sizeof(LobbyTexts.qualify), race->qualifyMinutes);
            AddLobbyArrows(page, l.qualifyY, ArrowQualifying, LobbyTexts.qualify, enabled);
        } else {
            LobbyTexts.qualify[0] = 0;
        }
        // "GO": greyed and inert while a driver waits for the car record.
        if (!hasSlots) {
            // A dedicated host's empty grid: nothing to start.
        } else if (incomplete) {
            AddItem(nullptr, 0.75f, 0.85f, 1.0f, 1.0f, 0, Tx(Text_3a_capitlgo), 0, 0, ItemBarButton, LobbyGrey(),
                    nullptr);
        } else {
            AddItem(page, 0.75f, 0.85f, 1.0f, 1.0f, 0, Tx(Text_3a_capitlgo), 0, 0, ItemBarButton,
                    flashing != nullptr ? flashing : &InterfaceColours.buttonGreen, LobbyReadyPressed);
        }
        return;
    }
    // Cleared first, because hot lapping, or a world with no path, fills in none or just some of
    // them.
    LobbyTexts.raceLength[0] = 0;
    LobbyTexts.wind[0] = 0;
    LobbyTexts.qualify[0] = 0;
    // The texts without arrows: this connection is ready, or a guest without
    // the right to change them; hot lapping has none.
    if (!hotLapping) {
        FormatRaceLengthText(LobbyTexts.raceLength, sizeof(LobbyTexts.raceLength), race->raceLength);
        FormatWindText(LobbyTexts.wind, sizeof(LobbyTexts.wind), race->wind);
        AddLobbyLabel(l.raceTextX0, l.raceLengthY, l.raceTextX1, l.raceLengthY + l.lineHeight * 0.85f,
                      LobbyTexts.raceLength, LobbyValue(), 0);
        AddLobbyLabel(l.raceTextX0, l.windY, l.raceTextX1, l.windY + l.lineHeight * 0.85f, LobbyTexts.wind,
                      LobbyValue(), 0);
        if (CurrentWorld->currentPath != nullptr) {
            FormatQualifyText(LobbyTexts.qualify, sizeof(LobbyTexts.qualify), race->qualifyMinutes);
            AddLobbyLabel(l.raceTextX0, l.qualifyY, l.raceTextX1, l.qualifyY + l.lineHeight * 0.85f,
                          LobbyTexts.qualify, LobbyValue(), 0);
        }
    }
    // Cancel comes first and does not depend on the grid, so a ready connection can withdraw even
    // when the grid is empty or incomplete.
    if (ownReady) {
        AddItem(page, 0.75f, 0.85f, 1.0f, 1.0f, 1, Tx(Text_3a_cancelbt), 0, 0, ItemBarButton,
                &InterfaceColours.buttonRed, LobbyReadyPressed);
    } else if (!hasSlots) {
        // Nothing to get ready for.
    } else if (incomplete) {
        AddItem(nullptr, 0.75f, 0.85f, 1.0f, 1.0f, 0, Tx(Text_3a_readybtn), 0, 0, ItemBarButton, LobbyGrey(), nullptr);
    } else {
        AddItem(page, 0.75f, 0.85f, 1.0f, 1.0f, 0, Tx(Text_3a_readybtn), 0, 0, ItemBarButton,
                flashing != nullptr ? flashing : &InterfaceColours.buttonGreen, LobbyReadyPressed);
    }
}

void AddLobbyClocks()
{
    const SetupLobbyLayout &l = LobbyLayout;
    FormatLobbyClock(LobbyTexts.clock[0], sizeof(LobbyTexts.clock[0]), "local", LocalHour, LocalMinute);
    FormatLobbyClock(LobbyTexts.clock[1], sizeof(LobbyTexts.clock[1]), "UTC", UtcHour, UtcMinute);
    AddLobbyLabel(l.localClockX0, l.clockY, l.utcClockX0, l.clockY + l.lineHeight, LobbyTexts.clock[0], LobbyText(),
                  2);
    AddLobbyLabel(l.utcClockX0, l.clockY, l.clockX1, l.clockY + l.lineHeight, LobbyTexts.clock[1], LobbyText(), 2);
}

// A grid file name the user typed: a plain name inside the grid folder.
bool IsPlainGridName(const char *name)
{
    // The size includes the terminating zero, so a name of 31 characters passes and one of 32 is
    // refused.
    if (name == nullptr || name[0] == 0 || std::strlen(name) >= LobbyGridNameSize) {
        return false;
    }
    // Two dots in a row are refused anywhere in the name, so "a..b" fails as well.
    if (std::strstr(name, "..") != nullptr) {
        return false;
    }
    for (const char *p = name; *p != 0; ++p) {
        // The cast matters where char is signed: bytes above 127 would be negative and be taken
        // for control characters.
        if (*p == '\\' || *p == '/' || *p == ':' || *p == '*' || *p == '?' || *p == '"' || *p == '<' || *p == '>' ||
            *p == '|' || static_cast<unsigned char>(*p) < 32) {
            return false;
        }
    }
    return true;
}

void LoadGridAnswer(MenuPage *page, const char *text, intptr_t)
{
    LoadGridFile(page, text);
}

void SaveGridAnswer(MenuPage *page, const char *text, intptr_t)
{
    SaveGridFile(page, text);
}

}  // namespace

bool LobbyMayChangeRace()
{
    // Offline there is nobody to ask and the host decides for itself; a guest needs the host's
    // rule flag.
    return !OnlineFlag || IsHost || (HostRuleFlags & LobbyRuleGuestsChangeRace) != 0;
}

// --- Selection ---

void SelectGridSlot(MenuPage *, int slot)
{
    RaceObject *race = RaceObjectPtr;
    if (race == nullptr || slot < 0 || slot >= race->slotCount) {
        return;
    }
    // Each click starts the full time again, also on the row already selected.
    race->localSlot = slot;
    race->listTimer = LobbySelectionMs;
}

int SelectedGridSlot()
{
    const RaceObject *race = RaceObjectPtr;
    // Every reader of the selection comes through here, so an index outside the grid or a timer
    // that has run out gives -1 in all of them.
    if (race == nullptr || race->localSlot < 0 || race->localSlot >= race->slotCount || race->listTimer <= 0) {
        return -1;
    }
    return race->localSlot;
}

// --- Arrows ---

void ChangeRaceLength(MenuPage *, int click, int up)
{
    const RaceObject *race = RaceObjectPtr;
    if (race == nullptr) {
        return;
    }
    if (LayoutRouteLines.timingLineCount > 0) {
        // "3a_ac_fixlp"
        RacePrint(Tx(Text_3a_ac_fixlp), RaceMessageInfoBeep);
        return;
    }
    if (RefuseWhileBusy("change laps")) {
        return;
    }
    // The low two bits of the click select the step: the value 2 moves by 10, others by 1.
    const int step = (click & 3) == 2 ? 10 : 1;
    int code = race->raceLength;
    // At the end of the range nothing is sent, so repeated clicks there cause no traffic.
    if (up ? code >= LobbyMaxRaceLength : code <= 0) {
        return;
    }
    code = up ? code + step : code - step;
    // A step of 10 may pass the end and is cut back: 235 + 10 = 245 becomes 238, and 4 - 10 = -6
    // becomes 0.
    code = code < 0 ? 0 : (code > LobbyMaxRaceLength ? LobbyMaxRaceLength : code);
    // The code is sent low byte first; at 238 or less it fits in the low byte and the high byte is
    // 0.
    const uint8_t packet[RaceLengthPacketSize] = {MP_RACE_LENGTH, 0, static_cast<uint8_t>(code),
                                                  static_cast<uint8_t>(code >> 8)};
    LobbyQueueAndFlush(packet, sizeof(packet));
}

void ChangeQualifying(MenuPage *, int click, int up)
{
    const RaceObject *race = RaceObjectPtr;
    if (race == nullptr || RefuseWhileBusy("change qualifying")) {
        return;
    }
    const int step = (click & 3) == 2 ? 10 : 1;
    int minutes = race->qualifyMinutes;
    if (up ? minutes >= LobbyMaxQualifying : minutes <= 0) {
        return;
    }
    minutes = up ? minutes + step : minutes - step;
    // From 55 a step of 10 gives 65 and is cut to 60, which also keeps the value within the single
    // byte of the packet.
    minutes = minutes < 0 ? 0 : (minutes > LobbyMaxQualifying ? LobbyMaxQualifying : minutes);
    const uint8_t packet[4] = {MP_QUALIFY_MINUTES, static_cast<uint8_t>(minutes), 0, 0};
    LobbyQueueAndFlush(packet, sizeof(packet));
}

void ChangeWind(MenuPage *, int, int up)
{
    const RaceObject *race = RaceObjectPtr;
    if (race == nullptr || RefuseWhileBusy("change wind")) {
        return;
    }
    int wind = race->wind;
    // Wind has the three values 0 to 2, so it moves by one whichever button was clicked.
    if (up ? wind >= 2 : wind <= 0) {
        return;
    }
    wind += up ? 1 : -1;
    const uint8_t packet[4] = {MP_WIND, static_cast<uint8_t>(wind), 0, 0};
    LobbyQueueAndFlush(packet, sizeof(packet));
}

void ChangeSkillLevel(MenuPage *, int, int up)
{
    // The computer drivers' skill is this program's setting, taken by the
    // race at its start.
    int level = SkillLevel + (up ? 1 : -1);
    // Kept from 0 to SkillLevelCount - 1; at either end a further click leaves the level
    // unchanged.
    level = level < 0 ? 0 : (level > SkillLevelCount - 1 ? SkillLevelCount - 1 : level);
    SkillLevel = level;
}

// --- The frame's items ---

void AddSetupLobbyItems(MenuPage *page, int hotLapping)
{
    RaceObject *race = RaceObjectPtr;
    // Done before any item is added, so that the grid and the join button agree on the selection
    // in this frame. At 20 ms a frame, a selection lasts 200 frames.
    if (race != nullptr && race->listTimer > 0) {
        race->listTimer -= FrameElapsed;
        if (race->listTimer <= 0) {
            race->listTimer = 0;
            race->localSlot = -1;
        }
    }
    PreloadNextSkin();
    if (OnlineFlag) {
        // The host's name: this host's own, or the one a guest joined.
        const char *name = IsHost ? GameName : ShownHostName;
        const int size = static_cast<int>(IsHost ? sizeof(GameName) : sizeof(ShownHostName));
        int n = 0;
        // The source size is tested before the character is read, so a name that fills its field
        // without a terminator is not read past. One place of LobbyTitle is held back for the
        // zero, leaving 31 characters.
        while (n < size && n < static_cast<int>(sizeof(LobbyTitle)) - 1 && name[n] != 0) {
            LobbyTitle[n] = name[n];
            ++n;
        }
        LobbyTitle[n] = 0;
        BeginRows(LobbyTitle, 4, 0);
    } else {
        BeginRows(Tx(hotLapping ? Text_3a_tit_hotl : Text_3a_tit_sply), 4, 0);
    }
    AddLobbyLeftColumn(page);
    if (!OnlineFlag && !hotLapping) {
        AddLobbySkill(page);
    }
    AddLobbyClocks();
    // Joining, swapping, spectating and adding computer drivers are not offered on a dedicated
    // host, during a track change or while GameState is 2.
    if (!LobbyDedicated() && !IsTrackChanging() && GameState != 2) {
        AddLobbyRaceBlock(page, hotLapping);
    }
    if (!LobbyInSimButtonsTopLeft()) {
        AddLobbyGrid(page, hotLapping);
    }
    if (OnlineFlag) {
        AddConnectionRows(page);
    } else {
        AddLobbyOptions(page, hotLapping);
    }
    // Back: offline "back" (choice 1); online "end host" or "leave", which
    // ask first (choice 0). Not while this connection is ready.
    if (!LobbyOwnReady()) {
        // During a track change the back button is added without a callback.
        ItemCallback back = IsTrackChanging() ? nullptr : LobbyChoicePressed;
        if (OnlineFlag) {
            AddBackButton(page, 0, back, Tx(IsHost ? Text_3a_endgmbtn : Text_3a_leavebtn));
        } else {
            AddBackButton(page, 1, back);
        }
    }
    AddLobbyBottomRight(page, hotLapping);
    // The preview car is brought up to date before the preview is drawn.
    UpdatePreviewCar(page);
    DrawSetupPreview(page, LobbyLayout.previewTop, LobbyLayout.previewBottom);
}

// --- Grid files ---

void GridFileButton(MenuPage *page, int which)
{
    // 0 loads and anything else saves, matching the parameters AddLobbyGrid gives its two buttons.
    // The typed name comes back later through LoadGridAnswer or SaveGridAnswer.
    if (which == 0) {
        // "3h_gridload"
        OpenTextInput(page, LoadGridAnswer, Tx(Text_3h_gridload), LobbyGridNameSize, 0, nullptr, 0, TextInputLoad,
                      "data\\grids\\*.rac");
    } else {
        // "3h_gridsave": the save-file mode keeps the name a plain file name.
        OpenTextInput(page, SaveGridAnswer, Tx(Text_3h_gridsave), LobbyGridNameSize, 0, nullptr, 0, TextInputSave,
                      "data\\grids\\*.rac");
    }
}

int LoadGridFile(MenuPage *page, const char *name)
{
    RaceObject *race = RaceObjectPtr;
    if (race == nullptr || !IsPlainGridName(name)) {
        return 0;
    }
    // A file that fails part way would leave the grid half read: it is read
    // into a scratch race first.
    std::unique_ptr<RaceObject> scratch(new RaceObject{});
    // Set by hand because value-initialisation alone need not give -1, the mark for no selected
    // slot.
    scratch->localSlot = -1;
    if (!ReadRaceFile(scratch.get(), name, page, 1)) {
        return 0;
    }
    // The trial copy has served its purpose and is freed before the same file is read again, this
    // time into the real race.
    scratch.reset();
    if (!ReadRaceFile(race, name, page, 1)) {
        return 0;
    }
    // Reached after a complete read, so a failed load applies no settings and leaves the preview
    // car in place.
    ApplyRaceFileSettings();
    race->CheckTyresForTrack();
    // The preview loads anew, with no slot selected.
    RemovePreviewCar();
    return 1;
}

int SaveGridFile(MenuPage *page, const char *name)
{
    const RaceObject *race = RaceObjectPtr;
    if (race == nullptr) {
        return 0;
    }
    if (!IsPlainGridName(name)) {
        // A refused name is reported to the user here, whereas LoadGridFile just returns 0 for
        // one.
        ShowTextBoxF(page, "%s", "Not a valid file name");
        return 0;
    }
    return WriteRaceFile(race, name);
}

// --- Sound switches ---

void ToggleSoundOnOff()
{
    // Noted before the switch, because the calls below may change SoundState; the message then
    // names the opposite of the earlier state, so sound that was on is reported as off.
    const bool wasOn = SoundState != 0;
    if (wasOn) {
        StopDirectSound();
    } else {
        InitDirectSound();
    }
    char text[64];
    // "3a_shnsound" with "3a_on_buttn" / "3a_off_butt"
    std::snprintf(text, sizeof(text), "SHIFT + N : Sound - %s", Tx(wasOn ? Text_3a_off_butt : Text_3a_on_buttn));
    ShowHudMessage(text, &MessageColours[ColourGreen]);
}

void ReinitialiseSound()
{
    // The order counts: the output is restarted first, then the old samples are freed before they
    // are loaded again.
    RestartSound();
    FreeSoundSamples();
    LoadSoundSamples();
    // "3a_reinisnd"
    ShowHudMessage(Tx(Text_3a_reinisnd), &MessageColours[ColourGreen]);
}
