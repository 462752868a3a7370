/*
 * Runs the driver page: name, other profiles, number plate, units, shifting aids, helmet and
 * figure, with a 3D preview. On each build RunDriverOptionsPage has the global settings copied
 * into the page and the rows made from them; the row callbacks write changes back. Switching,
 * creating, renaming and deleting drivers work through PlayerName and the .ply file named after
 * it, and on success end in DriverRefreshProfiles. Values noted at opening go to SendPlayerChanges
 * on closing, which can refuse and keep the page open. OpenDriverPage lets code without a page
 * pointer find the page.
 */
#include "screens/options_driver.h"

#include <cstdio>
#include <cstring>

#include "core/car_table.h"
#include "core/controls.h"
#include "core/data_stream.h"
#include "core/main_window.h"
#include "core/player_file.h"
#include "core/settings.h"
#include "core/shell_globals.h"
#include "core/text_utils.h"
#include "core/translation_table.h"
#include "net/player_changes.h"
#include "platform/file_system.h"
#include "race/race_object.h"
#include "race/session_frame.h"
#include "render/model_node.h"
#include "render/render_device.h"
#include "render/render_object.h"
#include "render/screen_modes.h"
#include "render/skin_conversion.h"
#include "render/view.h"
#include "scene/helmet.h"
#include "scene/human_file.h"
#include "screens/skin_page.h"
#include "world/world.h"
#include "screens/options_game.h"
#include "ui/dialogs.h"
#include "ui/font.h"
#include "ui/interface_colours.h"
#include "ui/interface_items.h"
#include "ui/message_lines.h"
#include "ui/row_builders.h"
#include "ui/translation.h"

// Set by DriverOptionsPageCreate and cleared by DriverFree. It is null while no driver page
// exists, so its users test it first.
DriverOptionsPage *OpenDriverPage = nullptr;

