/*
 * Runs one options page whose rows edit the settings' globals directly, with callbacks for changes
 * that need more than a stored value. On each pass RunMiscOptionsPage lets the common head run a
 * child page, settles a help text that has just closed, then adds the rows and the skin column. A
 * download choice of 2 takes two steps: MiscOnSkinsChange opens the help and notes the kind in
 * pendingHelp, and MiscAfterHelp later repeats the call or restores the stored choices. SkinQueue
 * is locked while entries are removed or copied.
 */
#include "screens/options_misc.h"

#include <cstdio>
#include <cstring>

#include "core/data_stream.h"
#include "core/settings.h"
#include "core/shell_globals.h"
#include "core/text_utils.h"
#include "core/translation_table.h"
#include "net/downloader.h"
#include "race/game_session.h"
#include "race/game_state.h"
#include "race/race_object.h"
#include "render/car_skins.h"
#include "render/render_device.h"
#include "screens/help_screen.h"
#include "screens/replays_screen.h"
#include "ui/interface_colours.h"
#include "ui/interface_items.h"
#include "ui/row_builders.h"
#include "vehicle/car_object.h"
#include "world/world.h"

namespace {

// Frame times in milliseconds, in falling order, so a higher index means a higher frame rate: 100
// is 10 frames a second, 50 is 20 and 20 is 50. NextFrameLimit moves by one entry and relies on
// this order.
constexpr int MiscFrameSteps[] = {100, 83, 67, 55, 50, 40, 33, 30, 28, 25, 22, 20};
constexpr int MiscFrameStepCount = static_cast<int>(sizeof(MiscFrameSteps) / sizeof(MiscFrameSteps[0]));
constexpr const char *MiscHelmetCode = "HEL";

// The cast is unchecked, so the page must be one made by CreateMiscOptionsPage.
MiscOptionsPage *AsMisc(MenuPage *page)
{
    return static_cast<MiscOptionsPage *>(page);
}

// The entry of the step table holding ms; a value not in it counts as 0.
int MiscFrameStepIndex(int ms)
{
    for (int i = 0; i < MiscFrameStepCount; ++i) {
        if (MiscFrameSteps[i] == ms) {
            return i;
        }
    }
    return 0;
}

void MiscResetDevice(MenuPage *, intptr_t, intptr_t)
{
    ResetRenderDevice();
}

// The car's three-letter code from its name.
void MiscCarCode(char out[4], const char *carName)
{
    CopyString(out, carName, 4);
}

// Queues every skin of the race's cars (or their helmets) that is missing
// here and was not downloaded since the car's skin or this start changed.
void MiscQueueMissingSkins(int helmets, int choice)
{
    RaceObject *race = RaceObjectPtr;
    // Without a race there are no cars to look through; the choice stays stored but nothing is
    // queued.
    if (race == nullptr || SkinQueue.downloadsAllowed() == 0) {
        return;
    }
    const char *folder = choice == 2 ? "skins_y" : "skins_x";
    for (int i = 0; i < race->slotCount; ++i) {
        const PlayerSlot &slot = race->slots[i];
        if (slot.car == nullptr) {
            continue;
        }
        char code[4];
        char skin[HelmetSkinNameLength + 1];
        if (helmets != 0) {
            CopyString(code, MiscHelmetCode, sizeof(code));
            // The helmet name is copied at its full fixed length and ended by hand, so a name that
            // fills the whole field still becomes a proper string.
            std::memcpy(skin, slot.info.helmet, HelmetSkinNameLength);
            skin[HelmetSkinNameLength] = 0;
        } else {
            MiscCarCode(code, slot.carName);
            CopyString(skin, slot.colours.skin, sizeof(skin));
        }
        if (skin[0] == 0 || EqualsNoCase(skin, "DEFAULT")) {
            continue;
        }
        char local[96];
        std::snprintf(local, sizeof(local), "data\\skins_dds\\%s_%s.dds", code, skin);
        // A skin in the local folder is enough whatever its age; only the copy in the download
        // folder is checked by time.
        if (FileExists(local)) {
            continue;
        }
        char downloaded[96];
        std::snprintf(downloaded, sizeof(downloaded), "data\\%s\\%s_%s.dds", folder, code, skin);
        // The earlier of the two times decides. With skinTime 500 and a start at 800, a file from
        // 600 is kept; with skinTime 900 and the same start, a file from 820 is kept too, so a
        // skin already fetched since the start is not queued again.
        const uint32_t wanted = slot.skinTime < StartFileTimeMinutes ? slot.skinTime : StartFileTimeMinutes;
        if (!FileExists(downloaded) || GetFileTimeMinutes(downloaded) < wanted) {
            SkinQueue.queueSkinDownload(code, skin, choice == 2 ? 1 : 0);
        }
    }
}

// The change of one download choice (helmets 0: cars, 1: helmets).
void MiscOnSkinsChange(MiscOptionsPage *page, int helmets)
{
    int &choice = helmets != 0 ? HelmetSkins : AutoGetSkins;
    const int kind = helmets != 0 ? 2 : 1;
    // A choice of 2 stops here the first time: the queue and the stored choices stay untouched
    // until the help text is answered. The second call comes from MiscAfterHelp with pendingHelp
    // still set and passes this test.
    if (page->pendingHelp == 0 && choice == 2) {
        page->pendingHelp = kind;
        OpenChildPage(page, CreateHelpScreen(page, Tx(Text_3g_highresd), "skin_info", HelpCancelOk));
        return;
    }
    // From here the change stands, and its value becomes the one a declined help text goes back
    // to. After 1 was taken, choosing 2 and declining restores 1, even if the page opened with 0.
    page->pendingHelp = 0;
    (helmets != 0 ? page->helmetSkinsAtOpening : page->carSkinsAtOpening) = choice;
    SkinQueue.lock();
    // Waiting entries may belong to the former choice, so they go before new ones are added, and
    // also when the choice is now 0. The other kind stays queued.
    SkinQueue.removeKind(helmets);
    SkinQueue.unlock();
    if (choice != 0) {
        MiscQueueMissingSkins(helmets, choice);
    }
}

// The help text has closed: accepted goes on with the change, declined puts
// both choices back.
void MiscAfterHelp(MiscOptionsPage *page)
{
    const int kind = page->pendingHelp;
    if (HelpAccepted != 0) {
        // pendingHelp must still be set during this call; cleared earlier, a choice of 2 would
        // open the same help again.
        MiscOnSkinsChange(page, kind == 2 ? 1 : 0);
    } else {
        // Opening the help changed nothing in the queue, so putting the choices back is the whole
        // undo.
        AutoGetSkins = page->carSkinsAtOpening;
        HelmetSkins = page->helmetSkinsAtOpening;
    }
    page->pendingHelp = 0;
}

// The right column: the queued downloads, or the skins held in memory.
void AddMiscSkinColumn(MiscOptionsPage *page)
{
    SkinDownloadEntry queued[SkinQueueLimit];
    // The entries are copied under the lock, so the items below are built from the copy without
    // holding it.
    SkinQueue.lock();
    const int count = SkinQueue.copyEntries(queued, SkinQueueLimit);
    SkinQueue.unlock();

    static char lines[MiscSkinsInUseLimit][48];
    const int listed = count > 0 ? count : BuildSkinsInUseList(page->skinsInUse);
    const int shown = listed < MiscSkinsInUseLimit ? listed : MiscSkinsInUseLimit;
    // The extra row is the title. The scale shrinks height and width together: at 0.5 a row is
    // 0.025 high and the column starts at 0.79 instead of 0.64, its right edge staying at 0.94.
    const float scale = ListRowScale(shown + 1);
    const float row = 0.05f * scale;
    const float x1 = 0.94f;
    const float x0 = x1 - 0.3f * scale;
    float y = -0.95f;
    AddItem(nullptr, x0, y, x1, y + row, 0, Tx(count > 0 ? Text_3g_skin_d_q : Text_3h_skin_use), 0, 2, ItemTextRight,
            &InterfaceColours.titleGrey, nullptr);
    for (int i = 0; i < shown; ++i) {
        y += row;
        const Colour *colour = &InterfaceColours.textSelected;
        if (count > 0) {
            std::snprintf(lines[i], sizeof(lines[i]), "%s_%s", queued[i].code, queued[i].skin);
        } else {
            CopyString(lines[i], page->skinsInUse[i].name, sizeof(page->skinsInUse[i].name));
            if (page->skinsInUse[i].priority != 65535) {
                colour = &InterfaceColours.textUnselected;
            }
        }
        AddItemLatin(nullptr, x0, y, x1, y + row, 0, lines[i], 0, 2, ItemTextRight, colour, nullptr);
    }
}

// Adds the rows from y downwards; a step of 1.5 rows separates two groups. The text arrays are
// static, so they outlive the call, and are refilled on each pass from the translation table.
void AddMiscRows(MiscOptionsPage *page, float y)
{
    const float row = CurrentRowLayout->rowHeight;
    static const char *noYes[2];
    noYes[0] = Tx(Text_3a_smlnobrk);
    noYes[1] = Tx(Text_3a_smlysbrk);

    AddCycleRow(page, Tx(Text_3a_flsvsync), y, &VerticalSync, 2, noYes, MiscResetDevice, nullptr);
    y += row;
    AddCycleRow(page, Tx(Text_3a_limitfps), y, &GameLimitFps, 2, noYes, nullptr, nullptr);
    y += row;
    // The setting is a time but the row shows a rate, in whole frames: 67 ms shows as 14. The test
    // keeps a frame time of 0 from dividing.
    const int fps = MinFrameTime > 0 ? 1000 / MinFrameTime : 0;
    AddSpinRow(page, Tx(Text_3a_maxfrmrt), Tx(Text_3g_tx_x_fps), y, fps, 0, GameLimitFps != 0 ? MiscStepFrameLimit : nullptr,
               nullptr);
    y += row;
    // The number after the value is the id of the down arrow, and the up arrow has the next one: 0
    // and 1 here, 2 and 3 for Debounce. MiscStepSpin tells the two settings apart by these ids.
    AddSpinRow(page, Tx(Text_3a_minsleep), Tx(Text_3g_txt_x_ms), y, MinSleep, 0, MiscStepSpin, nullptr);
    y += row;
    AddSliderRow(page, Tx(Text_3a_sndlgval), y, &SoundDelay, 0.05f, 0.2f, nullptr);
    y += 1.5f * row;

    AddCycleRow(page, Tx(Text_3a_useplset), y, &AiUsePlySetup, 2, noYes, nullptr, nullptr);
    y += row;
    AddCycleRow(page, Tx(Text_3a_useplcol), y, &AiUsePlyColours, 2, noYes, nullptr, nullptr);
    y += row;
    static const char *paths[3];
    paths[0] = Tx(Text_3a_smalloff);
    paths[1] = Tx(Text_3a_puusrcar);
    paths[2] = Tx(Text_3a_puallcar);
    AddChoiceRow(page, Tx(Text_3a_updtpath), y, &UpdatePath, 3, paths, MiscOnUpdatePathChange, 0, nullptr);
    y += 1.5f * row;

    AddSpinRow(page, Tx(Text_3g_debounce), Tx(Text_3g_txt_x_ms), y, Debounce, 2, MiscStepSpin, nullptr);
    y += row;
    AddSliderRow(page, Tx(Text_3a_anlgsval), y, &SteerSmooth, 0.0f, 0.95f, nullptr);
    y += 1.5f * row;

    static const char *carSizes[3];
    carSizes[0] = Tx(Text_3a_smalloff);
    carSizes[1] = "512";
    carSizes[2] = "1024";
    AddChoiceRow(page, Tx(Text_3g_car_skin), y, &AutoGetSkins, 3, carSizes, MiscOnCarSkinsChange, 0, nullptr);
    y += row;
    static const char *helmetSizes[3];
    helmetSizes[0] = Tx(Text_3a_smalloff);
    helmetSizes[1] = "256";
    helmetSizes[2] = "512";
    AddChoiceRow(page, Tx(Text_3g_hel_skin), y, &HelmetSkins, 3, helmetSizes, MiscOnHelmetSkinsChange, 0, nullptr);
    y += row;
    static const char *replaySkins[3];
    replaySkins[0] = Tx(Text_3h_smallnev);
    replaySkins[1] = Tx(Text_3h_smallask);
    replaySkins[2] = Tx(Text_3h_smallalw);
    AddChoiceRow(page, Tx(Text_3h_replaysk), y, &ReplaySkins, 3, replaySkins, nullptr, 0, nullptr);
    y += 1.5f * row;

    AddCycleRow(page, Tx(Text_3a_multispd), y, &MpSpeedupOpt, 2, noYes, nullptr, nullptr);
    y += row;
    // The distance row exists only while the option above is on, so the rows below move up by one
    // when it is off.
    if (MpSpeedupOpt != 0) {
        AddSliderRow(page, Tx(Text_3g_multidst), y, &MpDrawDist, 80.0f, 240.0f, nullptr);
        y += row;
    }
    AddSliderRow(page, Tx(Text_3g_dynamlod), y, &DynamicLod, 0.0f, 1.0f, nullptr);
    y += 1.5f * row;

    int *editorOptions = reinterpret_cast<int *>(&EditorOptions);
    // Bit 4 is shown with the two words swapped, so a set bit reads here as the opposite of a set
    // bit in the three rows that follow.
    static const char *yesNo[2];
    yesNo[0] = noYes[1];
    yesNo[1] = noYes[0];
    AddToggleRow(page, Tx(Text_3g_introopt), y, editorOptions, 4, yesNo, nullptr);
    y += row;
    AddToggleRow(page, Tx(Text_3g_local_12), y, editorOptions, 0x80, noYes, nullptr);
    y += row;
    AddToggleRow(page, Tx(Text_3g_time_fps), y, editorOptions, 0x100, noYes, nullptr);
    y += row;
    AddToggleRow(page, Tx(Text_3g_shfflags), y, editorOptions, 0x8000, noYes, nullptr);
    y += 1.5f * row;

    static const char *shadows[2];
    shadows[0] = Tx(Text_3h_opt_defa);
    shadows[1] = Tx(Text_3h_opt_alte);
    AddChoiceRow(page, Tx(Text_3h_shadogen), y, &TestShadows, 2, shadows, nullptr, 0, "shadow_gen");

    AddMiscSkinColumn(page);
}

MenuPage *RunMiscOptionsPage(MenuPage *base)
{
    MiscOptionsPage *page = AsMisc(base);
    // Noted before BeginOptionPage because that call runs the child and may end it; afterwards a
    // help text that has just closed could not be told from one that was never open.
    const bool helpWasOpen = page->pendingHelp != 0 && page->Child != nullptr;
    const int pass = BeginOptionPage(page, Tx(Text_3a_tit_misc));
    if (pass == OptionPageClosed) {
        delete page;
        return nullptr;
    }
    // Settled before the rows are added, so they already show the choice that was accepted or put
    // back.
    if (helpWasOpen && page->Child == nullptr) {
        MiscAfterHelp(page);
    }
    if (pass == OptionPageRows) {
        AddMiscRows(page, OptionRowsTop);
    }
    return page;
}

}  // namespace

