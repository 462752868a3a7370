/*
 * Lays out a head-up panel of sliders, switches and file buttons, and applies each action to one
 * car's engine sound. A slider writes into EngineSoundEditorCopy, and OnEngineSoundSlider then
 * puts that whole copy into the car, so code that changes the car's parameters another way has to
 * refresh the copy afterwards. File buttons open a text prompt whose answer goes to a load or save
 * function; for waves the chosen slot waits in a global meanwhile. customEngineSound marks unsaved
 * edits: sliders and wave imports set it, while a successful save or load and an undo clear it.
 */
#include "screens/sound_editor_panel.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "audio/car_sound_mixer.h"
#include "audio/engine_file.h"
#include "core/car_table.h"
#include "core/colour.h"
#include "core/data_stream.h"
#include "core/player_file.h"
#include "core/text_utils.h"
#include "core/translation_table.h"
#include "race/game_state.h"
#include "race/session_views.h"
#include "scene/hud.h"
#include "ui/dialogs.h"
#include "ui/interface_colours.h"
#include "ui/interface_draw.h"
#include "ui/interface_items.h"
#include "ui/message_lines.h"
#include "ui/row_builders.h"
#include "vehicle/car_data_loader.h"
#include "vehicle/car_object.h"
#include "vehicle/engine_record.h"

EngineSoundParams EngineSoundEditorCopy = {};
int EngineSoundEditorSlot = 0;
uint32_t EngineSoundImportLimit = 0;
int EngineSoundImportLoop = 0;