namespace {

// Counts the end zero, so a name has at most 23 characters.
constexpr int DriverNameLength = 24;
constexpr int DriverPlateLength = 9;
constexpr int DriverProfileRows = 6;
constexpr const char *DriverHelmetPrefix = "HEL_";
// The preview camera: its turn and pitch (65536 a turn), the height of the
// point it aims at (metres on a figure of size 1) and its lens.
constexpr uint16_t DriverPreviewHeading = 41870;
// In units of 65536 a turn, 10922 is about 60 degrees and the heading of 41870 about 230 degrees.
constexpr uint16_t DriverPreviewPitch = 10922;
constexpr float DriverPreviewMiddle = 0.9f;
constexpr float DriverPreviewLens = 1.0f;

DriverOptionsPage *AsDriver(MenuPage *page)
{
    return static_cast<DriverOptionsPage *>(page);
}

// The precision in the format cuts the name at 23 characters, so the longest path is 37 characters
// and fits the 64-byte buffers of the callers.
void DriverPlayerPath(char *path, int size, const char *name)
{
    std::snprintf(path, static_cast<size_t>(size), "data\\misc\\%.*s.ply", DriverNameLength - 1, name);
}

bool DriverFileExists(const char *name)
{
    char path[64];
    DriverPlayerPath(path, sizeof(path), name);
    return FileExists(path) != 0;
}

// A typed name as a driver name: at most 23 characters, none of the
// characters a file name cannot hold, so that no name leaves the folder.
void DriverCleanName(char out[DriverNameLength], const char *typed)
{
    CopyString(out, typed != nullptr ? typed : "", DriverNameLength);
    // Stripping can leave nothing of the name, so the callers test for an empty result before
    // using it.
    StripFileNameChars(out);
}

// Clears the whole field first, so that no bytes of a longer old name stay behind the new one. For
// the same reason the argument must not point into PlayerName.name itself. No file is touched:
// callers read or write the profile afterwards.
void DriverTakeName(const char *name)
{
    std::memset(PlayerName.name, 0, sizeof(PlayerName.name));
    CopyString(PlayerName.name, name, DriverNameLength);
}

// The player settings the cycle rows edit, to and from the page.
void DriverLoadChoices(DriverOptionsPage *page)
{
    page->side = SwapSide;
    page->speed = static_cast<int>(SpeedUnitKmh);
    page->pressure = static_cast<int>(PressureUnitBar);
    // Brake help is kept separately for control type 1 and for the rest, and the page edits the
    // one that belongs to the present type. DriverStoreChoices makes the same choice.
    page->brakeHelp = ControlType == 1 ? WheelBrakeHelp : MouseBrakeHelp;
    page->shiftMode = ShifterMode;
    page->autoGear = MouseAutoGears;
    const char *label = nullptr;
    uint8_t *setting = nullptr;
    DescribeGearbox(page->gearboxKind, &label, &setting);
    // A gearbox without a clutch setting counts as automatic, matching the fixed "yes" that
    // AddDriverRows shows for it.
    page->autoClutch = setting != nullptr ? *setting : 1;
}

// One callback serves all the cycle rows: it writes each choice back, not just the changed one.
// The unchanged ones still hold what DriverLoadChoices read when the rows were built, so writing
// them alters nothing.
void DriverStoreChoices(MenuPage *base, intptr_t, intptr_t)
{
    DriverOptionsPage *page = AsDriver(base);
    SwapSide = static_cast<uint8_t>(page->side);
    SpeedUnitKmh = static_cast<uint32_t>(page->speed);
    PressureUnitBar = static_cast<uint32_t>(page->pressure);
    (ControlType == 1 ? WheelBrakeHelp : MouseBrakeHelp) = static_cast<uint8_t>(page->brakeHelp);
    ShifterMode = static_cast<uint8_t>(page->shiftMode);
    MouseAutoGears = static_cast<uint8_t>(page->autoGear);
    const char *label = nullptr;
    uint8_t *setting = nullptr;
    DescribeGearbox(page->gearboxKind, &label, &setting);
    // For the gearbox kinds without a clutch setting there is nothing to write to.
    if (setting != nullptr) {
        *setting = static_cast<uint8_t>(page->autoClutch);
    }
}

// Brings the page in line with PlayerDefaultSkin: the label for the button and for
// DriverPageShowsHelmet, and the helmet itself for the preview.
void DriverSetHelmet(DriverOptionsPage *page)
{
    CopyString(page->helmetLabel, PlayerDefaultSkin, PlayerSkinSize + 1);
    page->helmet.Set(PlayerDefaultSkin, StartFileTimeMinutes);
}

void DriverNameEntered(MenuPage *page, const char *text, intptr_t)
{
    // A null text means that there is no name to use, and the driver keeps the present one.
    if (text != nullptr) {
        DriverChangeName(page, text);
    }
}

void DriverNewEntered(MenuPage *page, const char *text, intptr_t)
{
    if (text != nullptr) {
        DriverCreateDriver(page, text);
    }
}

void DriverPlateEntered(MenuPage *base, const char *text, intptr_t)
{
    if (text == nullptr) {
        return;
    }
    DriverOptionsPage *page = AsDriver(base);
    // The page's copy is cleared, then strncpy fills the unused part of the tag with zeros, so
    // nothing of a longer old plate survives. The tag is copied by size and not as a string, as a
    // text that fills PlayerTagSize leaves no end zero in it.
    std::memset(page->plate, 0, sizeof(page->plate));
    std::strncpy(page->plate, text, PlayerTagSize);
    std::memcpy(PlayerName.tag, page->plate, PlayerTagSize);
}

void DriverOnNameButton(MenuPage *page, intptr_t, intptr_t)
{
    char title[96];
    std::snprintf(title, sizeof(title), Tx(Text_3g_newnamex), PlayerName.name);
    // The entry starts with the present name, so a small correction needs no full retyping; the
    // entry for a new driver starts empty.
    OpenTextInput(page, DriverNameEntered, title, DriverNameLength, 0, PlayerName.name, 0, 0, nullptr);
}

void DriverOnNewButton(MenuPage *page, intptr_t, intptr_t)
{
    OpenTextInput(page, DriverNewEntered, Tx(Text_3g_enterply), DriverNameLength, 0, nullptr, 0, 0, nullptr);
}

void DriverOnPlateButton(MenuPage *page, intptr_t, intptr_t)
{
    OpenTextInput(page, DriverPlateEntered, Tx(Text_3a_numplate), DriverPlateLength, 0, AsDriver(page)->plate, 0, 0,
                  nullptr);
}

// Takes the file name from the list and stores it without its prefix, whatever the case of the
// letters: "HEL_Blue" and "hel_Blue" both give "Blue". An empty choice changes nothing.
void DriverHelmetChosen(MenuPage *base, const char *text, int)
{
    if (text == nullptr || text[0] == 0) {
        return;
    }
    const size_t prefix = std::strlen(DriverHelmetPrefix);
    const char *name = StartsWithNoCase(text, DriverHelmetPrefix) ? text + prefix : text;
    std::memset(PlayerDefaultSkin, 0, PlayerSkinSize);
    CopyString(PlayerDefaultSkin, name, PlayerSkinSize);
    DriverOptionsPage *page = AsDriver(base);
    // Noted for SendPlayerChanges, which is told on closing whether the helmet was changed.
    page->helmetChanged = 1;
    DriverSetHelmet(page);
}

// "HEL_" and at most 15 characters.
constexpr int DriverHelmetNameLimit = 20;

// The converted skins are listed in both cases; withJpeg adds the pictures as a second search
// pattern.
void DriverOpenHelmetList(DriverOptionsPage *page, bool withJpeg)
{
    OpenFileChoicePage(page, DriverHelmetChosen, "data\\skins_dds\\HEL_*.dds", Tx(Text_3a_sel_skin),
                       DriverHelmetNameLimit, nullptr, 0, withJpeg ? "data\\skins\\HEL_*.jpg" : nullptr);
}

// With uncompressed skins the list shows the converted skins and the
// pictures not yet converted; with compressed skins the pictures are
// converted first, one a frame, and the list shows the converted ones.
void DriverOnHelmetButton(MenuPage *base, intptr_t, intptr_t)
{
    DriverOptionsPage *page = AsDriver(base);
    if (!LocalSkinsDds) {
        DriverOpenHelmetList(page, true);
        return;
    }
    // While this count is not zero, RunDriverOptionsPage converts one skin per call and opens the
    // list itself when the count reaches zero. With nothing to convert, the list opens here at
    // once.
    page->skinsToConvert = static_cast<uint32_t>(StartSkinConversion(1));
    if (page->skinsToConvert == 0) {
        DriverOpenHelmetList(page, false);
    }
}

void DriverOnLanguage(MenuPage *base, intptr_t, intptr_t index)
{
    DriverOptionsPage *page = AsDriver(base);
    // The index was given to the button when the grid was built, so it is checked against the list
    // before use.
    if (index >= 0 && index < page->languages.Count) {
        SwitchLanguage(page->languages.Entries[index].Name);
        CheckTranslationCodePage();
    }
}

// Lays the languages out in up to three columns, filled from top to bottom. The division rounds
// up: 7 languages give 3 per column, so the columns hold 3, 3 and 1. With no languages perColumn
// is 0, but the loop that divides by it does not run.
void AddDriverLanguageGrid(DriverOptionsPage *page, float y)
{
    const int n = page->languages.Count;
    const int perColumn = (n + 2) / 3;
    const float row = CurrentRowLayout->rowHeight;
    for (int i = 0; i < n; ++i) {
        const FileListEntry &entry = page->languages.Entries[i];
        const float x0 = -0.65f + 0.35f * static_cast<float>(i / perColumn);
        const float top = y + (row + 0.01f) * static_cast<float>(i % perColumn);
        const float flagWidth = 1.5f * row * 0.75f;
        // A negative icon means that the language has no flag. Its space is kept, so the names in
        // a column stay aligned.
        if (LanguageFlagIcon(entry) >= 0) {
            AddItem(nullptr, x0, top, x0 + flagWidth, top + row, 0, nullptr, LanguageFlagIcon(entry), 0, ItemIcon,
                    nullptr, nullptr);
        }
        const bool inUse = EqualsNoCase(entry.Name, LanguageInUse()) != 0;
        // Holding Ctrl without Shift shows the file names in place of the languages' own names. A
        // language without a display name shows its file name in any case.
        const bool fileNames = CtrlHeld != 0 && ShiftHeld == 0;
        const char *name = fileNames || entry.DisplayName[0] == 0 ? entry.Name : entry.DisplayName;
        AddItem(page, x0 + flagWidth + 0.01f, top, x0 + 0.34f, top + row, i, name, 0, 1, ItemButton,
                inUse ? &InterfaceColours.textSelected : &InterfaceColours.textUnselected, DriverOnLanguage);
    }
}

void AddDriverFigureControls(DriverOptionsPage *page)
{
    const float row = CurrentRowLayout->rowHeight;
    float y = 0.42f;
    const HumanSystem &humans = Humans;
    // The button with the figure's sex appears on a dedicated host alone and has no callback, so
    // it is for reading only. figureShown holds the raw setting, which may be out of range, hence
    // the test before the records are indexed.
    if (DedicatedHost != 0 && humans.loaded != 0 && page->figureShown >= 0 && page->figureShown < humans.recordCount) {
        const bool woman = (humans.records[page->figureShown].type & 1) != 0;
        AddItem(page, 0.5f, y - 1.5f * row, 0.8f, y - 0.5f * row, 0, Tx(woman ? Text_3a_smallwmn : Text_3a_smallman), 0,
                0, ItemButton, &InterfaceColours.textUnselected, nullptr);
    }
    // The value passed on gives the direction: 0 steps back and 1 steps forward in
    // DriverStepFigure.
    AddItemLatin(page, 0.5f, y, 0.65f, y + row, 0, "\x8b", 0, 0, ItemButton, &InterfaceColours.bigText,
                 DriverStepFigure);
    AddItemLatin(page, 0.65f, y, 0.8f, y + row, 1, "\x9b", 0, 0, ItemButton, &InterfaceColours.bigText,
                 DriverStepFigure);
    y += 1.5f * row;
    AddItemLatin(page, 0.5f, y, 0.8f, y + row, 0, page->helmetLabel, 0, 0, ItemButton, &InterfaceColours.textString,
                 DriverOnHelmetButton);
}

// Places the rows from y downwards. On the first run the language grid takes the place of the
// driving aids, and the list of other drivers is left out when there are none.
void AddDriverRows(DriverOptionsPage *page, float y)
{
    const RowLayout &layout = *CurrentRowLayout;
    const float row = layout.rowHeight;
    // The choices are read afresh on each build, so a setting changed elsewhere shows up and
    // DriverStoreChoices does not write back an old value.
    DriverLoadChoices(page);

    AddItem(nullptr, layout.labelX0, y, layout.labelX1, y + row, 0, Tx(Text_3a_plyrname), 0, 2, ItemRowLabel,
            &InterfaceColours.bigText, nullptr);
    AddItemLatin(page, layout.valueX0, y, layout.valueX1, y + row, -1, PlayerName.name, 0, 0, ItemButton,
                 &InterfaceColours.textString, DriverOnNameButton);
    y += row;

    if (!(page->firstRun != 0 && page->profiles.Count == 0)) {
        y += 0.5f * row;
        AddItem(nullptr, layout.labelX0, y, layout.labelX1, y + row, 0, Tx(Text_3g_otherply), 0, 2, ItemRowLabel,
                &InterfaceColours.bigText, nullptr);
        if (page->profiles.Count > 0) {
            // Draw returns the height at which the rows go on, so the New and Delete buttons
            // follow the list directly.
            y = page->profiles.Draw(page, DriverOnProfile, layout.valueX0, layout.valueX1, y, row, DriverProfileRows,
                                    -1);
            const float middle = 0.5f * (layout.valueX0 + layout.valueX1);
            AddItem(page, layout.valueX0, y, middle, y + row, 0, Tx(Text_3a_new_butt), 0, 0, ItemButton,
                    &InterfaceColours.textUnselected, DriverOnNewButton);
            // Delete acts on the present driver, not on an entry of the list. It is offered only
            // when another profile exists to change to.
            AddItem(page, middle, y, layout.valueX1, y + row, 0, Tx(Text_3a_del_butt), 0, 0, ItemButton,
                    &InterfaceColours.textUnselected, DriverOnDeleteDriver);
        } else {
            AddItem(page, layout.valueX0, y, layout.valueX1, y + row, 0, Tx(Text_3g_adnewply), 0, 0, ItemButton,
                    &InterfaceColours.textUnselected, DriverOnNewButton);
        }
        y += row;
    }

    y += 0.5f * row;
    AddItem(nullptr, layout.labelX0, y, layout.labelX1, y + row, 0, Tx(Text_3a_numplate), 0, 2, ItemRowLabel,
            &InterfaceColours.bigText, nullptr);
    AddItemLatin(page, layout.valueX0, y, layout.valueX1, y + row, 0, page->plate, 0, 0, ItemButton,
                 &InterfaceColours.textString, DriverOnPlateButton);
    y += row;

    static const char *sides[2];
    sides[0] = Tx(Text_3a_rght_brk);
    sides[1] = Tx(Text_3a_left_brk);
    AddCycleRow(page, Tx(Text_3a_poschoos), y, &page->side, 2, sides, DriverStoreChoices, nullptr);
    y += row;
    static const char *speeds[2];
    speeds[0] = Tx(Text_3a_brak_mph);
    speeds[1] = Tx(Text_3a_brak_kmh);
    AddCycleRow(page, Tx(Text_3a_speedcho), y, &page->speed, 2, speeds, DriverStoreChoices, nullptr);
    y += row;
    static const char *pressures[2];
    pressures[0] = Tx(Text_3a_brak_psi);
    pressures[1] = Tx(Text_3a_brak_bar);
    AddCycleRow(page, Tx(Text_3a_pressure), y, &page->pressure, 2, pressures, DriverStoreChoices, nullptr);
    y += row;

    if (page->firstRun != 0) {
        AddDriverLanguageGrid(page, y + 1.5f * row);
    } else {
        static const char *noYes[2];
        noYes[0] = Tx(Text_3a_smlnobrk);
        noYes[1] = Tx(Text_3a_smlysbrk);
        y += 0.5f * row;
        AddCycleRow(page, Tx(Text_3a_hlpbrake), y, &page->brakeHelp, 2, noYes, DriverStoreChoices, nullptr);
        y += 1.5f * row;
        bool automatic = false;
        // Control type 1 has three shift modes, of which 0 is automatic; the other types have a
        // plain yes or no for automatic gears. Either way the result decides whether the clutch
        // rows below are needed.
        if (ControlType == 1) {
            static const char *modes[3];
            modes[0] = Tx(Text_3a_shftauto);
            modes[1] = Tx(Text_3a_shftsequ);
            modes[2] = Tx(Text_3a_shftshft);
            AddChoiceRow(page, Tx(Text_3a_shifttyp), y, &page->shiftMode, 3, modes, DriverStoreChoices, 0,
                         GearShiftHelpId);
            automatic = ShifterMode == 0;
        } else {
            AddCycleRow(page, Tx(Text_3a_autogear), y, &page->autoGear, 2, noYes, DriverStoreChoices, GearShiftHelpId);
            automatic = MouseAutoGears != 0;
        }
        y += row;
        // The clutch rows need a chosen car, as they depend on its gearbox, and have no use when
        // the gears change by themselves.
        if (SelectedCarName[0] != 0 && !automatic) {
            y += 0.5f * row;
            const char *label = nullptr;
            uint8_t *setting = nullptr;
            DescribeGearbox(page->gearboxKind, &label, &setting);
            // The text is built in the page and not in a local array, because the item is given a
            // pointer to it.
            std::snprintf(page->label, sizeof(page->label), Tx(Text_3g_set_sh_x), label);
            AddItem(nullptr, layout.labelX0, y, layout.valueX1, y + row, 0, page->label, 0, 1, ItemTextLeft,
                    &InterfaceColours.titleGrey, nullptr);
            y += row;
            // Without a setting the clutch is a fixed fact of the gearbox, so the row states "yes"
            // and cannot be changed.
            if (setting != nullptr) {
                AddCycleRow(page, Tx(Text_3a_autoclch), y, &page->autoClutch, 2, noYes, DriverStoreChoices, nullptr);
            } else {
                AddInfoRow(page, Tx(Text_3a_autoclch), y, noYes[1], nullptr);
            }
        }
    }
    AddDriverFigureControls(page);
}

// A frame callback gets no arguments, so the page is found through OpenDriverPage.
void DriverPreviewAfterScene()
{
    if (OpenDriverPage != nullptr) {
        DrawDriverPreview(OpenDriverPage);
    }
}

// Undoes what the page has set up before deleting it. The callback and OpenDriverPage are cleared
// only if they still belong to this page, so that those of another owner are left alone.
void DriverFree(DriverOptionsPage *page)
{
    if (FrameCallback == DriverPreviewAfterScene) {
        FrameCallback = nullptr;
    }
    page->languages.Clear();
    page->profiles.Clear();
    page->figure.Free();
    if (OpenDriverPage == page) {
        OpenDriverPage = nullptr;
    }
    delete page;
}

// Runs the page once: closing comes first, then a waiting skin conversion, then a child page, the
// rows and the preview. It returns null once the page has been deleted, and the page itself
// otherwise.
MenuPage *RunDriverOptionsPage(MenuPage *base)
{
    DriverOptionsPage *page = AsDriver(base);
    if (!page->Active) {
        // The values from the opening are passed along so that the changes can be told from what
        // was there before.
        const int accepted = SendPlayerChanges(page, page->nameAtOpening, static_cast<int>(page->profileChanged),
                                               page->figureAtOpening, static_cast<int>(page->helmetChanged),
                                               page->sideAtOpening);
        if (accepted == 0) {
            // Refused: the page stays, showing why.
            page->Active = 1;
            SetCurrentScreen(page);
            return page;
        }
        // On the first run the settings are not saved from here.
        if (page->firstRun == 0) {
            SaveSettings();
        }
        DriverFree(page);
        return nullptr;
    }
    // Skins waiting for conversion before the helmet list: nothing else.
    if (page->skinsToConvert != 0) {
        // One skin per call keeps the program responding during a long conversion. When the count
        // reaches zero the helmet list opens, without the pictures, as they now have converted
        // versions.
        page->skinsToConvert = static_cast<uint32_t>(ConvertNextSkin(1));
        if (page->skinsToConvert == 0) {
            DriverOpenHelmetList(page, false);
        }
        return page;
    }
    RunChildPage(page);
    // Catches a change of the setting made outside the page. DriverUpdateFigure stores the raw
    // setting in figureShown, even one out of range, so this does not repeat on each call.
    if (static_cast<int>(DriverAnimationSetting) != page->figureShown) {
        DriverUpdateFigure(page);
    }
    // While a child page is open, no rows are built for this one.
    if (!PageHasChild(page)) {
        BeginRows(Tx(page->firstRun != 0 ? Text_3a_wlcm_kzv : Text_3a_tit_plyr), OptionRowLayout, 0);
        AddDriverRows(page, OptionRowsTop);
    }
    // The preview also runs while a child is open: at once on the page's
    // own background, after the scene when drawn over it.
    if (DedicatedMode == DedicatedNone) {
        if (TopDisplayMode() == DisplayModeMenu) {
            DrawDriverPreview(page);
        } else {
            FrameCallback = DriverPreviewAfterScene;
        }
    }
    return page;
}

// On the first run the default keys are ignored, so the page cannot be left through them.
void DriverOptionsKey(MenuPage *page, int code)
{
    if (AsDriver(page)->firstRun == 0) {
        DefaultPageKey(page, code);
    }
}

}  // namespace