// Moves through the table at 20 ms and above, and by single milliseconds below that, down to 10 ms
// (100 frames a second). From 33, direction 0 gives 40 and any other direction gives 30; from 20
// they give 22 and 19.
int NextFrameLimit(int ms, int direction)
{
    if (direction == 0) {
        if (ms > 19) {
            // 100 is the table's first entry: the rate goes no lower.
            const int index = MiscFrameStepIndex(ms);
            return MiscFrameSteps[index > 0 ? index - 1 : 0];
        }
        return ms + 1 > 100 ? 100 : ms + 1;
    }
    if (ms < 22) {
        return ms - 1 < 10 ? 10 : ms - 1;
    }
    const int index = MiscFrameStepIndex(ms);
    return MiscFrameSteps[index + 1 < MiscFrameStepCount ? index + 1 : MiscFrameStepCount - 1];
}

// The row passes no callback while the limit is off; the test here keeps the same rule for a
// direct call.
void MiscStepFrameLimit(MenuPage *, intptr_t, intptr_t direction)
{
    if (GameLimitFps != 0) {
        MinFrameTime = NextFrameLimit(MinFrameTime, direction != 0 ? 1 : 0);
    }
}

// Each step is clamped after it is taken, so a value between steps ends on the limit: Debounce 25
// goes down to 20, and 245 goes up to 250.
void MiscStepSpin(MenuPage *, intptr_t, intptr_t id)
{
    switch (id) {
    case 0:
        MinSleep = MinSleep - 1 < 1 ? 1 : MinSleep - 1;
        break;
    case 1:
        MinSleep = MinSleep + 1 > 20 ? 20 : MinSleep + 1;
        break;
    case 2:
        Debounce = Debounce - 10 < 20 ? 20 : Debounce - 10;
        break;
    case 3:
        Debounce = Debounce + 10 > 250 ? 250 : Debounce + 10;
        break;
    default:
        break;
    }
}

