/*
 * Runs the garage page, where the selected car stands alone while its set-up and colours are
 * chosen, edited and stored, and from where the player returns to the track. RunGarageScreen does
 * the work frame by frame: pending jobs, closing, loading a newly selected car, coalesced
 * rebuilds, then lists and drawing. The globals SetupIndex and ColoursIndex hold the choice: -1 is
 * a personal file named by SetupName or ColoursName, 0 and up an entry of the car's own table. For
 * a personal choice GarageCar points at the records inside the page, so the car must be freed
 * before the page. Edits raise changed flags, and the save functions write the file before another
 * choice replaces it.
 */
#include "screens/garage_screen.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "audio/car_sound_buffer.h"
#include "audio/car_sound_mixer.h"
#include "core/car_table.h"
#include "core/colour.h"
#include "core/data_stream.h"
#include "core/debug_log.h"
#include "core/main_window.h"
#include "core/player_file.h"
#include "core/settings.h"
#include "core/shell_globals.h"
#include "core/text_utils.h"
#include "core/translation_table.h"
#include "net/game_batch.h"
#include "net/race_setup_packets.h"
#include "platform/file_system.h"
#include "race/ai_knowledge.h"
#include "race/game_session.h"
#include "race/game_state.h"
#include "race/player_record.h"
#include "race/race_links.h"
#include "race/race_object.h"
#include "race/session_keys.h"
#include "render/model_node.h"
#include "render/number_plates.h"
#include "render/render_device.h"
#include "render/render_object.h"
#include "render/screen_modes.h"
#include "render/skin_conversion.h"
#include "render/view.h"
#include "scene/car_draw.h"
#include "scene/car_state_panel.h"
#include "scene/hud.h"
#include "screens/cars_screen.h"
#include "screens/first_run.h"
#include "screens/setup_screen.h"
#include "screens/setup_pages.h"
#include "screens/skin_page.h"
#include "ui/dialogs.h"
#include "ui/interface_colours.h"
#include "ui/interface_items.h"
#include "ui/message_lines.h"
#include "ui/row_builders.h"
#include "ui/save_settings.h"
#include "ui/text_box.h"
#include "vehicle/car_data_loader.h"
#include "vehicle/car_data_recording.h"
#include "vehicle/car_file_choice.h"
#include "vehicle/car_object.h"
#include "vehicle/setup_file.h"
#include "world/world.h"

// Set by GarageScreen and cleared by GarageClose. Late answers from boxes and calls from other
// screens compare against it to learn whether the garage is still open.
GarageScreenPage *GarageScreenPtr = nullptr;
// Owned here and freed by GarageFreeCar. It is null until a car has loaded, and again after a load
// that failed, so its users test it.
CarObject *GarageCar = nullptr;