// The car of the first local player in a race comes first, then the car selected in the menu. A
// slot with no car name also falls through to the selected car, and with no car at all the kind is
// 0.
int CurrentGearboxKind()
{
    RaceObject *race = RaceObjectPtr;
    if (race != nullptr) {
        int index = -1;
        if (PlayerSlot *slot = race->FirstLocalSlot(&index)) {
            if (slot->carName[0] != 0) {
                return GetCarControlTypeByName(slot->carName);
            }
        }
    }
    return SelectedCarName[0] != 0 ? GetCarControlTypeByName(SelectedCarName) : 0;
}

// Gives the name of a gearbox kind and a pointer to its automatic clutch setting. Both outputs are
// written in every case, but the setting is null for kind 0 and for unknown kinds, so callers must
// test it before reading or writing through it.
void DescribeGearbox(int kind, const char **label, uint8_t **setting)
{
    switch (kind) {
    case 1:
        // Kind 1 has two clutch settings: one for control type 1 with shifter mode 2 or higher,
        // and one for the other ways of shifting.
        if (ControlType == 1 && ShifterMode >= 2) {
            *label = Tx(Text_3h_box_hpat);
            *setting = &ShifterAutoClutch;
        } else {
            *label = Tx(Text_3h_seq_hpat);
            *setting = &AutoClutchType1;
        }
        return;
    case 2:
        *label = Tx(Text_3h_box_bike);
        *setting = &AutoClutchOther;
        return;
    case 3:
        *label = Tx(Text_3h_box_sequ);
        *setting = &AutoClutchOther;
        return;
    case 4:
        *label = Tx(Text_3h_box_seqi);
        *setting = &AutoClutchOther;
        return;
    default:
        *label = Tx(Text_3h_box_semi);
        *setting = nullptr;
        return;
    }
}