namespace {

constexpr int SoundNameBytes = 32;
constexpr int SoundNameLength = 32;   // the entry's maximum, terminator included
// With a three-letter code: 3 + 1 for the underscore + 27 characters of pack name + the terminator
// = 32.
constexpr int SoundPackLength = 28;   // "<code>_<pack>" still fits the record's 32 bytes
// Added to a button's value to select its second action: solo instead of toggle, export instead of
// import. It must stay above the highest sound number in the slider table, 9, or the two ranges
// would overlap.
constexpr int SoundSoloOffset = 10;
constexpr const char *EngineFilePattern = "data\\engine\\*.eng";
constexpr const char *WaveFilePattern = "data\\engine\\*.wav";

// The rows' columns: labels, the slider with its minus and plus buttons, and
// the wave row's switches at the right.
const RowLayout SoundPanelRows = {0.37f, 0.62f, 0.62f, 0.83f, 0.84f, 0.98f, SoundPanelRow};

// The car the last frame's panel showed, as long as no session says
// otherwise; the editor's copy belongs to it.
CarObject *SoundCopyCar = nullptr;

// One line of the panel below the top row. Table order is screen order, from top to bottom.
struct SoundSliderRow {
    const char *format;   // null: half a row of gap
    // Index passed to EngineSoundParams::Word, which gives the float the slider edits.
    int word;
    float min, max;
    int wave;             // the wave row shown beside it, -1 none
    bool turbo;           // only for a turbo engine
};

// Words 16 and 21 are also named in OnEngineSoundSlider, which rounds them, so renumbering a word
// means changing both places. The two gaps flagged turbo disappear together with the turbo and
// dump valve rows, which leaves a single gap above the gear whine rows of a non-turbo engine.
const SoundSliderRow SoundSliderRows[] = {
    {"Exhaust pulse tone %.2f", 12, 1.0f, 3.0f, WaveExhaustPulse, false},
    {"Off power tone %.2f", 13, 0.1f, 1.0f, -1, false},
    {"Off power volume %.2f", 14, 0.1f, 1.0f, -1, false},
    {"Idle volume boost %.2f", 15, 0.0f, 1.0f, -1, false},
    {"Unevenness %.2f", 11, 0.0f, 0.05f, -1, false},
    {"Exhaust pipe tone %.0f", 8, 20.0f, 50.0f, -1, false},
    {"Tone variation %.2f", 9, 0.0f, 1.0f, -1, false},
    {"Header MIX %.2f", 34, 0.0f, 1.0f, -1, false},
    {"Collector MIX %.2f", 35, 0.0f, 1.0f, -1, false},
    {"Tail MIX %.2f", 36, 0.0f, 1.0f, -1, false},
    {"Silencers %.2f", 10, 0.15f, 0.5f, -1, false},
    {"Exhaust volume %.1f", 30, 0.5f, 6.0f, -1, false},
    {"Cockpit muffling %.2f", 31, 0.8f, 0.95f, -1, false},
    {nullptr, 0, 0.0f, 0.0f, -1, false},
    {"Turbo recorded @ %.0f rpm", 16, 50000.0f, 150000.0f, WaveTurbo, true},
    {"Turbo muffler %.2f", 18, 0.5f, 0.9f, -1, true},
    {"Turbo volume %.1f", 17, 0.1f, 2.0f, -1, true},
    {nullptr, 0, 0.0f, 0.0f, -1, true},
    {"Dump valve muffler %.2f", 20, 0.5f, 0.9f, WaveDumpValve, true},
    {"Dump valve volume %.1f", 19, 0.1f, 2.0f, -1, true},
    {nullptr, 0, 0.0f, 0.0f, -1, true},
    {"Gear whine recorded @ %.0f rpm", 21, 500.0f, 10000.0f, WaveGearWhine, false},
    {"Gear whine muffler %.2f", 23, 0.5f, 0.9f, -1, false},
    {"Gear whine volume %.1f", 22, 0.1f, 2.0f, -1, false},
    {nullptr, 0, 0.0f, 0.0f, -1, false},
    {"Air intake muffler %.2f", 25, 0.5f, 0.9f, WaveAirIntake, false},
    {"Air intake volume %.1f", 24, 0.1f, 2.0f, -1, false},
    {nullptr, 0, 0.0f, 0.0f, -1, false},
    {"Gear shift muffler %.2f", 27, 0.5f, 0.9f, WaveGearShift, false},
    {"Gear shift volume %.1f", 26, 0.1f, 2.0f, -1, false},
    {nullptr, 0, 0.0f, 0.0f, -1, false},
    {"Starter muffler %.2f", 29, 0.5f, 0.9f, WaveStarter, false},
    {"Starter volume %.1f", 28, 0.1f, 2.0f, -1, false},
    {nullptr, 0, 0.0f, 0.0f, -1, false},
    {"Wind volume %.1f", 32, 0.5f, 1.0f, 8, false},
    {nullptr, 0, 0.0f, 0.0f, -1, false},
    {"Skid volume %.1f", 33, 0.5f, 1.0f, 9, false},
};

// The import of each wave slot: prompt, limit in 16-bit values, loop flag.
struct SoundWaveImport {
    const char *prompt;
    uint32_t limit;
    int loop;
};
// Indexed by wave slot, so the order must match the slot numbers. A limit of 4096 values of 2
// bytes is the 8 KB of its prompt, and 32768 values are 64 KB.
const SoundWaveImport SoundWaveImports[EngineWaveCount] = {
    {"Exhaust pulse (max 8 KB)", 4096, 0},   {"Looping wave (max 64 KB)", 32768, 1},
    {"Looping wave (max 64 KB)", 32768, 1},  {"Looping wave (max 64 KB)", 32768, 1},
    {"Looping wave (max 64 KB)", 32768, 1},  {"Looping wave (max 64 KB)", 32768, 1},
    {"Gear shift (max 16 kb)", 8192, 0},     {"Starter motor (max 64 KB)", 32768, 0},
};

// Every action works on the session's viewed car; without a session (the
// panel drawn for a car of its own) on the car the panel showed last.
CarObject *EditedCar()
{
    // The result can be null, for instance when there is no session and no panel has been drawn
    // yet, so callers test it.
    return GameSessionPtr != nullptr ? GetViewCar() : SoundCopyCar;
}

// Needed after a load, save or undo: the next slider move writes the whole copy back, and a stale
// copy would bring the old values and the old name back with it.
void RefreshEditorCopy(CarObject *car)
{
    EngineSoundEditorCopy = car->engine.soundParams;
    SoundCopyCar = car;
}

// The sound's name as text (the field need not end in a zero).
void SoundNameOf(const char *field, char (&out)[SoundNameBytes + 1])
{
    // All 32 bytes are taken, then a 33rd is set to zero, so a name that fills the field
    // completely still ends properly.
    std::memcpy(out, field, SoundNameBytes);
    out[SoundNameBytes] = 0;
}

// Clears the whole field, then copies at most 31 characters, so the stored name ends in a zero and
// a longer one is cut. The name must not point into the field itself, because the field is cleared
// first.
void StoreSoundName(char *field, const char *name)
{
    std::memset(field, 0, SoundNameBytes);
    std::strncpy(field, name, SoundNameBytes - 1);
}

// The player's record of the car and the car's own sound name take the name.
void NameCarSound(CarObject *car, const char *name)
{
    PlayerCarRecord *record = GetCarRecordByCode(car->shortName);
    // Without a player record only the car itself takes the name.
    if (record != nullptr) {
        StoreSoundName(record->engineSound, name);
    }
    StoreSoundName(car->engine.soundParams.name, name);
}

void EngineFilePath(char *path, int size, const char *name)
{
    // The longest name passed here, 63 characters from LoadSoundPack, gives 12 + 63 + 4 = 79
    // characters, which fits the callers' 96-byte buffers.
    std::snprintf(path, static_cast<size_t>(size), "data\\engine\\%s.eng", name);
}

bool EngineFileExists(const char *name)
{
    char path[96];
    EngineFilePath(path, sizeof(path), name);
    DataStream stream;
    // A null result means that the header was accepted; only in that case is the stream closed
    // here.
    int version = 0;
    // Its header checked as the reader would, with no message.
    const bool found = stream.OpenCheckHeader(path, EngineFileId, &version, EngineFileVersion) == nullptr;
    if (found) {
        stream.Close();
    }
    return found;
}

// The default text of the name prompts: the sound's name, or "<code>_".
void SoundPromptName(const CarObject *car, char (&out)[SoundNameBytes + 1])
{
    SoundNameOf(car->engine.soundParams.name, out);
    if (out[0] == 0) {
        std::snprintf(out, sizeof(out), "%.3s_", car->shortName);
    }
}

void AddSoundPanelTopRow(CarObject *car, MenuPage *page, float y)
{
    // Static, so the text handed to the item still exists after this function returns; the next
    // call overwrites it.
    static char name[SoundNameBytes + 1];
    SoundNameOf(car->engine.soundParams.name, name);
    const float y1 = y + SoundPanelRow;
    const Colour *colour = &InterfaceColours.bigText;
    // The numbers given to these items (5, 2, 3, 6, 4) are the cases of EngineSoundEditorButton.
    // An empty name stands for the car's default sound and is shown as DEFAULT.
    AddItemLatin(page, 0.37f, y, 0.6f, y1, 5, name[0] != 0 ? name : "DEFAULT", 0, 0, ItemButton,
                 &InterfaceColours.textSelected, EngineSoundEditorButton);
    AddItem(page, 0.6f, y, 0.67f, y1, 5, "load", 0, 0, ItemButton, colour, EngineSoundEditorButton);
    // Nothing to save or undo until the sound was edited.
    const ItemCallback edited = car->customEngineSound != 0 ? EngineSoundEditorButton : nullptr;
    const Colour *editedColour = edited != nullptr ? colour : &InterfaceColours.textUnavailable;
    AddItem(page, 0.67f, y, 0.74f, y1, 2, "save", 0, 0, ItemButton, editedColour, edited);
    AddItem(page, 0.74f, y, 0.81f, y1, 3, "undo", 0, 0, ItemButton, editedColour, edited);
    AddItem(page, 0.81f, y, 0.88f, y1, 6, "PACK", 0, 0, ItemButton, colour, EngineSoundEditorButton);
    // This button closes the panel under either label; while the mixer reports clipping it doubles
    // as the warning.
    AddItem(page, 0.88f, y, 0.98f, y1, 4, CarSoundClipping != 0 ? "CLIPPING" : "X", 0, 0, ItemButton,
            CarSoundClipping != 0 ? &InterfaceColours.buttonRed : colour, EngineSoundEditorButton);
}

void AddSoundPanelSliders(CarObject *car, MenuPage *page, float y)
{
    const bool turbo = (car->engine.flags & EngineFlagTurbo) != 0;
    // The row builders take their columns from this global pointer, so the previous layout is put
    // back at the end. An early return added in between would leave this panel's columns in force
    // for other rows.
    const RowLayout *saved = CurrentRowLayout;
    CurrentRowLayout = &SoundPanelRows;
    for (const SoundSliderRow &row : SoundSliderRows) {
        if (row.turbo && !turbo) {
            continue;
        }
        if (row.format == nullptr) {
            y += 0.5f * SoundPanelRow;
            continue;
        }
        // The slider gets the address of the float in the editor's copy, not in the car; the
        // callback carries the change over.
        AddSliderRow(page, row.format, y, &EngineSoundEditorCopy.Word(row.word), row.min, row.max,
                     OnEngineSoundSlider);
        if (row.wave >= 0) {
            AddWaveSlotButtons(page, y, row.wave);
        }
        y += SoundPanelRow;
    }
    CurrentRowLayout = saved;
}

// Must skip the same rows and use the same heights as AddSoundPanelSliders, or the background will
// not match the rows. A turbo engine has 29 rows and 8 gaps: -0.70 + 1.45 + 0.20 = 0.95. Without
// turbo it is 24 rows and 6 gaps, which ends at 0.65.
float SoundPanelBottom(const CarObject *car)
{
    const bool turbo = (car->engine.flags & EngineFlagTurbo) != 0;
    float y = SoundPanelTop + SoundPanelRow;
    for (const SoundSliderRow &row : SoundSliderRows) {
        if (!row.turbo || turbo) {
            y += row.format != nullptr ? SoundPanelRow : 0.5f * SoundPanelRow;
        }
    }
    return y;
}

// Rounds to the nearest multiple of step, which must not be zero. With step 5000, 63200 / 5000 =
// 12.64 rounds to 13 and gives 65000.
float SnapTo(float value, float step)
{
    return std::round(value / step) * step;
}

}  // namespace