namespace {

// Headings count 65536 to a full turn, so this is three quarters of a turn, 270 degrees.
constexpr uint16_t GarageStartHeading = 49152;
constexpr uint16_t GarageStartPitch = 50062;
constexpr uint32_t GarageDisplayMode = 1;
constexpr int GarageSetupRows = 20;
// The lines are shared by the built-in schemes, three to a line, and the colour files: 7 schemes
// take 3 lines and leave 12 for files.
constexpr int GarageColourLines = 15;
constexpr float GarageRowHeight = 0.05f;
constexpr int GarageNameUsedText = 34;
// Text entry mode 1: a file name, the characters a file name cannot hold
// stored as their "^" escapes.
constexpr int GarageFileNameEntry = 1;
constexpr int GarageSkinNameLimit = 20;
// "Editor Options " bits: the set-up and the colour lists in name order.
constexpr uint32_t GarageSetupsByName = 2;
constexpr uint32_t GarageColoursByName = 16;
constexpr int GarageTyreMakers = 7;

// The values are part of the button parameters (kind * 4 + button), so they must stay 0 and 1.
enum GarageFileKind { GarageSetupFile = 0, GarageColourFile = 1 };

GarageScreenPage *Garage(MenuPage *page)
{
    return static_cast<GarageScreenPage *>(page);
}

void GarageWarning(const char *text)
{
    PrintMessage(text, &MessageColours[ColourSalmon]);
}

// Code AB1 and name race give data\setups\AB1_race.set. GarageFillFileLists passes "*" as the name
// to get the search pattern for one car's files.
void GarageFilePath(char *out, size_t size, int kind, const char *code, const char *name)
{
    std::snprintf(out, size, kind == GarageSetupFile ? "data\\setups\\%s_%s.set" : "data\\colours\\%s_%s.col", code,
                  name);
}

// The personal file of the record; the data folder ships without the set-up
// and colour folders. 1 when written.
int GarageWriteSetup(const CarSetup &setup, const char *path)
{
    // The folder may not exist yet. The result is not looked at, because the write that follows
    // reports failure by itself.
    PlatformMakeDirectory("data\\setups");
    return WriteSetupFile(setup, path) == 1 ? 1 : 0;
}

int GarageWriteColours(const CarColours &colours, const char *path)
{
    PlatformMakeDirectory("data\\colours");
    return WriteColourFile(colours, path) == 1 ? 1 : 0;
}

// The world is hidden while the garage car loads, drops and is stepped: it
// stands alone in empty space. Restored when the scope ends, on every path.
struct GarageWorldHidden {
    World *saved;
    GarageWorldHidden() : saved(CurrentWorld) { CurrentWorld = nullptr; }
    ~GarageWorldHidden() { CurrentWorld = saved; }
    // A copy would restore the world a second time, at the end of its own scope, so copying is
    // ruled out.
    GarageWorldHidden(const GarageWorldHidden &) = delete;
    GarageWorldHidden &operator=(const GarageWorldHidden &) = delete;
};

// The step after a change to the car's set-up: the model is set up again and the mass properties
// are updated after it.
void GarageRebuildCarModel()
{
    if (GarageCar != nullptr) {
        GarageCar->SetUpModel(0);
        GarageCar->UpdateMassProperties();
    }
}

// The skins are released before the set-up is applied again, so the car does not keep the previous
// ones. The page argument is unused.
void GarageReapplySkins(GarageScreenPage *)
{
    if (GarageCar == nullptr) {
        return;
    }
    GarageCar->TintBodyMaterials();
    GarageCar->ReleaseSkins();
    GarageCar->ReapplySetup();
    UpdateSetupInfo(GarageCar);
}

// The old wheel meshes are released first, so the parts are built without them.
void GarageRebuildRenderParts()
{
    if (GarageCar != nullptr) {
        GarageCar->ReleaseWheelMeshes();
        GarageCar->BuildRenderParts();
    }
}

// The two at-rest values the lobby's cars take: the car does not settle or
// count its standstill.
void GarageSetAtRest(CarObject *car)
{
    car->previewCar = 1;
    car->driveEfficiency = 1.0f;
}

// -1 covers both cases, no race object and no local player in the race.
int GarageLocalSlotIndex()
{
    if (RaceObjectPtr == nullptr) {
        return -1;
    }
    int index = -1;
    return RaceObjectPtr->FirstLocalSlot(&index) != nullptr ? index : -1;
}

bool GarageGuestConnecting()
{
    return RaceLinks.guestJoining != nullptr && RaceLinks.guestJoining() != 0;
}

// The colour choice of the selected car's player record, or built-in 0.
void GarageTakeRecordColours()
{
    const PlayerCarRecord *record = GetCurrentCarRecord();
    if (record != nullptr) {
        ColoursIndex = record->coloursIndex;
        CopyString(ColoursName, record->coloursName, sizeof(ColoursName));
    } else {
        ColoursIndex = 0;
        ColoursName[0] = 0;
    }
}

void GarageClearRecordColours()
{
    if (PlayerCarRecord *record = GetCurrentCarRecord()) {
        record->coloursIndex = 0;
        record->coloursName[0] = 0;
    }
}

// The colour file of the choice: a file that fails to load falls back to
// scheme 0 and clears the record's choice.
void GarageLoadColourFileOrClear(GarageScreenPage *page)
{
    if (LoadCarColourFile(&page->colours, page->code) != 0) {
        GarageClearRecordColours();
    }
}

// --- Explanations of refused edits ---

int GarageHasPersonal(const GarageScreenPage *page, int kind)
{
    return (kind == GarageSetupFile ? page->setupFiles.Count : page->colourFiles.Count) > 0;
}

// The text depends on whether the car has personal files: with some it is the text about selecting
// one, without any the text about the New button. While a child page is open nothing is shown, so
// the boxes do not pile up.
void GarageExplain(GarageScreenPage *page, int kind)
{
    if (page->Child != nullptr) {
        return;
    }
    TextId id;
    if (kind == GarageSetupFile) {
        id = GarageHasPersonal(page, kind) ? Text_3a_selplset : Text_3a_newbtset;
    } else {
        id = GarageHasPersonal(page, kind) ? Text_3a_selplcol : Text_3a_newbtcol;
    }
    ShowTextBox(page, Tx(id));
}

// A set-up edit is allowed on a personal set-up only; refused, the car's own
// record goes back over the page's.
bool GarageSetupEditable(GarageScreenPage *page)
{
    if (SetupIndex == -1) {
        return true;
    }
    GarageExplain(page, GarageSetupFile);
    // With a built-in set-up the car points into its own table, which an edit of the page's record
    // does not touch, so the values from before the edit are still there. The address test avoids
    // copying a record onto itself.
    if (GarageCar != nullptr && GarageCar->setup != nullptr && GarageCar->setup != &page->setup) {
        page->setup = *GarageCar->setup;
    }
    return false;
}

// The colour counterpart of GarageSetupEditable. GarageChooseSkin also asks it, before it offers a
// new skin for the current colours.
bool GarageColoursEditable(GarageScreenPage *page)
{
    if (ColoursIndex == -1) {
        return true;
    }
    GarageExplain(page, GarageColourFile);
    if (GarageCar != nullptr && GarageCar->colours != nullptr && GarageCar->colours != &page->colours) {
        page->colours = *GarageCar->colours;
    }
    return false;
}

// --- The lists and buttons ---

const Colour *GarageChoiceColour(bool chosen)
{
    return chosen ? &InterfaceColours.textSelected : &InterfaceColours.textUnselected;
}

// Rows number the built-in and personal set-ups in one run. With 3 built-in ones, row 4 is
// personal entry 1. Rows past the end are ignored.
void GarageSetupRowPressed(MenuPage *base, intptr_t, intptr_t row)
{
    GarageScreenPage *page = Garage(base);
    const int builtIn = GarageCar != nullptr ? GarageCar->setupCount : 0;
    if (row < builtIn) {
        GarageChooseBuiltInSetup(page, static_cast<int>(row));
    } else if (row - builtIn < page->setupFiles.Count) {
        GarageChoosePersonalSetup(page, page->setupFiles.Entries[static_cast<size_t>(row - builtIn)].Name);
    }
}

void GarageColourSchemePressed(MenuPage *base, intptr_t, intptr_t index)
{
    GarageChooseBuiltInColours(Garage(base), static_cast<int>(index));
}

void GarageColourFilePressed(MenuPage *base, intptr_t, intptr_t index)
{
    GarageScreenPage *page = Garage(base);
    if (index >= 0 && index < page->colourFiles.Count) {
        GarageChoosePersonalColours(page, page->colourFiles.Entries[static_cast<size_t>(index)].Name);
    }
}

void GarageNewSetupAnswer(MenuPage *page, const char *text, intptr_t)
{
    GarageNewFile(Garage(page), GarageSetupFile, text);
}

void GarageRenameAnswer(MenuPage *page, const char *text, intptr_t kind)
{
    GarageRenameFile(Garage(page), static_cast<int>(kind), text);
}

void GarageDeleteAnswer(MenuPage *page, uint32_t kind, uint32_t)
{
    // The page may have gone by the time the box is answered, so it is compared with the open
    // garage before use.
    if (page != nullptr && page == GarageScreenPtr) {
        GarageDeleteFile(Garage(page), static_cast<int>(kind));
    }
}

// File buttons: 0 new, 1 undo, 2 delete, 3 rename; the param is kind * 4 +
// the button.
void GarageFileButton(MenuPage *base, intptr_t, intptr_t param)
{
    GarageScreenPage *page = Garage(base);
    // For example 6 is kind 1, the colours, and button 2, delete.
    const int kind = static_cast<int>(param / 4);
    switch (param % 4) {
    case 0:
        if (kind == GarageSetupFile) {
            OpenTextInput(page, GarageNewSetupAnswer, Tx(Text_3a_namenset), GarageNameLimit + 1, 0, nullptr, 0,
                          GarageFileNameEntry, nullptr);
        } else {
            // New colours start from a skin: the chosen skin's name becomes the file's name in
            // GarageCreateColoursFromSkin. A new set-up asks for a typed name instead.
            GarageChooseSkin(page, 0, 1);
        }
        break;
    case 1:
        GarageUndo(page, kind);
        break;
    case 2: {
        const char *name = kind == GarageSetupFile ? SetupName : ColoursName;
        OpenMessageBox(page, GarageDeleteAnswer, Tx(kind == GarageSetupFile ? Text_3a_deletset : Text_3a_deletcol),
                       name, static_cast<uint32_t>(kind), 0, MessageBoxYesNoLatin);
        break;
    }
    default:
        OpenTextInput(page, GarageRenameAnswer, Tx(kind == GarageSetupFile ? Text_3g_newnmset : Text_3h_newnmcol),
                      GarageNameLimit + 1, kind, kind == GarageSetupFile ? SetupName : ColoursName, 0,
                      GarageFileNameEntry, nullptr);
        break;
    }
}

// With unsaved changes New shares its line with Undo; without them it takes the full width. A
// personal choice adds a second line with Delete and Rename, since the built-in entries can be
// neither removed nor renamed.
void GarageAddFileButtons(GarageScreenPage *page, int kind, float x0, float x1, float y)
{
    if (page->firstRun) {
        return;
    }
    const float mid = 0.5f * (x0 + x1);
    const bool changed = kind == GarageSetupFile ? page->setupChanged != 0 : page->coloursChanged != 0;
    const bool personal = kind == GarageSetupFile ? SetupIndex == -1 : ColoursIndex == -1;
    const int base = kind * 4;
    const Colour *colour = &InterfaceColours.textUnselected;
    if (changed) {
        AddItem(page, x0, y, mid, y + GarageRowHeight, base + 0, Tx(Text_3a_new_butt), 0, 0, ItemButton, colour,
                GarageFileButton);
        AddItem(page, mid, y, x1, y + GarageRowHeight, base + 1, Tx(Text_3a_undo_btn), 0, 0, ItemButton, colour,
                GarageFileButton);
    } else {
        AddItem(page, x0, y, x1, y + GarageRowHeight, base + 0,
                Tx(kind == GarageSetupFile ? Text_3a_new_setb : Text_3a_new_colb), 0, 0, ItemButton, colour,
                GarageFileButton);
    }
    if (personal) {
        y += GarageRowHeight;
        AddItem(page, x0, y, mid, y + GarageRowHeight, base + 2, Tx(Text_3a_del_butt), 0, 0, ItemButton, colour,
                GarageFileButton);
        AddItem(page, mid, y, x1, y + GarageRowHeight, base + 3, Tx(Text_3g_rename_b), 0, 0, ItemButton, colour,
                GarageFileButton);
    }
}

// The right column: the car's set-ups, then the personal ones.
void GarageAddSetupList(GarageScreenPage *page)
{
    const float x0 = 0.75f;
    const float x1 = 0.95f;
    float y = -0.95f;
    AddItem(nullptr, x0, y, x1, y + GarageRowHeight, 0, Tx(Text_3a_sets_hdr), 0, 0, ItemButton,
            &InterfaceColours.titleGrey, nullptr);
    y += GarageRowHeight;
    // Sorting is offered only when there are at least two personal files to sort.
    if (page->setupFiles.Count > 1) {
        const bool byName = (EditorOptions & GarageSetupsByName) != 0;
        AddItem(page, x0, y, 0.85f, y + GarageRowHeight, 6, Tx(Text_3a_namesort), 0, 0, ItemButton,
                GarageChoiceColour(byName), GarageButton);
        AddItem(page, 0.85f, y, x1, y + GarageRowHeight, 7, Tx(Text_3a_datesort), 0, 0, ItemButton,
                GarageChoiceColour(!byName), GarageButton);
        y += GarageRowHeight;
    }
    const int builtIn = GarageCar->setupCount;
    const int total = builtIn + page->setupFiles.Count;
    const bool scrolled = total > GarageSetupRows;
    // The upper limit must come first: with 25 rows the scroll ends at 5, but with 12 it gives -8,
    // which the second test lifts back to 0.
    if (page->setupScroll > total - GarageSetupRows) {
        page->setupScroll = total - GarageSetupRows;
    }
    if (page->setupScroll < 0) {
        page->setupScroll = 0;
    }
    const float top = y;
    // The rows give up 0.025 of their width to the scroll bar.
    const float rowRight = scrolled ? x1 - 0.025f : x1;
    for (int r = 0; r < GarageSetupRows; ++r) {
        const int row = page->setupScroll + r;
        if (row >= total) {
            break;
        }
        const bool isBuiltIn = row < builtIn;
        const char *name = isBuiltIn ? GarageCar->setupTable[row].name
                                     : page->setupFiles.Entries[static_cast<size_t>(row - builtIn)].Name;
        // A personal set-up is recognised by name without regard to case, since its row number
        // changes with the sort order.
        const bool chosen = isBuiltIn ? SetupIndex == row : (SetupIndex == -1 && EqualsNoCase(name, SetupName));
        AddItemLatin(page, x0, y, rowRight, y + GarageRowHeight, row, name, 0, 0, ItemButton,
                     GarageChoiceColour(chosen), GarageSetupRowPressed);
        y += GarageRowHeight;
    }
    if (scrolled) {
        AddScrollBar(page, x0, x1 - 0.025f, top, x1, top + GarageRowHeight * GarageSetupRows, &page->setupScroll,
                     GarageSetupRows, total);
    }
    // y now lies just below the last row drawn, so the buttons follow the list's length.
    GarageAddFileButtons(page, GarageSetupFile, x0, x1, y);
}

// The left column: the car's schemes three to a line, then the files. The
// title bar with the car's name runs over the column's top: the column then
// starts under it.
void GarageAddColourList(GarageScreenPage *page)
{
    const float x0 = -0.95f;
    const float x1 = -0.75f;
    float y = SelectedCarName[0] != 0 ? TitleBarBottom : -0.95f;
    AddItem(nullptr, x0, y, x1, y + GarageRowHeight, 0, Tx(Text_3a_cols_hdr), 0, 0, ItemButton,
            &InterfaceColours.titleGrey, nullptr);
    y += GarageRowHeight;
    if (page->colourFiles.Count > 1) {
        const bool byName = (EditorOptions & GarageColoursByName) != 0;
        AddItem(page, x0, y, -0.85f, y + GarageRowHeight, 8, Tx(Text_3a_namesort), 0, 0, ItemButton,
                GarageChoiceColour(byName), GarageButton);
        AddItem(page, -0.85f, y, x1, y + GarageRowHeight, 9, Tx(Text_3a_datesort), 0, 0, ItemButton,
                GarageChoiceColour(!byName), GarageButton);
        y += GarageRowHeight;
    }
    const int schemes = GarageCar->colourCount;
    // A third of the column for each scheme: scheme 4 sits in the second cell of the second line.
    const float cell = (x1 - x0) / 3.0f;
    for (int i = 0; i < schemes; ++i) {
        const float cx = x0 + cell * static_cast<float>(i % 3);
        const float cy = y + GarageRowHeight * static_cast<float>(i / 3);
        // The narrow strip left of the colour box marks the chosen scheme. Both parts carry the
        // same index and callback, so either can be clicked.
        AddItem(page, cx, cy, cx + 0.02f, cy + GarageRowHeight, i, "", 0, 0, ItemShade,
                GarageChoiceColour(ColoursIndex == i), GarageColourSchemePressed);
        AddItem(page, cx + 0.02f, cy, cx + cell, cy + GarageRowHeight, i, nullptr, 0, 0, ItemColourBox,
                &GarageCar->colourTable[i].body[0], GarageColourSchemePressed);
    }
    // Rounded up to whole lines: 7 schemes need 3.
    const int schemeLines = (schemes + 2) / 3;
    y += GarageRowHeight * static_cast<float>(schemeLines);
    // Many schemes can use up all the lines; the count for files then stops at 0 instead of going
    // negative.
    const int rows = GarageColourLines - schemeLines > 0 ? GarageColourLines - schemeLines : 0;
    const int count = page->colourFiles.Count;
    const bool scrolled = count > rows;
    if (page->colourScroll > count - rows) {
        page->colourScroll = count - rows;
    }
    if (page->colourScroll < 0) {
        page->colourScroll = 0;
    }
    const float top = y;
    const float rowRight = scrolled ? x1 - 0.025f : x1;
    for (int r = 0; r < rows; ++r) {
        const int index = page->colourScroll + r;
        if (index >= count) {
            break;
        }
        const char *name = page->colourFiles.Entries[static_cast<size_t>(index)].Name;
        AddItemLatin(page, x0, y, rowRight, y + GarageRowHeight, index, name, 0, 0, ItemButton,
                     GarageChoiceColour(ColoursIndex == -1 && EqualsNoCase(name, ColoursName)),
                     GarageColourFilePressed);
        y += GarageRowHeight;
    }
    // With no file lines left there is no height for a scroll bar either.
    if (scrolled && rows > 0) {
        AddScrollBar(page, x0, x1 - 0.025f, top, x1, top + GarageRowHeight * static_cast<float>(rows),
                     &page->colourScroll, rows, count);
    }
    GarageAddFileButtons(page, GarageColourFile, x0, x1, y);
}

// The two-choice rows of the left column: param row * 2 + choice.
void GarageChoicePressed(MenuPage *base, intptr_t, intptr_t param)
{
    GarageScreenPage *page = Garage(base);
    const uint32_t on = static_cast<uint32_t>(param & 1);
    switch (param / 2) {
    case 0:
        // Pressing the choice already in force is ignored, which spares a rebuild of the model.
        if (page->driverShown != on) {
            page->driverShown = on;
            if (GarageCar != nullptr) {
                // Animation index -1 leaves the driver out of the car.
                GarageCar->SetAnimationIndex(on ? static_cast<int32_t>(DriverAnimationSetting) : -1);
                GarageRebuildCarModel();
            }
        }
        break;
    case 1:
        page->fuelLoaded = on;
        break;
    case 2:
        ForceDisplayFlag = on;
        break;
    default:
        page->suspensionView = on;
        // 6.0 in fixed point with 65536 to the unit. 0 switches the orthographic size off again.
        OrthoViewSize = on ? 6 * 65536 : 0;
        break;
    }
}

void GarageDropPressed(MenuPage *page, intptr_t, intptr_t)
{
    GarageDrop(Garage(page));
}

void GarageAddLeftColumn(GarageScreenPage *page)
{
    const float x0 = -0.95f;
    const float x1 = -0.75f;
    const float mid = -0.85f;
    float y = 0.1f;
    // Labels and values go by the same row index, and that index times 2 becomes the button
    // parameter that GarageChoicePressed takes apart.
    const TextId labels[4] = {Text_3a_drvr_hdr, Text_3g_fuel_hdr, Text_3a_frce_hdr, Text_3g_susp_hdr};
    const uint32_t values[4] = {page->driverShown, page->fuelLoaded, ForceDisplayFlag != 0 ? 1u : 0u,
                                page->suspensionView};
    for (int row = 0; row < 4; ++row) {
        const TextId off = row < 2 ? Text_3a_out_butt : Text_3a_off_butt;
        const TextId on = row < 2 ? Text_3a_in_buttn : Text_3a_on_buttn;
        AddItem(nullptr, x0, y, x1, y + GarageRowHeight, 0, Tx(labels[row]), 0, 0, ItemButton,
                &InterfaceColours.titleGrey, nullptr);
        y += GarageRowHeight;
        AddItem(page, x0, y, mid, y + GarageRowHeight, row * 2, Tx(off), 0, 0, ItemButton,
                GarageChoiceColour(values[row] == 0), GarageChoicePressed);
        AddItem(page, mid, y, x1, y + GarageRowHeight, row * 2 + 1, Tx(on), 0, 0, ItemButton,
                GarageChoiceColour(values[row] != 0), GarageChoicePressed);
        // Heading, buttons and gap take two and a half lines, 0.125 in all, so the four groups run
        // from 0.1 to 0.6 and the turn buttons start there.
        y += GarageRowHeight * 1.5f;
    }
    // While the car turns, one Stop button replaces the two direction buttons.
    if (page->turnState != 0) {
        AddItem(page, x0, y, x1, y + GarageRowHeight, 2, Tx(Text_3a_stop_btn), 0, 0, ItemButton,
                &InterfaceColours.textUnselected, GarageButton);
    } else {
        static const char left[2] = {static_cast<char>(0x8B), 0};
        static const char right[2] = {static_cast<char>(0x9B), 0};
        AddItemLatin(page, x0, y, mid, y + GarageRowHeight, 3, left, 0, 0, ItemButton,
                     &InterfaceColours.textUnselected, GarageButton);
        AddItemLatin(page, mid, y, x1, y + GarageRowHeight, 4, right, 0, 0, ItemButton,
                     &InterfaceColours.textUnselected, GarageButton);
    }
    y += GarageRowHeight;
    AddItem(page, x0, y, x1, y + GarageRowHeight, 0, Tx(Text_3a_drop_btn), 0, 0, ItemButton,
            &InterfaceColours.textUnselected, GarageDropPressed);
}

// The leave buttons of step 11.
void GarageAddLeaveButtons(GarageScreenPage *page)
{
    // The slot decides between returning to the race and joining it. In state 2, with a car
    // loaded, there are two buttons; otherwise a single wide one, which leads to the track for a
    // player with a slot and closes the garage for others.
    const int slot = GarageLocalSlotIndex();
    if (GameState == 2 && GarageCar != nullptr) {
        const char *countdown = FormatCountdownText(Tx(slot >= 0 ? Text_3a_capitlok : Text_3g_join_btn));
        // While a countdown text exists it takes the place of the first button, without a
        // callback.
        if (countdown != nullptr) {
            AddItem(nullptr, -1.0f, 0.85f, -0.7f, 1.0f, 0, countdown, 0, 0, ItemBarButton,
                    &InterfaceColours.buttonAlt, nullptr);
        } else if (slot >= 0) {
            AddItem(page, -1.0f, 0.85f, -0.7f, 1.0f, 1, Tx(Text_3a_capitlok), 0, 0, ItemBarButton,
                    &InterfaceColours.buttonRed, GarageLeaveToTrack);
        } else {
            AddItem(page, -1.0f, 0.85f, -0.7f, 1.0f, 2, Tx(Text_3g_join_btn), 0, 0, ItemBarButton,
                    &InterfaceColours.buttonGreen, GarageLeaveToTrack);
        }
        if (slot >= 0) {
            AddItem(page, -0.7f, 0.85f, -0.4f, 1.0f, 3, Tx(Text_3g_spec_btn), 0, 0, ItemBarButton,
                    &InterfaceColours.buttonAlt, GarageLeaveToTrack);
        } else {
            // Without a slot there is no driver to take out of the race, so this button simply
            // closes the garage.
            AddItem(page, -0.7f, 0.85f, -0.4f, 1.0f, 0, Tx(Text_3g_spec_btn), 0, 0, ItemBarButton,
                    &InterfaceColours.buttonAlt, GarageButton);
        }
        return;
    }
    if (slot >= 0) {
        AddBackButtonWide(page, 1, GarageLeaveToTrack, Tx(Text_3a_capitlok), &InterfaceColours.buttonRed);
    } else {
        AddBackButtonWide(page, 0, GarageButton, Tx(Text_3a_capitlok), &InterfaceColours.buttonRed);
    }
}

// --- Drawing ---

// One plan view of the garage car under the orthographic projection of
// OrthoViewSize: the view's rows (screen right, screen up, into the screen)
// and the eye in metres from the car.
struct GaragePlanView {
    int8_t rows[9];
    float eye[3];
};
// From the front, the car high in the left half; then from the side at mid
// height.
constexpr GaragePlanView GaragePlanViews[2] = {
    {{-1, 0, 0, 0, 0, 1, 0, -1, 0}, {-3.5f, 0.0f, -2.0f}},
    {{0, 1, 0, 0, 0, 1, -1, 0, 0}, {0.0f, 3.5f, 0.0f}},
};

void GarageDrawPlanView(CarObject *car, const GaragePlanView &plan)
{
    ViewRecord &view = *CurrentView;
    FixMatrix &m = ViewMatrix.matrix;
    for (int k = 0; k < 9; ++k) {
        // The rows hold just -1, 0 and 1, which become -65536, 0 and 65536, the fixed-point form
        // of the same numbers.
        m.m[k] = static_cast<int32_t>(plan.rows[k]) * 65536;
    }
    // Metres become fixed point and are added to the car's position: -3.5 gives -229376. The eye
    // therefore follows the car as it moves.
    view.eye = {car->position.x + static_cast<int32_t>(plan.eye[0] * 65536.0f),
                car->position.y + static_cast<int32_t>(plan.eye[1] * 65536.0f),
                car->position.z + static_cast<int32_t>(plan.eye[2] * 65536.0f)};
    // The translation: the eye to the view's origin.
    FixVector &t = ViewMatrix.position;
    const FixVector &e = view.eye;
    // Minus the rotation applied to the eye. The plan's small integers are used instead of the
    // scaled matrix, so the products stay in the eye's own units and need no shift.
    t.x = -(plan.rows[0] * e.x + plan.rows[1] * e.y + plan.rows[2] * e.z);
    t.y = -(plan.rows[3] * e.x + plan.rows[4] * e.y + plan.rows[5] * e.z);
    t.z = -(plan.rows[6] * e.x + plan.rows[7] * e.y + plan.rows[8] * e.z);
    SetViewWindowFromSettings(2.0f);
    car->Draw(3, nullptr, 0, 0);
}

// The suspension view: the two orthographic plan views (OrthoViewSize is
// set while "Susp" is on) with the global view record, and the car-state
// panels of both axles.
void GarageDrawSuspensionView()
{
    CarObject *car = GarageCar;
    // Without a render device, or in a dedicated mode, there is no 3D drawing, but the car is
    // still stepped so that the panels below get current values.
    if (RenderDevice.Device != nullptr && DedicatedMode == DedicatedNone) {
        GarageWorldHidden hidden;
        car->StepStandalone();
        // The plan views write to the shared view state, so the current view, the matrices and the
        // eye are kept here and put back after the loop. Anything else a plan view comes to change
        // must join this list.
        ViewRecord *savedView = CurrentView;
        const FixTransform savedMatrix = ViewMatrix;
        const FixVector savedEye = MainView.eye;
        float savedDevice[16];
        std::memcpy(savedDevice, ViewDeviceMatrix, sizeof(savedDevice));
        // GarageDrawPlanView writes through CurrentView, so it has to point at MainView before the
        // loop. That is also why the eye saved above is MainView's.
        CurrentView = &MainView;
        car->TintBodyMaterials();
        // The body draws through its model nodes' preview path, which the
        // view's sphere tests (made for the perspective) do not cull.
        const int savedNormal = CarNormalRendering;
        const int savedPreview = GaragePreview;
        CarNormalRendering = 0;
        GaragePreview = 1;
        for (const GaragePlanView &plan : GaragePlanViews) {
            GarageDrawPlanView(car, plan);
        }
        CarNormalRendering = savedNormal;
        GaragePreview = savedPreview;
        SetViewportRect(0, 0, 0, 0);
        MainView.eye = savedEye;
        CurrentView = savedView;
        ViewMatrix = savedMatrix;
        std::memcpy(ViewDeviceMatrix, savedDevice, sizeof(savedDevice));
        SetViewMatrix(ViewDeviceMatrix);
    } else {
        GarageWorldHidden hidden;
        car->StepStandalone();
    }
    car->BuildRenderParts();
    DrawCarStatePanel(*car, 1, -0.2f, -0.96f, 0.9f, 0.66f);
    DrawCarStatePanel(*car, 0, -0.2f, -0.28f, 0.9f, 0.66f);
}

void GarageDrawTurnTable(GarageScreenPage *page)
{
    CarObject *car = GarageCar;
    {
        // The inner block ends the hiding before the drawing starts: only the step runs without
        // the world.
        GarageWorldHidden hidden;
        car->StepStandalone();
    }
    if (RenderDevice.Device == nullptr) {
        return;
    }
    // From 65536 to a turn into radians: 16384 becomes about 1.571, a quarter turn.
    const float turn = static_cast<float>(page->heading) * (6.2831853f / 65536.0f);
    // The model nodes draw through their preview path while the car turns;
    // the view window set under the value gives the lens that shows them,
    // and the body's render objects and the wheels go with it.
    const int savedPreview = GaragePreview;
    GaragePreview = 1;
    DrawCarPreview(car, -1.0f, -1.0f, 1.0f, 1.0f, turn, 7.0f, 1.0f);
    GaragePreview = savedPreview;
}

// Filled by position, so the order must match the fields of SetupPageCallbacks.
const SetupPageCallbacks GarageEditCallbacks = {
    GarageSetupChanged,    GarageColoursChanged,    GarageColoursChangedRebuild, GarageStepTyreType,
    GarageStepDiffType,    GarageStepConfiguration, GarageSetPassenger,          GarageSetSetupFlag,
    GarageChooseSkin,      GarageMarkStartValuesChanged,
};

// --- Closing ---

void GarageFreeCar()
{
    delete GarageCar;
    // Cleared at once, since the rest of the code takes a non-null pointer for a loaded car.
    GarageCar = nullptr;
}

// Reached from RunGarageScreen once the page is inactive. The car goes first, because its set-up
// and colours may be records inside the page deleted at the end. The null result means that no
// page follows.
MenuPage *GarageClose(GarageScreenPage *page)
{
    GarageFreeCar();
    if (GarageScreenPtr == page) {
        GarageScreenPtr = nullptr;
    }
    // Both globals are used by the garage's special views and would otherwise outlast the page.
    OrthoViewSize = 0;
    ForceDisplayFlag = 0;
    // Matches the push in GarageScreen.
    PopDisplayMode();
    // A first run leaves the settings unsaved here.
    if (!page->firstRun) {
        SaveSettings();
    }
    if (CurrentWorld != nullptr) {
        CurrentWorld->ApplyLightScheme(0);
    }
    if (GameSessionPtr != nullptr) {
        InitCarSoundMixer();
    }
    delete page;
    return nullptr;
}

// --- Per frame ---

MenuPage *RunGarageScreen(MenuPage *base)
{
    // The numbered steps depend on their order: many of them return early, and the later ones rely
    // on it. From step 11 on, for instance, GarageCar is known to be non-null.
    GarageScreenPage *page = Garage(base);
    // 1. Skins waiting for conversion.
    if (page->skinsToConvert != 0) {
        // One call each frame, so the page keeps running during a long conversion. The result is
        // taken as the number still to do, and at 0 the skin choice opens.
        page->skinsToConvert = static_cast<uint32_t>(ConvertNextSkin(1));
        if (page->skinsToConvert == 0) {
            OpenFileChoicePage(page, [](MenuPage *parent, const char *name, int) {
                GarageScreenPage *garage = Garage(parent);
                // The handler was stored by GarageChooseSkin before the conversion began, and
                // decides whether the name makes new colours or replaces the skin.
                if (garage->skinChoice != nullptr) {
                    garage->skinChoice(garage, name);
                }
            }, page->ddsPattern, Tx(Text_3a_sel_skin), GarageSkinNameLimit, nullptr, 1, nullptr);
        }
        return page;
    }
    // 2. The pending leave once no guest is connecting.
    if (!GarageGuestConnecting() && page->pendingLeave != 0) {
        GarageLeaveToTrack(page, 0, page->pendingLeave);
    }
    // 3. Closed.
    if (!page->Active) {
        return GarageClose(page);
    }
    // 4.
    if (page->skipFirstFrame) {
        page->skipFirstFrame = 0;
        return page;
    }
    // 5.
    RunChildPage(page);
    // Running the child can also close this page, so Active is tested a second time.
    if (PageHasChild(page) || !page->Active) {
        return page;
    }
    // 6. Title.
    if (SelectedCarName[0] == 0 && GarageCar == nullptr) {
        ClosePage(page);
        return page;
    }
    // The suspension view puts its panels near the top of the screen, so the title is left out
    // there.
    if (SelectedCarName[0] != 0 && !page->suspensionView) {
        BeginRows(SelectedCarName, 6, 1);
    }
    // 7. Leaving or joined: only the inactive button.
    if (page->pendingLeave != 0 || page->joined) {
        const TextId id = page->pendingLeave == 2 ? Text_3g_join_btn
                                                  : (page->pendingLeave == 3 ? Text_3g_spec_btn : Text_3a_capitlok);
        AddItem(nullptr, -1.0f, 0.85f, -0.7f, 1.0f, 0, Tx(id), 0, 0, ItemBarButton, &InterfaceColours.buttonAlt,
                nullptr);
        // After joining, the page stays inert and closes by this route once the player has no
        // local slot any more.
        if (page->joined && GarageLocalSlotIndex() < 0) {
            ClosePage(page);
        }
        return page;
    }
    // 8. Another car chosen.
    if (!EqualsNoCase(page->loadedName, SelectedCarName)) {
        SetupIndex = 0;
        SetupName[0] = 0;
        GarageTakeRecordColours();
        const char *code = GetCarCodeByName(SelectedCarName);
        // The colour file is found by the code, so the code must be in place before
        // GarageLoadColourFileOrClear runs.
        CopyString(page->code, code != nullptr ? code : "", sizeof(page->code));
        GarageLoadColourFileOrClear(page);
        GarageLoadCar(page, SelectedCarName);
        // The load failed, so the car list opens for another choice.
        if (GarageCar == nullptr && page->Child == nullptr) {
            GarageButton(page, 0, 1);
            return page;
        }
    }
    // 9.
    if (!page->firstRun) {
        AddItem(page, 0.45f, -1.0f, 0.7f, -0.9f, 1, Tx(Text_3a_car_caps), 0, 0, ItemBarButton,
                &InterfaceColours.bigText, GarageButton);
        GarageAddLeaveButtons(page);
    }
    // 10.
    if (GarageCar == nullptr) {
        return page;
    }
    // 11. The coalesced rebuilds.
    if (page->skinFrames != 0 && --page->skinFrames == 0) {
        GarageReapplySkins(page);
    }
    if (page->partFrames != 0 && --page->partFrames == 0) {
        GarageCar->TintBodyMaterials();
        GarageRebuildRenderParts();
    }
    // 12.
    GarageAddLeftColumn(page);
    if (!page->suspensionView) {
        GarageAddColourList(page);
    }
    if (!page->firstRun) {
        DrawSetupInfoPanel(page, GarageEditCallbacks, &page->setup, &page->colours, GarageCar, page->lapFuel);
    }
    GarageAddSetupList(page);
    // 13.
    const int builtIn = GarageCar->setupCount;
    // The lists are already drawn; this keeps the index in range for whatever follows. With 3
    // built-in set-ups, 7 becomes 2 and -5 becomes -1.
    if (SetupIndex < -1) {
        SetupIndex = -1;
    }
    if (SetupIndex > builtIn - 1) {
        SetupIndex = builtIn - 1;
    }
    GarageCar->SetDefaultTexture();
    // 14.
    GarageTurn(page, GameClockStep);
    // 15.
    UpdatePlateTextures();
    // Set again each frame, so both the fuel switch and a change of the start fuel show at once.
    GarageCar->SetFuelPercent(page->fuelLoaded ? DefaultPitStrategy.fuelStart : 0);
    // 16.
    if (page->suspensionView) {
        GarageDrawSuspensionView();
    } else {
        GarageDrawTurnTable(page);
    }
    // 17. During a race, the countdown of an agreed end or restart.
    if (GameState == 2 && VoteAction != 0 && VoteCountdown > 0) {
        DrawVoteCaption();
    }
    return page;
}

void GarageOnKey(MenuPage *base, int code)
{
    GarageScreenPage *page = Garage(base);
    // Keys are dead while the player is leaving or has joined, and during a first run. Codes
    // outside 13 to 191 are refused before the switch.
    if (page->joined || page->pendingLeave != 0 || page->firstRun || code < 13 || code > 191) {
        return;
    }
    switch (code) {
    case 13:
    case 27:
    case 'Q':
    case 'X':
        // GarageButton 0 does nothing for a player with a local slot, so such a player has to
        // leave by way of the track.
        if (GarageLocalSlotIndex() >= 0) {
            GarageLeaveToTrack(page, 0, 1);
        } else {
            GarageButton(page, 0, 0);
        }
        break;
    case ' ':
        GarageDrop(page);
        break;
    case 'F':
        ForceDisplayFlag = ForceDisplayFlag ? 0 : 1;
        break;
    case 'O':
        if (GarageCar != nullptr) {
            WriteCarInfoFile(GarageCar);
            PrintMessage("Car info output to RAF folder", &MessageColours[ColourLightGrey]);
        }
        break;
    // Only these codes reach the common page keys; the rest are swallowed, so they do nothing in
    // the garage.
    case 'H':
    case 'T':
    case 111:
    case 191:
        DefaultPageKey(page, code);
        break;
    default:
        break;
    }
}

int GarageOnMouse(MenuPage *base, MouseEvent *event)
{
    GarageScreenPage *page = Garage(base);
    if (page->joined || page->pendingLeave != 0) {
        return 0;
    }
    return HandleItemInput(page, event);
}

void GarageSkinCreate(GarageScreenPage *page, const char *name)
{
    GarageCreateColoursFromSkin(page, name);
}

void GarageSkinSet(GarageScreenPage *page, const char *name)
{
    GarageSetSkinName(page, name);
}

// The garage may have closed, or another one opened, before the answer arrives; the comparison
// drops such an answer.
void GarageSkinAnswer(MenuPage *parent, const char *name, int)
{
    GarageScreenPage *page = Garage(parent);
    if (page != nullptr && page == GarageScreenPtr && page->skinChoice != nullptr) {
        page->skinChoice(page, name);
    }
}

}  // namespace