// Reads the list of profiles again and takes the present driver out of it, so the list holds the
// others alone. Plate and helmet follow PlayerName and PlayerDefaultSkin, which is why this runs
// after each change of driver.
void DriverRefreshProfiles(DriverOptionsPage *page)
{
    page->profiles.Fill("data\\misc\\*.ply", FileListNewest, DriverNameLength, nullptr, 0, nullptr, 0);
    page->profiles.RemoveName(PlayerName.name);
    std::memset(page->plate, 0, sizeof(page->plate));
    std::memcpy(page->plate, PlayerName.tag, PlayerTagSize);
    DriverSetHelmet(page);
}

// Changes to the profile at index in the list. If its file cannot be read, the previous name is
// put back and a message names the path.
void DriverOnProfile(MenuPage *base, intptr_t, intptr_t index)
{
    DriverOptionsPage *page = AsDriver(base);
    if (index < 0 || index >= page->profiles.Count) {
        return;
    }
    // The present driver is saved first, under the old name, as reading the other profile replaces
    // the values in memory.
    WritePlayerFile();
    char previous[DriverNameLength];
    CopyString(previous, PlayerName.name, sizeof(previous));
    DriverTakeName(page->profiles.Entries[index].Name);
    if (ReadPlayerFile(0) != 0) {
        page->profileChanged = 1;
        DriverRefreshProfiles(page);
        return;
    }
    char path[64];
    DriverPlayerPath(path, sizeof(path), PlayerName.name);
    ShowTextBoxF(page, "%s %s", Tx(Text_3a_cnocolon), path);
    DriverTakeName(previous);
}