void SoundEditorPanel(CarObject *car, MenuPage *page)
{
    if (car == nullptr) {
        return;
    }
    // The copy is taken when the shown car changes, not on each frame, so switching the view to
    // another car loads that car's values into the sliders.
    if (car != SoundCopyCar) {
        RefreshEditorCopy(car);
    }
    static const Colour SoundPanelFace = {0, 0, 0, 0};
    DrawButtonFaceBlended(&SoundPanelFace, 0, SoundPanelLeft, SoundPanelTop - 0.01f, SoundPanelRight,
                          SoundPanelBottom(car) + 0.01f, 0, 0);
    AddSoundPanelTopRow(car, page, SoundPanelTop);
    AddSoundPanelSliders(car, page, SoundPanelTop + SoundPanelRow);
}

void AddWaveSlotButtons(MenuPage *page, float y, int n)
{
    const CarObject *car = EditedCar();
    const uint32_t mask = car != nullptr ? car->engine.waveMask : 0;
    // The shift binds tighter than the &, so this reads bit n of the mask. With no car the mask is
    // 0 and the sound shows as off.
    const bool on = (mask >> n & 1u) != 0;
    const float y1 = y + SoundPanelRow;
    AddItemLatin(page, 0.84f, y, 0.87f, y1, n + SoundSoloOffset, "\x95", 0, 0, ItemButton,
                 on ? &InterfaceColours.textSelected : &InterfaceColours.textUnselected, EngineSoundSwitch);
    AddItem(page, 0.87f, y, 0.92f, y1, n, on ? "on" : "off", 0, 0, ItemButton, &InterfaceColours.bigText,
            EngineSoundSwitch);
    // Sounds numbered from EngineWaveCount up have no slot in the engine's waves, so they get the
    // switches but no load and save buttons.
    if (n < EngineWaveCount) {
        AddItem(page, 0.92f, y, 0.95f, y1, n, "L", 0, 0, ItemButton, &InterfaceColours.bigText, PromptWaveImport);
        AddItem(page, 0.95f, y, 0.98f, y1, n + SoundSoloOffset, "S", 0, 0, ItemButton, &InterfaceColours.bigText,
                PromptWaveImport);
    }
}