// --- Construction and loading ---

MenuPage *GarageScreen(MenuPage *parent, int firstRun)
{
    // Value-initialised first, so that the lists are constructed on zeroed
    // members and never wiped afterwards.
    GarageScreenPage *page = new GarageScreenPage();
    // From here on the page counts as the open garage. The rest fills it in order: view defaults,
    // code, file lists, records, and last the car, which is loaded from those records.
    GarageScreenPtr = page;
    StopCarSoundBuffer();
    ResetSoundListener();
    InitMenuPage(page, parent, RunGarageScreen, GarageOnKey, GarageOnMouse, "garage", 1);
    if (firstRun) {
        page->firstRun = 1;
    } else if (GameState == 1) {
        page->skipFirstFrame = 1;
    }
    page->heading = GarageStartHeading;
    page->pitch = GarageStartPitch;
    page->driverShown = 1;
    PushDisplayMode(GarageDisplayMode);
    const char *code = GetCarCodeByName(SelectedCarName);
    if (code != nullptr) {
        CopyString(page->code, code, sizeof(page->code));
        GarageFillFileLists(page);
        // With no car loaded yet, this and GarageLoadColourChoice just read the chosen files into
        // the page's records. GarageLoadCar then passes the records to the loader.
        GarageLoadSetupChoice(page);
        if (GetCurrentCarRecord() != nullptr) {
            GarageTakeRecordColours();
        }
        GarageLoadColourFileOrClear(page);
        GarageLoadColourChoice(page);
        GarageLoadCar(page, SelectedCarName);
    }
    SetCurrentScreen(page);
    // No car is selected or it did not load. The choice and both records are reset so that nothing
    // stale stays behind, and the car list opens over the garage.
    if (GarageCar == nullptr) {
        SetupIndex = 0;
        SetupName[0] = 0;
        page->setup = CarSetup{};
        page->colours = CarColours{};
        GarageButton(page, 0, 1);
    }
    return page;
}