// Makes a new profile with default settings and changes to it. An empty name or one that already
// has a file is refused before anything is altered.
void DriverCreateDriver(MenuPage *base, const char *typed, intptr_t)
{
    DriverOptionsPage *page = AsDriver(base);
    char name[DriverNameLength];
    DriverCleanName(name, typed);
    if (name[0] == 0) {
        ShowTextBoxF(page, "%s", Tx(Text_3a_nosvnonm));
        return;
    }
    if (DriverFileExists(name)) {
        ShowTextBoxF(page, "%s", Tx(Text_3g_plyexist));
        return;
    }
    // The order matters: the present driver is saved under the old name before the defaults
    // replace the settings, and the new name is taken after them. The second write then creates
    // the new file.
    WritePlayerFile();
    SetPlayerDefaults();
    DriverTakeName(name);
    WritePlayerFile();
    page->profileChanged = 1;
    DriverRefreshProfiles(page);
}

// Renames the present driver. An empty name, or one that belongs to another profile, is refused
// with a message.
void DriverChangeName(MenuPage *base, const char *typed, intptr_t)
{
    DriverOptionsPage *page = AsDriver(base);
    char name[DriverNameLength];
    DriverCleanName(name, typed);
    if (name[0] == 0) {
        ShowTextBoxF(page, "%s", Tx(Text_3a_nosvnonm));
        return;
    }
    // A name that differs from the present one in case alone is let through: for "bob" to "Bob"
    // the file that is found may be the driver's own.
    if (!EqualsNoCase(name, PlayerName.name) && DriverFileExists(name)) {
        ShowTextBoxF(page, "%s", Tx(Text_3g_plyexist));
        return;
    }
    // The new file is written first; the old one goes only once the new one
    // is safely there, so a failed write loses no profile.
    char previous[DriverNameLength];
    // Copied out before DriverTakeName overwrites the field; both the return to the old name and
    // the removal of the old file need it.
    CopyString(previous, PlayerName.name, sizeof(previous));
    char oldPath[64];
    DriverPlayerPath(oldPath, sizeof(oldPath), previous);
    DriverTakeName(name);
    if (WritePlayerFile() == 0) {
        char newPath[64];
        DriverPlayerPath(newPath, sizeof(newPath), name);
        // The write failed, so the driver goes on under the old name, whose file has not been
        // touched.
        DriverTakeName(previous);
        PrintSaveFileError(newPath);
        return;
    }
    // Where file names ignore case, "bob.ply" and "Bob.ply" are one file, and removing the old one
    // would delete the profile just written.
    if (std::strcmp(previous, name) != 0 && !EqualsNoCase(previous, name)) {
        PlatformRemoveFile(oldPath);
    }
    DriverRefreshProfiles(page);
}