void OnEngineSoundSlider(MenuPage *, intptr_t, intptr_t)
{
    CarObject *car = EditedCar();
    if (car == nullptr) {
        return;
    }
    // Rounding happens in the copy, so the slider itself shows the rounded value. Both words are
    // rounded whichever slider moved; one that is already a multiple stays as it is.
    EngineSoundEditorCopy.Word(16) = SnapTo(EngineSoundEditorCopy.Word(16), 5000.0f);
    EngineSoundEditorCopy.Word(21) = SnapTo(EngineSoundEditorCopy.Word(21), 500.0f);
    car->engine.soundParams = EngineSoundEditorCopy;
    car->customEngineSound = 1;
}

void EngineSoundSwitch(MenuPage *, intptr_t, intptr_t value)
{
    CarObject *car = EditedCar();
    // Accepts 0 to 19, which also keeps the shifts below within the mask's 32 bits.
    if (car == nullptr || value < 0 || value >= SoundSoloOffset * 2) {
        return;
    }
    uint32_t &mask = car->engine.waveMask;
    if (value < SoundSoloOffset) {
        mask ^= 1u << value;
        return;
    }
    const uint32_t alone = 1u << (value - SoundSoloOffset);
    // Value 13 gives alone = 1 << 3 = 8: the first press sets the mask to 8, the second turns all
    // bits on. Sounds switched off before the solo are therefore on afterwards. The mask is no
    // sound parameter, so switching does not mark the sound as edited.
    mask = mask == alone ? 0xFFFFFFFFu : alone;
}