void MiscOnUpdatePathChange(MenuPage *, intptr_t, intptr_t)
{
    RaceObject *race = RaceObjectPtr;
    if (race == nullptr || GameSessionPtr == nullptr) {
        return;
    }
    for (int i = 0; i < race->slotCount; ++i) {
        PlayerSlot *slot = &race->slots[i];
        if (slot->car == nullptr) {
            continue;
        }
        // Every car's flag is cleared first and then set again by SetUpdatesPath, so no flag from
        // the former choice survives. With UpdatePath 0, or while the controls are frozen, the
        // flags simply stay clear.
        slot->car->updatesPath = 0;
        if (UpdatePath != 0 && AreControlsFrozen() == 0) {
            SetUpdatesPath(slot);
        }
    }
}

void MiscOnCarSkinsChange(MenuPage *page, intptr_t, intptr_t)
{
    MiscOnSkinsChange(AsMisc(page), 0);
}

void MiscOnHelmetSkinsChange(MenuPage *page, intptr_t, intptr_t)
{
    MiscOnSkinsChange(AsMisc(page), 1);
}

MenuPage *CreateMiscOptionsPage(MenuPage *options)
{
    MiscOptionsPage *page = CreateOptionPage<MiscOptionsPage>(options, RunMiscOptionsPage);
    // Taken before any row can change them, so the first declined help text already has values to
    // restore.
    page->carSkinsAtOpening = AutoGetSkins;
    page->helmetSkinsAtOpening = HelmetSkins;
    return page;
}