MenuPage *GarageScreenFromSetup(MenuPage *parent)
{
    return GarageScreen(parent, 0);
}

void GarageLoadCar(GarageScreenPage *page, const char *carName)
{
    // -1 loads the car without its driver, as in GarageChoicePressed.
    const int32_t animation = page->driverShown ? static_cast<int32_t>(DriverAnimationSetting) : -1;
    char file[64];
    const char *code = GetCarCodeByName(carName);
    // For an unknown car the name itself stands in the logged path; the load further down is
    // attempted only with a code.
    std::snprintf(file, sizeof(file), "data\\veh\\%s.veh", code != nullptr ? code : carName);
    LogPrintf("Garage : %s", file);
    // The old car goes before the new one is tried, so after a failure GarageCar is null and does
    // not show the previous car.
    GarageFreeCar();
    // Left empty if the load fails. The file functions test for that and do nothing without a
    // code.
    page->code[0] = 0;
    page->lapFuel = 0.0f;
    CarObject *car = new CarObject;
    CarLoadArguments args;
    args.options = SwapSide ? 1u : 0u;
    args.animationIndex = animation;
    args.setupIndex = SetupIndex;
    // The loader gets both the index and the page's record, which the personal choice, index -1,
    // needs.
    args.setupIn = &page->setup;
    args.colourIndex = ColoursIndex;
    args.coloursIn = &page->colours;
    // The copy takes as many bytes as the target holds, so the source must be at least that long.
    // The same goes for the helmet data below.
    std::memcpy(args.plateText, PlayerName.tag, sizeof(args.plateText));
    // The driver wears the player's helmet.
    std::memcpy(args.playerInfo, PlayerDefaultSkin, sizeof(args.playerInfo));
    int loaded = 0;
    if (code != nullptr) {
        GarageWorldHidden hidden;
        loaded = LoadCarDataFile(car, code, args);
    }
    // Stored for failed loads too; see step 8 of RunGarageScreen, which compares it with the
    // selected name.
    CopyString(page->loadedName, carName, sizeof(page->loadedName));
    page->setupScroll = 0;
    page->colourScroll = 0;
    if (!loaded) {
        delete car;
        return;
    }
    GarageCar = car;
    CopyString(page->code, code, sizeof(page->code));
    GarageSetAtRest(car);
    // The index is taken back from the car, since the loader has the last word on which set-up is
    // in use.
    SetupIndex = car->setupIndex;
    if (car->setup != nullptr) {
        // This copy has to come before the pointer is turned to the page's record below. The other
        // way round, the record would be copied onto itself and the loaded values would be lost.
        page->setup = *car->setup;
    }
    if (car->colours != nullptr) {
        page->colours = *car->colours;
    }
    // The car points at the page's records when it uses personal files.
    if (car->setupIndex == -1) {
        car->setup = &page->setup;
    }
    if (car->colourIndex == -1) {
        car->colours = &page->colours;
    }
    GarageFillFileLists(page);
    // The fuel used per lap comes from the knowledge file for this car, loaded against the node
    // count of the current path. Without a world, a path or a matching file it stays 0.
    if (CurrentWorld != nullptr && CurrentWorld->currentPath != nullptr) {
        char knowledgeFile[96];
        MakeKnowledgeFileName(knowledgeFile, sizeof(knowledgeFile), page->code);
        AiKnowledge knowledge;
        if (knowledge.Load(knowledgeFile, CurrentWorld->currentPath->nodeCount)) {
            page->lapFuel = knowledge.fuelPerLap;
        }
        knowledge.Clear();
    }
    UpdateSetupInfo(car);
}