void DriverOnDeleteDriver(MenuPage *page, intptr_t, intptr_t)
{
    OpenMessageBox(page, DriverDeleteConfirmed, Tx(Text_3g_dlselply), PlayerName.name, 0, 0, MessageBoxYesNoLatin);
}

// Removes the present driver's file and changes to the first profile in the list. That list does
// not contain the deleted driver, as DriverRefreshProfiles took the present name out of it.
void DriverDeleteConfirmed(MenuPage *base, uint32_t, uint32_t)
{
    DriverOptionsPage *page = AsDriver(base);
    char path[64];
    DriverPlayerPath(path, sizeof(path), PlayerName.name);
    PlatformRemoveFile(path);
    // Cleared before the change of driver, because DriverOnProfile begins by writing the player
    // file; under the old name that would bring back the file just removed.
    std::memset(PlayerName.name, 0, sizeof(PlayerName.name));
    if (page->profiles.Count > 0) {
        DriverOnProfile(page, 0, 0);
    } else {
        DriverRefreshProfiles(page);
    }
}

// An index outside the records, or figures not yet loaded, also count as hidden, so a caller need
// not check the range first.
int IsFigureHidden(int index)
{
    const HumanSystem &humans = Humans;
    if (humans.loaded == 0 || index < 0 || index >= humans.recordCount) {
        return 1;
    }
    return (humans.records[index].flags & DriverChoosable) == 0 ? 1 : 0;
}