void EngineSoundEditorButton(MenuPage *page, intptr_t, intptr_t value)
{
    CarObject *car = EditedCar();
    if (car == nullptr) {
        return;
    }
    char name[SoundNameBytes + 1];
    // Prepared before the switch because both the save and the load prompt start from it.
    SoundPromptName(car, name);
    switch (value) {
    case 2:
        OpenTextInput(page, SaveEditedEngineSound, "Enter name of engine to SAVE", SoundNameLength, 0, name, 0,
                      TextInputSave, EngineFilePattern);
        break;
    case 3:
        ResetEditedEngineSound(page);
        break;
    case 4:
        // Closing only hides the panel; edits stay in the car, along with their unsaved mark.
        HudSpecialPanel = 0;
        break;
    case 5:
        OpenTextInput(page, LoadEditedEngineSound, "Enter name of engine to LOAD", SoundNameLength, 0, name, 0,
                      TextInputLoad, EngineFilePattern);
        break;
    case 6:
        // The prompt starts empty, and LoadSoundPack takes an empty name as a request for the
        // default sounds.
        OpenTextInput(page, LoadSoundPack, "Enter name of PACK to LOAD", SoundPackLength, 0, nullptr, 0,
                      TextInputPlain, nullptr);
        break;
    default:
        break;
    }
}