void GarageFillFileLists(GarageScreenPage *page)
{
    // Without a code there is no pattern to search for, so the lists stay as they are.
    if (page->code[0] == 0) {
        return;
    }
    char pattern[64];
    GarageFilePath(pattern, sizeof(pattern), GarageSetupFile, page->code, "*");
    page->setupFiles.Fill(pattern, (EditorOptions & GarageSetupsByName) ? FileListByName : FileListNewest,
                          FileListNameSize, nullptr, 0, nullptr, 0);
    GarageFilePath(pattern, sizeof(pattern), GarageColourFile, page->code, "*");
    page->colourFiles.Fill(pattern, (EditorOptions & GarageColoursByName) ? FileListByName : FileListNewest,
                           FileListNameSize, nullptr, 0, nullptr, 0);
    // The lists show the names without the "<code>_" prefix.
    for (FileList *list : {&page->setupFiles, &page->colourFiles}) {
        for (FileListEntry &entry : list->Entries) {
            const size_t length = std::strlen(entry.Name);
            if (length >= 4) {
                // Four characters go, a three-character code and the underscore. AB1_race has
                // length 8, so 5 bytes move: "race" and its terminator. Shorter names become
                // empty.
                std::memmove(entry.Name, entry.Name + 4, length - 3);
            } else {
                entry.Name[0] = 0;
            }
        }
    }
}