void DriverStepFigure(MenuPage *base, intptr_t, intptr_t value)
{
    const int count = Humans.loaded != 0 ? Humans.recordCount : 0;
    if (count <= 0) {
        return;
    }
    // Holding Ctrl and Shift also offers the figures that IsFigureHidden leaves out.
    const bool showHidden = CtrlHeld != 0 && ShiftHeld != 0;
    int index = static_cast<int>(DriverAnimationSetting);
    // One full wrap at most: with every figure hidden the figure stays.
    for (int step = 0; step < count; ++step) {
        // Wraps at both ends: with 5 figures, a step back from 0 gives (0 + 4) % 5 = 4, and a step
        // forward from 4 gives 0.
        index = value != 0 ? (index + 1) % count : (index + count - 1) % count;
        if (showHidden || !IsFigureHidden(index)) {
            DriverAnimationSetting = static_cast<uint32_t>(index);
            break;
        }
    }
    // Runs even when the figure stays the same, and may then choose another pose.
    DriverUpdateFigure(AsDriver(base));
}

// Loads the figure for the present setting into the page and gives it a randomly drawn standing
// pose. The preview reads the result from page->figure.
void DriverUpdateFigure(DriverOptionsPage *page)
{
    const HumanSystem &humans = Humans;
    if (humans.loaded == 0 || humans.recordCount <= 0) {
        // Noted even with no figures loaded, so that the page does not call this again each time
        // it runs. RefreshDriverPageFigure brings the figure up to date on demand.
        page->figureShown = static_cast<int>(DriverAnimationSetting);
        return;
    }
    int index = static_cast<int>(DriverAnimationSetting);
    if (index < 0 || index >= humans.recordCount) {
        // A setting out of range shows figure 0, while the setting itself is left as it is.
        index = 0;
    }
    page->figureShown = static_cast<int>(DriverAnimationSetting);
    const DriverRecord &record = humans.records[index];
    const FigureHumanSystem &figures = HumanFigureInterface();
    page->figure.SetRecord(figures, index);
    const FixTransform *keys = nullptr;
    if (static_cast<int>(record.type) < humans.modelCount) {
        const CharacterModel &model = humans.models[record.type];
        int clipCount = 0;
        // The used clips come first: the count stops at the first clip without tracks, or at the
        // end of the slots.
        while (clipCount < AnimClipSlots && model.clips[clipCount].trackCount > 0) {
            ++clipCount;
        }
        // One pass over the clips at most: a model with no standing clip
        // keeps its present pose.
        for (int tries = 0; tries < clipCount; ++tries) {
            // Steps the shared random number and picks a clip by remainder: 7 becomes 7 * 5 + 1 =
            // 36, which with 5 clips selects clip 1.
            FrameRandom = (FrameRandom * 5 + 1) & 65535;
            const AnimClip &clip = model.clips[FrameRandom % static_cast<uint32_t>(clipCount)];
            if ((clip.flags & 1) != 0 && clip.tracks != nullptr) {
                keys = clip.tracks[0].keys;
                break;
            }
        }
    }
    // With no standing clip found, or a type without a model, keys is still null here.
    page->figure.CopyKeys(figures, keys);
}

void RefreshDriverPageFigure()
{
    if (OpenDriverPage != nullptr) {
        DriverUpdateFigure(OpenDriverPage);
        DriverSetHelmet(OpenDriverPage);
    }
}

int DriverPageShowsHelmet(const char *name)
{
    return OpenDriverPage != nullptr && name != nullptr && EqualsNoCase(OpenDriverPage->helmetLabel, name) ? 1 : 0;
}