void PromptWaveImport(MenuPage *page, intptr_t, intptr_t value)
{
    if (value >= 0 && value < EngineWaveCount) {
        // Slot, limit and loop flag are stored before the prompt opens, because LoadEngineWaveFile
        // reads them when the name is entered.
        EngineSoundEditorSlot = static_cast<int>(value);
        EngineSoundImportLimit = SoundWaveImports[value].limit;
        EngineSoundImportLoop = SoundWaveImports[value].loop;
        OpenTextInput(page, LoadEngineWaveFile, SoundWaveImports[value].prompt, SoundNameLength, 0, nullptr, 0,
                      TextInputLoad, WaveFilePattern);
    } else if (value >= SoundSoloOffset && value < SoundSoloOffset + EngineWaveCount) {
        EngineSoundEditorSlot = static_cast<int>(value - SoundSoloOffset);
        OpenTextInput(page, SaveEngineWaveFile, "Enter name of wave to save", SoundNameLength, 0, nullptr, 0,
                      TextInputSave, WaveFilePattern);
    }
}

void SaveEditedEngineSound(MenuPage *page, const char *name, intptr_t)
{
    CarObject *car = EditedCar();
    if (car == nullptr || name == nullptr || name[0] == 0) {
        return;
    }
    // The record shares the car's waves for the write. Writing drops a
    // non-turbo engine's turbo and dump-valve waves, so the car takes the
    // slots back as the write left them.
    EngineRecord record{};
    // Assigns just the EngineFigures part of the record; the sound parameters and waves are added
    // separately below.
    static_cast<EngineFigures &>(record) = FiguresOfEngine(car->engine);
    record.soundParams = car->engine.soundParams;
    std::memcpy(record.waves, car->engine.waves, sizeof(record.waves));
    char path[96];
    EngineFilePath(path, sizeof(path), name);
    const int written = WriteEngineFile(record, path, page);
    // Copied back before the result is tested, so that a failed write cannot leave the car holding
    // slots that the write has already dropped.
    std::memcpy(car->engine.waves, record.waves, sizeof(record.waves));
    if (!written) {
        return;
    }
    // The name goes in before the refresh, so the editor's copy has it too and the next slider
    // move does not restore the old one.
    NameCarSound(car, name);
    RefreshEditorCopy(car);
    car->customEngineSound = 0;
}

void LoadEditedEngineSound(MenuPage *page, const char *name, intptr_t)
{
    CarObject *car = EditedCar();
    if (car == nullptr || name == nullptr || name[0] == 0) {
        return;
    }
    car->engine.soundParams.SetDefaults();
    char path[96];
    EngineFilePath(path, sizeof(path), name);
    EngineRecord mechanical{};
    // The sound parameters and waves are read straight into the car, while the engine figures land
    // in a temporary record that is then discarded, so loading a sound does not change how the car
    // drives.
    const int read = ReadEngineFile(mechanical, path, page, car->engine.soundParams, car->engine.waves);
    mechanical.FreeWaves(true);
    if (read) {
        char defaultName[SoundNameBytes];
        std::snprintf(defaultName, sizeof(defaultName), "%.3s_DEFAULT", car->shortName);
        // The car's own default file is recorded as an empty name, ignoring case, so the top row
        // shows DEFAULT for it.
        NameCarSound(car, EqualsNoCase(name, defaultName) ? "" : name);
        car->customEngineSound = 0;
    } else {
        // The defaults and what was read stay; the edited state is kept.
        PrintLoadFileError(path);
    }
    // Done after a failed read as well, since the defaults have already replaced the car's
    // parameters by then.
    RefreshEditorCopy(car);
    // The waves may have been replaced, so the playing state starts afresh; undo and wave import
    // do the same.
    car->soundState.Init();
}

void ResetEditedEngineSound(MenuPage *)
{
    CarObject *car = EditedCar();
    if (car == nullptr) {
        return;
    }
    car->engine.soundParams.SetDefaults();
    // LoadSoundPack depends on this call after it has changed the player's record of the viewed
    // car.
    LoadCarEngineSound(car);
    RefreshEditorCopy(car);
    car->customEngineSound = 0;
    car->soundState.Init();
}