// Makes the set-up named by SetupIndex and SetupName the current one. The file is read into the
// page's record first, then the car is pointed at that record or at its own table entry. Without a
// car only the record is filled.
void GarageLoadSetupChoice(GarageScreenPage *page)
{
    LoadCarSetupFile(&page->setup, page->code);
    CarObject *car = GarageCar;
    if (car == nullptr) {
        return;
    }
    car->SetAnimationIndex(page->driverShown ? static_cast<int32_t>(DriverAnimationSetting) : -1);
    if (SetupIndex == -1) {
        car->setupIndex = -1;
        // The car shares the page's record from here on, so an edit reaches it without a copy; the
        // callbacks need only rebuild the model.
        car->setup = &page->setup;
    } else {
        const int count = car->setupCount;
        // The order handles an empty table: with count 0 the index becomes -1 here and 0 on the
        // next line, and the block below is then skipped.
        SetupIndex = SetupIndex >= count ? count - 1 : SetupIndex;
        SetupIndex = SetupIndex < 0 ? 0 : SetupIndex;
        if (count > 0 && car->setupTable != nullptr) {
            car->setupIndex = SetupIndex;
            car->setup = &car->setupTable[SetupIndex].setup;
            // The page gets a copy of the table entry, so the controls show its values while edits
            // cannot reach the table.
            page->setup = *car->setup;
        }
    }
    GarageReapplySkins(page);
    GarageRebuildCarModel();
}

// Works like GarageLoadSetupChoice, but ends by building the render parts instead of the model, as
// colours do not affect the mass.
void GarageLoadColourChoice(GarageScreenPage *page)
{
    LoadCarColourFile(&page->colours, page->code);
    CarObject *car = GarageCar;
    if (car == nullptr) {
        return;
    }
    if (ColoursIndex == -1) {
        car->colourIndex = -1;
        car->colours = &page->colours;
    } else {
        const int count = car->colourCount;
        ColoursIndex = ColoursIndex >= count ? count - 1 : ColoursIndex;
        ColoursIndex = ColoursIndex < 0 ? 0 : ColoursIndex;
        if (count > 0 && car->colourTable != nullptr) {
            car->colourIndex = ColoursIndex;
            car->colours = &car->colourTable[ColoursIndex];
            page->colours = *car->colours;
        }
    }
    GarageReapplySkins(page);
    GarageRebuildRenderParts();
}

// Writes only a changed personal set-up with a known code. SetupName gives the path, so callers
// run this before they change it. The flag is cleared only once the file is written.
void GarageSaveSetupIfChanged(GarageScreenPage *page)
{
    if (SetupIndex != -1 || !page->setupChanged || page->code[0] == 0) {
        return;
    }
    char path[96];
    GarageFilePath(path, sizeof(path), GarageSetupFile, page->code, SetupName);
    if (GarageWriteSetup(page->setup, path)) {
        PrintInfoBeep(Tx(Text_3a_savedset));
        page->setupChanged = 0;
    } else {
        PrintSaveFileError(path);
    }
}

// The same for the colours: it must run while ColoursName still names the file that the edits
// belong to.
void GarageSaveColoursIfChanged(GarageScreenPage *page)
{
    if (ColoursIndex != -1 || !page->coloursChanged || page->code[0] == 0) {
        return;
    }
    char path[96];
    GarageFilePath(path, sizeof(path), GarageColourFile, page->code, ColoursName);
    if (GarageWriteColours(page->colours, path)) {
        PrintInfoBeep(Tx(Text_3a_savedcol));
        page->coloursChanged = 0;
    } else {
        PrintSaveFileError(path);
    }
}

// --- Buttons ---

void GarageButton(MenuPage *base, intptr_t, intptr_t id)
{
    GarageScreenPage *page = Garage(base);
    // Ctrl+Shift turns the three turn buttons into fixed views: the car stops at heading 0, at
    // 8192 (45 degrees) or at 57344 (315 degrees).
    const bool preset = CtrlHeld && ShiftHeld;
    switch (id) {
    case 0:
        // A player with a local slot must leave through GarageLeaveToTrack, which tells the race
        // about it, so this button ignores them.
        if (GarageLocalSlotIndex() < 0) {
            GarageSaveSetupIfChanged(page);
            GarageSaveColoursIfChanged(page);
            ClosePage(page);
        }
        break;
    case 1:
        // The suspension view ends before the list opens; otherwise its orthographic size would
        // stay in force behind the list.
        page->suspensionView = 0;
        OrthoViewSize = 0;
        if (page->Child == nullptr) {
            OpenChildPage(page, CarsScreen(page));
        }
        break;
    case 2:
        page->turnState = 0;
        if (preset) {
            page->heading = 0;
        }
        break;
    case 3:
        page->turnState = preset ? 0 : 1;
        if (preset) {
            page->heading = 8192;
        }
        break;
    case 4:
        page->turnState = preset ? 0 : 2;
        if (preset) {
            page->heading = 57344;
        }
        break;
    case 6:
    case 7:
        // Id 6 sets the bit and 7 clears it. The order is applied when the lists are filled, hence
        // the refill.
        EditorOptions = id == 6 ? (EditorOptions | GarageSetupsByName) : (EditorOptions & ~GarageSetupsByName);
        GarageFillFileLists(page);
        break;
    case 8:
    case 9:
        EditorOptions = id == 8 ? (EditorOptions | GarageColoursByName) : (EditorOptions & ~GarageColoursByName);
        GarageFillFileLists(page);
        break;
    default:
        break;
    }
}

// Puts the car back at the origin and resets it, with the world hidden as at loading. The at-rest
// values are set again after the resets.
void GarageDrop(GarageScreenPage *)
{
    CarObject *car = GarageCar;
    if (car == nullptr) {
        return;
    }
    GarageWorldHidden hidden;
    car->ResetRaceState();
    car->SetPosition(FixVector{0, 0, 0});
    car->Reset(0.0f, 0, 1);
    GarageSetAtRest(car);
}

void GarageTurn(GarageScreenPage *page, int frameMs)
{
    if (WindowInactive) {
        return;
    }
    // 4 units a millisecond: a 16 ms frame turns the car by 64, and a full turn takes 16384 ms,
    // about 16 seconds. A negative frame time counts as 0.
    const uint32_t step = static_cast<uint32_t>(4 * (frameMs > 0 ? frameMs : 0));
    if (page->turnState == 1) {
        // The cast to 16 bits wraps the heading, so no range test is needed: 65500 plus 64 becomes
        // 28.
        page->heading = static_cast<uint16_t>(page->heading + step);
    } else if (page->turnState == 2) {
        page->heading = static_cast<uint16_t>(page->heading - step);
    }
}

// Actions are 1 return to the track, 2 join and 3 spectate. Edits are saved in every case, even
// when the action itself is then put off or refused.
void GarageLeaveToTrack(MenuPage *base, intptr_t, intptr_t action)
{
    GarageScreenPage *page = Garage(base);
    GarageSaveSetupIfChanged(page);
    GarageSaveColoursIfChanged(page);
    if (GarageGuestConnecting()) {
        // Nothing is sent while a guest connects. The action is kept, and RunGarageScreen calls
        // back with it when the guest is through.
        page->pendingLeave = static_cast<uint32_t>(action);
        return;
    }
    page->pendingLeave = 0;
    switch (action) {
    case 1: {
        int index = -1;
        PlayerSlot *slot = RaceObjectPtr != nullptr ? RaceObjectPtr->FirstLocalSlot(&index) : nullptr;
        // The countdown is asked only whether it yields a text at all; any text means that the
        // start is counting down and the player must wait.
        if (slot == nullptr || FormatCountdownText("") != nullptr) {
            return;
        }
        if (StartWaitFlag) {
            PrintInfoBeep(Tx(Text_3h_falsesta));
            return;
        }
        // The pit strategy goes out ahead of the player packet, and only if it was edited. The
        // flag is cleared once it is queued, so another press does not send it twice.
        if (page->startValuesChanged) {
            const PitStrategy &s = DefaultPitStrategy;
            const uint8_t packet[8] = {MP_PLAYER_PERCENTS, slot->info.playerId, 0, 0, s.fuelStart, s.fuelPit,
                                       s.tyreLimit, s.strategy};
            QueueGamePacket(packet, sizeof(packet));
            page->startValuesChanged = 0;
        }
        // Both refusals leave joined at 0, so the player can press the button again later. The
        // second one makes sure there is room for the car info before anything is sent.
        if (IsCarNearLayoutStart()) {
            PrintInfoBeep(Tx(Text_3a_autojblk));
        } else if (WouldOverflowOwnRing(CarInfoPacketSize)) {
            PrintInfoBeep(Tx(Text_3h_waitbuff));
        } else if (!page->joined) {
            // Raised before sending, so a second press cannot send the player again. The page
            // stays open without controls until GarageCloseIfJoined or the loss of the slot closes
            // it.
            page->joined = 1;
            SendPlayerPacket(slot, -1, SelectedCarName);
            SendPlayerFlagsIfChanged(slot, 0);
        }
        break;
    }
    case 2:
        // The page closes only if the join request was accepted; otherwise the player stays in the
        // garage. Spectating below works the same way.
        if (GameState == 2 && SelectedCarName[0] != 0 && TryJoinRace()) {
            ClosePage(page);
        }
        break;
    case 3:
        if (GarageLocalSlotIndex() >= 0 && RequestLocalSpectate()) {
            ClosePage(page);
        }
        break;
    default:
        break;
    }
}

// --- Choices and personal files ---