// Makes the page and notes what SendPlayerChanges will need when it closes. The name, figure and
// side must be taken here, before the rows can change them.
MenuPage *DriverOptionsPageCreate(MenuPage *parent, int firstRun)
{
    DriverOptionsPage *page =
        CreateScreen<DriverOptionsPage>(parent, RunDriverOptionsPage, DriverOptionsKey, DefaultPageInput,
                                        firstRun != 0 ? "garage" : nullptr);
    OpenDriverPage = page;
    page->firstRun = firstRun != 0 ? 1 : 0;
    page->nameAtOpening = PlayerName;
    page->figureAtOpening = static_cast<int>(DriverAnimationSetting);
    DriverUpdateFigure(page);
    DriverRefreshProfiles(page);
    if (page->firstRun != 0) {
        FillLanguageList(&page->languages);
    }
    page->sideAtOpening = SwapSide;
    // Worked out once at opening; the clutch rows use this kind for as long as the page exists.
    page->gearboxKind = CurrentGearboxKind();
    return page;
}

// Draws the figure with its helmet into the preview window, using a camera of its own, and puts
// the global view state back afterwards. The checks that can end it early come before the first
// change to that state, so they have nothing to undo.
void DrawDriverPreview(DriverOptionsPage *page)
{
    const DriverFigure &figure = page->figure;
    if (DedicatedMode != DedicatedNone || RenderDevice.Device == nullptr || Humans.loaded == 0 ||
        figure.record < 0 || figure.record >= Humans.recordCount || figure.keys == nullptr ||
        figure.jointCount == 0) {
        return;
    }
    const DriverRecord &record = Humans.records[figure.record];
    ModelNode *node = record.levelCount > 0 ? record.drawables[0] : nullptr;
    if (node == nullptr) {
        return;
    }
    // The view as it was, put back below.
    World *savedWorld = CurrentWorld;
    ViewRecord *savedView = CurrentView;
    const FixTransform savedMatrix = ViewMatrix;
    float savedDevice[16];
    std::memcpy(savedDevice, ViewDeviceMatrix, sizeof(savedDevice));
    CurrentWorld = nullptr;
    static ViewRecord previewView;
    // Starts from the main view each time, so the fields not set below have its present values.
    previewView = MainView;
    CurrentView = &previewView;
    // The camera 3 m from the figure's middle, turned and raised by the
    // fixed angles; the sun over the camera's shoulder.
    FixMatrix turn;
    FixRotationZX(turn, DriverPreviewHeading, DriverPreviewPitch);
    // The third column of the turn matrix points from the figure's middle to the camera; both the
    // light and the eye are derived from it.
    const FixVector back = {turn.m[2], turn.m[5], turn.m[8]};
    previewView.back = back;
    previewView.sunDir = {back.x / 2, back.y / 2, 56756};
    // Fixed point with 65536 to the metre: a figure of size 1 gives 0.9 * 65536, about 58982, and
    // a taller one is aimed at proportionally higher.
    const int32_t middle = static_cast<int32_t>(DriverPreviewMiddle * 65536.0f * record.value);
    previewView.eye = {static_cast<int32_t>(static_cast<int64_t>(back.x) * 3),
                       static_cast<int32_t>(static_cast<int64_t>(back.y) * 3),
                       middle + static_cast<int32_t>(static_cast<int64_t>(back.z) * 3)};
    previewView.roll = 0;
    // Comes after the eye, direction and roll have been set, as the matrix is built from them.
    BuildViewMatrix();
    int width = 0;
    int height = 0;
    GetRenderClientSize(&width, &height);
    // Turns a coordinate from -1 to 1 into pixels: 0.5 on a width of 1000 gives (0.5 + 1) * 0.5 *
    // 1000 = 750.
    const auto toPixel = [](float unit, int size) {
        return static_cast<int>((unit + 1.0f) * 0.5f * static_cast<float>(size));
    };
    SetViewWindow(toPixel(DriverPreviewX0, width), toPixel(DriverPreviewY0, height), toPixel(DriverPreviewX1, width),
                  toPixel(DriverPreviewY1, height), 0.0f, 0.0f, DriverPreviewLens * 1.1f, 1.0f);
    // The figure at its record's size.
    FixTransform placement;
    placement.matrix = FixIdentityMatrix;
    const int32_t scale = static_cast<int32_t>(record.value * 65536.0f);
    // A size of zero or less leaves the identity matrix, so the figure is drawn at size 1 and does
    // not vanish.
    if (scale > 0) {
        placement.matrix.m[0] = placement.matrix.m[4] = placement.matrix.m[8] = scale;
    }
    placement.position = {0, 0, 0};
    FixTransform parent;
    ViewMatrix.Compose(placement, parent);
    // Drawn with the keys stored in the page, so the pose holds still until DriverUpdateFigure
    // copies others.
    node->DrawSkinned(parent, figure.keys, static_cast<int>(figure.jointCount));
    // The helmet on the head joint, turned half about its x axis.
    ModelNode *helmet = HelmetModelCount > 0 ? HelmetModels[0] : nullptr;
    if (helmet != nullptr) {
        DrawHelmetOnHead(helmet, parent, figure.keys[0]);
    }
    SetViewportRect(0, 0, 0, 0);
    CurrentWorld = savedWorld;
    CurrentView = savedView;
    ViewMatrix = savedMatrix;
    std::memcpy(ViewDeviceMatrix, savedDevice, sizeof(savedDevice));
    // The copy back restored the matrix in memory; this call hands it to the renderer again, so
    // that what is drawn next uses the former view.
    SetViewMatrix(ViewDeviceMatrix);
}