void LoadSoundPack(MenuPage *page, const char *pack, intptr_t)
{
    // No name, an empty name and "DEFAULT" in any case all select the default sounds.
    const bool defaults = pack == nullptr || pack[0] == 0 || EqualsNoCase(pack, "DEFAULT");
    CarObject *viewed = EditedCar();
    int count = 0;
    int found = -1;
    for (int i = 0; i < CarModelCount; ++i) {
        const char *code = CarTable[i].code;
        char name[64];
        if (defaults) {
            std::snprintf(name, sizeof(name), "%s_DEFAULT", code);
        } else {
            std::snprintf(name, sizeof(name), "%s_%s", code, pack);
        }
        // A pack need not cover all cars: those without a file keep the sound they have.
        if (!EngineFileExists(name)) {
            continue;
        }
        PlayerCarRecord *record = GetCarRecordByCode(code);
        if (record != nullptr) {
            StoreSoundName(record->engineSound, defaults ? "" : name);
        }
        ++count;
        found = i;
        // Comes after the record has its new name, because the reload has to find that name.
        // Unsaved edits to this car's sound are lost here.
        if (viewed != nullptr && EqualsNoCase(viewed->shortName, code)) {
            ResetEditedEngineSound(page);
        }
    }
    char line[96];
    // found holds the last match, so it is used only when count is 1 and that match is the sole
    // one.
    if (count > 1) {
        std::snprintf(line, sizeof(line), "New engine sound for %d cars", count);
        PrintMessage(line, &MessageColours[ColourLightGrey]);
    } else if (count == 1) {
        std::snprintf(line, sizeof(line), "New engine sound for %s only", CarTable[found].code);
        PrintMessage(line, &MessageColours[ColourLightGrey]);
    } else {
        ShowTextBoxLatinTail(page, "No files in pack", pack != nullptr ? pack : "");
    }
}

void LoadEngineWaveFile(MenuPage *page, const char *name, intptr_t)
{
    CarObject *car = EditedCar();
    // The slot comes from a global set when the prompt was opened, so its range is checked again
    // before it indexes the waves.
    if (car == nullptr || name == nullptr || name[0] == 0 || EngineSoundEditorSlot < 0 ||
        EngineSoundEditorSlot >= EngineWaveCount) {
        return;
    }
    char path[96];
    std::snprintf(path, sizeof(path), "data\\engine\\%s.wav", name);
    if (!car->engine.waves[EngineSoundEditorSlot].LoadWav(page, path, EngineSoundImportLimit,
                                                         EngineSoundImportLoop)) {
        return;
    }
    // Reached only after a successful import. The sound parameters are unchanged, so the editor's
    // copy needs no refresh.
    car->customEngineSound = 1;
    car->soundState.Init();
}

void SaveEngineWaveFile(MenuPage *page, const char *name, intptr_t)
{
    const CarObject *car = EditedCar();
    if (car == nullptr || name == nullptr || name[0] == 0 || EngineSoundEditorSlot < 0 ||
        EngineSoundEditorSlot >= EngineWaveCount) {
        return;
    }
    char path[96];
    std::snprintf(path, sizeof(path), "data\\engine\\%s.wav", name);
    car->engine.waves[EngineSoundEditorSlot].SaveWav(page, path);
}

const char *ToggleEngineSoundPanel()
{
    // EditedCar is not used here: outside a session it would fall back to the last shown car,
    // whereas this command must refuse.
    CarObject *car = GameSessionPtr != nullptr ? GetViewCar() : nullptr;
    if (car == nullptr) {
        return Tx(Text_3k_engsndvw);
    }
    if (HudSpecialPanel == 2) {
        HudSpecialPanel = 0;
    } else {
        // SoundEditorPanel copies only when the car changes, so parameters altered while the panel
        // was closed are picked up here.
        RefreshEditorCopy(car);
        HudSpecialPanel = 2;
    }
    return nullptr;
}