void GarageChooseBuiltInSetup(GarageScreenPage *page, int index)
{
    GarageSaveSetupIfChanged(page);
    SetupIndex = index;
    SetupName[0] = 0;
    page->setupChanged = 0;
    GarageLoadSetupChoice(page);
}

void GarageChoosePersonalSetup(GarageScreenPage *page, const char *name)
{
    // Refused before anything is saved or switched, so the current set-up stays as it was.
    if (std::strlen(name) > GarageNameLimit) {
        GarageWarning(Tx(Text_3a_namelong));
        return;
    }
    GarageSaveSetupIfChanged(page);
    SetupIndex = -1;
    CopyString(SetupName, name, sizeof(SetupName));
    page->setupChanged = 0;
    GarageLoadSetupChoice(page);
}

void GarageChooseBuiltInColours(GarageScreenPage *page, int index)
{
    GarageSaveColoursIfChanged(page);
    ColoursIndex = index;
    ColoursName[0] = 0;
    // The choice also goes into the car's record, from which GarageTakeRecordColours restores it
    // the next time this car is selected.
    if (PlayerCarRecord *record = GetCurrentCarRecord()) {
        record->coloursIndex = index;
        record->coloursName[0] = 0;
    }
    page->coloursChanged = 0;
    GarageLoadColourChoice(page);
}

void GarageChoosePersonalColours(GarageScreenPage *page, const char *name)
{
    if (std::strlen(name) > GarageNameLimit) {
        GarageWarning(Tx(Text_3a_namelong));
        return;
    }
    GarageSaveColoursIfChanged(page);
    SetColourChoiceByName(name);
    page->coloursChanged = 0;
    GarageLoadColourChoice(page);
}

namespace {

// The checks every new or renamed name passes: the code known, a name, not
// too long, no file of that name. 1 with the path of the name.
int GarageCheckNewName(GarageScreenPage *page, int kind, const char *name, char *path, size_t size)
{
    if (page->code[0] == 0) {
        return 0;
    }
    if (name == nullptr || name[0] == 0) {
        GarageWarning(Tx(kind == GarageSetupFile ? Text_3a_setnonam : Text_3a_colnonam));
        return 0;
    }
    if (std::strlen(name) > GarageNameLimit) {
        GarageWarning(Tx(Text_3a_namelong));
        return 0;
    }
    GarageFilePath(path, size, kind, page->code, name);
    if (FileExists(path)) {
        GarageWarning(ResultText(GarageNameUsedText));
        return 0;
    }
    return 1;
}

}  // namespace

// The name is checked first, then pending edits go to the old file, then the new file is written
// from the same record. The choice moves to the new name only after that write succeeded, so a
// failure leaves the old choice in place.
void GarageNewFile(GarageScreenPage *page, int kind, const char *name)
{
    char path[96];
    if (!GarageCheckNewName(page, kind, name, path, sizeof(path))) {
        return;
    }
    if (kind == GarageSetupFile) {
        GarageSaveSetupIfChanged(page);
        if (!GarageWriteSetup(page->setup, path)) {
            PrintSaveFileError(path);
            return;
        }
        SetupIndex = -1;
        CopyString(SetupName, name, sizeof(SetupName));
        page->setupScroll = 0;
        page->setupChanged = 0;
        const int oneConfiguration = GarageCar != nullptr && GarageCar->partNameCount <= 1;
        if (SetupPageIndex == 1 || (SetupPageIndex == 0 && oneConfiguration)) {
            SelectSetupPage(page, 0, 2);
        }
        // Reads back the file just written and points the car at the page's record, which matters
        // when the previous choice was a built-in one.
        GarageLoadSetupChoice(page);
    } else {
        GarageSaveColoursIfChanged(page);
        if (!GarageWriteColours(page->colours, path)) {
            PrintSaveFileError(path);
            return;
        }
        SetColourChoiceByName(name);
        page->colourScroll = 0;
        page->coloursChanged = 0;
        GarageLoadColourChoice(page);
    }
    // The new file appears in the list only after this refill.
    GarageFillFileLists(page);
}

// Only a personal choice has a file to rename. The new name must pass the same checks as that of a
// new file.
void GarageRenameFile(GarageScreenPage *page, int kind, const char *name)
{
    const bool personal = kind == GarageSetupFile ? SetupIndex == -1 : ColoursIndex == -1;
    if (!personal) {
        return;
    }
    char to[96];
    if (!GarageCheckNewName(page, kind, name, to, sizeof(to))) {
        return;
    }
    if (kind == GarageSetupFile) {
        // Pending edits are written under the old name first, so that they move along with the
        // file.
        GarageSaveSetupIfChanged(page);
    } else {
        GarageSaveColoursIfChanged(page);
    }
    char from[96];
    GarageFilePath(from, sizeof(from), kind, page->code, kind == GarageSetupFile ? SetupName : ColoursName);
    // Never over a file, also one made after the check above.
    const int error = PlatformRenameNoReplace(from, to);
    if (error == EEXIST) {
        GarageWarning(ResultText(GarageNameUsedText));
    } else if (error == 0) {
        // The current name follows only after the rename succeeded, so it keeps pointing at an
        // existing file.
        if (kind == GarageSetupFile) {
            CopyString(SetupName, name, sizeof(SetupName));
        } else {
            SetColourChoiceByName(name);
        }
    }
    GarageFillFileLists(page);
}

// Deletes the file of the current personal choice and falls back to built-in entry 0. If the file
// cannot be removed, the choice and the edits stay.
void GarageDeleteFile(GarageScreenPage *page, int kind)
{
    const bool personal = kind == GarageSetupFile ? SetupIndex == -1 : ColoursIndex == -1;
    if (!personal || page->code[0] == 0) {
        return;
    }
    char path[96];
    GarageFilePath(path, sizeof(path), kind, page->code, kind == GarageSetupFile ? SetupName : ColoursName);
    if (!PlatformRemoveFile(path)) {
        GarageWarning(Tx(kind == GarageSetupFile ? Text_3a_setnodel : Text_3a_colnodel));
        return;
    }
    if (kind == GarageSetupFile) {
        page->setupScroll = 0;
        // The changed flag is dropped along with the file; otherwise a later save could still see
        // edits that belong to it.
        page->setupChanged = 0;
        SetupIndex = 0;
        SetupName[0] = 0;
        GarageLoadSetupChoice(page);
    } else {
        page->colourScroll = 0;
        page->coloursChanged = 0;
        ColoursIndex = 0;
        ColoursName[0] = 0;
        // The record must forget the name too, or the next selection of this car would ask for the
        // deleted file.
        GarageClearRecordColours();
        GarageLoadColourChoice(page);
    }
    GarageFillFileLists(page);
}

// Clearing the flag and loading the choice again is the whole undo: the file on disk, or the car's
// table entry, replaces the edited record.
void GarageUndo(GarageScreenPage *page, int kind)
{
    if (kind == GarageSetupFile) {
        page->setupChanged = 0;
        GarageLoadSetupChoice(page);
    } else {
        page->coloursChanged = 0;
        GarageLoadColourChoice(page);
    }
}

// --- Skins ---

void GarageChooseSkin(MenuPage *base, intptr_t, intptr_t mode)
{
    GarageScreenPage *page = Garage(base);
    if (SelectedCarName[0] == 0 || page->code[0] == 0) {
        PrintInfoBeep(Tx(Text_3a_carninvl));
        return;
    }
    // Mode 0 changes the skin of the current colours and therefore needs a personal choice. Mode 1
    // makes a new file and is allowed over built-in colours too.
    if (mode == 0 && !GarageColoursEditable(page)) {
        return;
    }
    // Stored now and called when a skin is picked, which may be many frames later if skins have to
    // be converted first.
    page->skinChoice = mode == 1 ? GarageSkinCreate : GarageSkinSet;
    std::snprintf(page->ddsPattern, sizeof(page->ddsPattern), "data\\skins_dds\\%s_*.dds", page->code);
    std::snprintf(page->jpgPattern, sizeof(page->jpgPattern), "data\\skins\\%s_*.jpg", page->code);
    // Without local DDS skins the choice opens at once and gets the JPG pattern as well. Otherwise
    // waiting skins are converted first and only the DDS pattern is used.
    if (!LocalSkinsDds) {
        OpenFileChoicePage(page, GarageSkinAnswer, page->ddsPattern, Tx(Text_3a_sel_skin), GarageSkinNameLimit,
                           nullptr, 1, page->jpgPattern);
        return;
    }
    page->skinsToConvert = static_cast<uint32_t>(StartSkinConversion(1));
    // Nothing to convert, so the choice opens here. With a count above 0, RunGarageScreen works
    // through it and opens the choice itself.
    if (page->skinsToConvert == 0) {
        OpenFileChoicePage(page, GarageSkinAnswer, page->ddsPattern, Tx(Text_3a_sel_skin), GarageSkinNameLimit,
                           nullptr, 1, nullptr);
    }
}

void GarageCreateColoursFromSkin(GarageScreenPage *page, const char *name)
{
    // The picked name still has the four-character car prefix: AB1_blue gives the skin name blue.
    // With four characters or fewer no name would be left.
    if (name == nullptr || std::strlen(name) <= 4) {
        GarageWarning(Tx(Text_3a_colnonam));
        return;
    }
    const char *skin = name + 4;
    char path[96];
    if (!GarageCheckNewName(page, GarageColourFile, skin, path, sizeof(path))) {
        return;
    }
    GarageSaveColoursIfChanged(page);
    CopyString(page->colours.skin, skin, sizeof(page->colours.skin));
    // New colours begin as an even grey on body and rims, so the tint of the previous colours does
    // not carry over to the new skin.
    for (Colour &c : page->colours.body) {
        c.red = c.green = c.blue = 160;
    }
    for (Colour &c : page->colours.rim) {
        c.red = c.green = c.blue = 160;
    }
    if (!GarageWriteColours(page->colours, path)) {
        PrintSaveFileError(path);
        return;
    }
    SetColourChoiceByName(skin);
    page->colourScroll = 0;
    page->coloursChanged = 0;
    SelectSetupPage(page, 0, 1);
    GarageLoadColourChoice(page);
    GarageFillFileLists(page);
}

void GarageSetSkinName(GarageScreenPage *page, const char *name)
{
    if (GarageCar == nullptr || GarageCar->colours == nullptr || name == nullptr || std::strlen(name) <= 4) {
        return;
    }
    // Written through the car's pointer, which for a personal choice is the page's own record, so
    // the next save includes the skin.
    CopyString(GarageCar->colours->skin, name + 4, sizeof(GarageCar->colours->skin));
    page->coloursChanged = 1;
    // 1 asks for the new skin on the next frame that gets as far as the rebuilds. A rebuild
    // already counting down is left alone and will pick up the name.
    if (page->skinFrames == 0) {
        page->skinFrames = 1;
    }
}

// --- The set-up pages' edit callbacks ---

void GarageSetupChanged(MenuPage *base, intptr_t, intptr_t)
{
    GarageScreenPage *page = Garage(base);
    if (!GarageSetupEditable(page)) {
        return;
    }
    page->setupChanged = 1;
    GarageRebuildCarModel();
}

// Only starts the countdown: RunGarageScreen applies the skins after GarageRebuildFrames frames,
// together with any edits made meanwhile.
void GarageColoursChanged(MenuPage *base, intptr_t, intptr_t)
{
    GarageScreenPage *page = Garage(base);
    if (!GarageColoursEditable(page)) {
        return;
    }
    page->coloursChanged = 1;
    if (page->skinFrames == 0) {
        page->skinFrames = GarageRebuildFrames;
    }
}

// The same delay for colour changes that need the wheels and render parts built again and not just
// the skins.
void GarageColoursChangedRebuild(MenuPage *base, intptr_t, intptr_t)
{
    GarageScreenPage *page = Garage(base);
    if (!GarageColoursEditable(page)) {
        return;
    }
    page->coloursChanged = 1;
    if (page->partFrames == 0) {
        page->partFrames = GarageRebuildFrames;
    }
}

void GarageStepTyreType(MenuPage *base, intptr_t, intptr_t id)
{
    GarageScreenPage *page = Garage(base);
    if (!GarageSetupEditable(page) || GarageCar == nullptr) {
        return;
    }
    const bool up = (id & 1) != 0;
    // Ids 0 to 3 are the tyre type, axle id / 2 and upwards if odd: 3 steps the second axle up.
    // Higher ids step the maker.
    if (id < 4) {
        int lo = 0;
        int hi = 0;
        GarageCar->GetChoiceRange(&lo, &hi);
        uint8_t &type = page->setup.axles[id / 2].tyreType;
        // Calculated as an int, so that a step below 0 is seen as -1 and wraps to the top of the
        // range; in the byte itself it would become 255.
        int t = type + (up ? 1 : -1);
        if (t > hi) {
            t = lo;
        } else if (t < lo) {
            t = hi;
        }
        type = static_cast<uint8_t>(t);
    } else {
        // Adding 6 modulo 7 is a step down without going negative: maker 0 becomes 6, maker 3
        // becomes 2.
        const int maker = page->setup.tyreMaker + (up ? 1 : GarageTyreMakers - 1);
        page->setup.tyreMaker = static_cast<uint8_t>(maker % GarageTyreMakers);
    }
    page->setupChanged = 1;
    GarageRebuildCarModel();
}

void GarageStepDiffType(MenuPage *base, intptr_t, intptr_t id)
{
    GarageScreenPage *page = Garage(base);
    if (!GarageSetupEditable(page)) {
        return;
    }
    if (id < 4) {
        uint8_t &type = page->setup.axles[id / 2].diffType;
        // Four types in a ring: adding 3 steps down, so type 0 becomes 3. The ids pick axle and
        // direction as for the tyres; from 4 on the centre differential toggles between 0 and 1.
        type = static_cast<uint8_t>((type + ((id & 1) ? 1 : 3)) % 4);
    } else {
        page->setup.centreDiffType = page->setup.centreDiffType == 0 ? 1 : 0;
    }
    page->setupChanged = 1;
    GarageRebuildCarModel();
}

void GarageStepConfiguration(MenuPage *base, intptr_t, intptr_t id)
{
    GarageScreenPage *page = Garage(base);
    if (!GarageSetupEditable(page) || GarageCar == nullptr) {
        return;
    }
    // Counted as at least 1, so a car without part names keeps choice 0. With 3 choices, stepping
    // down from 0 gives 2 and up from 2 gives 0.
    const int count = GarageCar->partNameCount > 0 ? GarageCar->partNameCount : 1;
    int choice = page->setup.partChoice;
    if (id == 0) {
        choice = choice <= 0 ? count - 1 : choice - 1;
    } else {
        choice = choice + 1 >= count ? 0 : choice + 1;
    }
    page->setup.partChoice = static_cast<uint8_t>(choice);
    page->setupChanged = 1;
    GarageReapplySkins(page);
    GarageRebuildCarModel();
}

void GarageSetPassenger(MenuPage *base, intptr_t, intptr_t id)
{
    GarageScreenPage *page = Garage(base);
    if (!GarageSetupEditable(page)) {
        return;
    }
    // The id is seat * 4 + occupant, and each seat has two bits in the byte. Id 9 is seat 2 with
    // occupant 1: bits 4 and 5 are cleared, then 16 is added.
    const int seat = static_cast<int>(id / 4) % 4;
    const int occupant = static_cast<int>(id % 4);
    uint8_t passengers = page->setup.passengers;
    passengers = static_cast<uint8_t>((passengers & ~(3 << (2 * seat))) | ((occupant & 3) << (2 * seat)));
    page->setup.passengers = passengers;
    page->setupChanged = 1;
    if (GarageCar != nullptr) {
        // The clips belong to the previous occupants, so they are freed before the model is
        // rebuilt.
        GarageCar->FreeDriverClips();
    }
    GarageRebuildCarModel();
}

void GarageSetSetupFlag(MenuPage *base, intptr_t, intptr_t id)
{
    GarageScreenPage *page = Garage(base);
    if (!GarageSetupEditable(page) || id < 0 || id > 5) {
        return;
    }
    // Each pair of ids serves one flag, the odd one setting it: 4 clears bit value 4 and 5 sets
    // it. Ids outside 0 to 5 have no flag and were refused above.
    const uint8_t bit = static_cast<uint8_t>(1u << (id / 2));
    const uint8_t before = page->setup.flags;
    if (id & 1) {
        page->setup.flags = static_cast<uint8_t>(before | bit);
    } else {
        page->setup.flags = static_cast<uint8_t>(before & ~bit);
    }
    // Turning the first flag on makes the right side equal to the left straight away, which
    // changes the car, hence the rebuild.
    if (id == 1) {
        CopySetupLeftToRight(&page->setup);
        GarageRebuildCarModel();
    }
    if (page->setup.flags != before) {
        page->setupChanged = 1;
    }
}

// Only notes that the start values need sending; GarageLeaveToTrack sends them on the way back to
// the track.
void GarageMarkStartValuesChanged(MenuPage *base, intptr_t, intptr_t)
{
    Garage(base)->startValuesChanged = 1;
}

// --- What the rest of the program calls ---

void GarageOnCarChosen(MenuPage *parent, const char *carName, int)
{
    if (parent == nullptr || parent != GarageScreenPtr || carName == nullptr) {
        return;
    }
    GarageScreenPage *page = GarageScreenPtr;
    // Saved before the name changes, while the page's code and the two choice names still belong
    // to the old car. RunGarageScreen then notices the new name and does the loading.
    GarageSaveSetupIfChanged(page);
    GarageSaveColoursIfChanged(page);
    CopyString(SelectedCarName, carName, sizeof(SelectedCarName));
}

// Gives 0 without an open garage or a name. Otherwise it saves the current colours, switches to
// the named file and gives 1.
int GarageSelectColourFile(const char *name)
{
    GarageScreenPage *page = GarageScreenPtr;
    if (page == nullptr || name == nullptr) {
        return 0;
    }
    GarageSaveColoursIfChanged(page);
    SetColourChoiceByName(name);
    page->coloursChanged = 0;
    GarageLoadColourChoice(page);
    return 1;
}

// Sets the global choice and the car's record together so that they agree. A null name is stored
// as an empty one, and the record copies the global name after any shortening.
void SetColourChoiceByName(const char *name)
{
    ColoursIndex = -1;
    CopyString(ColoursName, name != nullptr ? name : "", sizeof(ColoursName));
    if (PlayerCarRecord *record = GetCurrentCarRecord()) {
        record->coloursIndex = -1;
        CopyString(record->coloursName, ColoursName, sizeof(record->coloursName));
    }
}

void GarageRefreshLists()
{
    if (GarageScreenPtr != nullptr) {
        GarageFillFileLists(GarageScreenPtr);
    }
}

// Does nothing unless GarageLeaveToTrack has sent the player off, so a garage that is still being
// used stays open.
void GarageCloseIfJoined()
{
    if (GarageScreenPtr != nullptr && GarageScreenPtr->joined) {
        ClosePage(GarageScreenPtr);
    }
}

void GarageReloadCarGraphics()
{
    if (GarageCar != nullptr) {
        GarageCar->RefreshDerived();
    }
}

int GarageCarUsesSkin(const char *textureName, int helmet)
{
    return GarageCar != nullptr && GarageCar->UsesSkinTexture(textureName, helmet) ? 1 : 0;
}

// Other screens reach the garage through these pointers, so this has to run before they try to
// open it.
void RegisterGarageScreen()
{
    SetupChildren.garage = GarageScreenFromSetup;
    FirstRunPages.garage = GarageScreen;
    SetupHooks.closeGarageIfJoined = GarageCloseIfJoined;
}
