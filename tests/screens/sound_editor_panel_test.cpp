// The engine sound editor panel without a window, over generated cars with
// their default engine sounds: the panel laid out for a frame, its items read
// as data and used through their callbacks, its dialogs answered, and the
// car's sound, the player's records and the files checked.
#include "screens/sound_editor_panel.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "audio/car_engine_sound.h"
#include "audio/car_sound_mixer.h"
#include "audio/engine_file.h"
#include "audio/sound_links.h"
#include "audio/sound_output.h"
#include "audio/wave_file.h"
#include "core/car_table.h"
#include "core/player_file.h"
#include "core/shell_globals.h"
#include "race/game_session.h"
#include "race/game_state.h"
#include "scene/hud.h"
#include "tests/item_text.h"
#include "tests/tools/generated_cars_fixture.h"
#include "tools/default_engines.h"
#include "ui/dialogs.h"
#include "ui/interface_colours.h"
#include "ui/interface_items.h"
#include "ui/message_lines.h"
#include "ui/text_entry.h"
#include "ui/ui_services.h"
#include "vehicle/car_data_loader.h"
#include "vehicle/car_race_services.h"
#include "vehicle/engine_record.h"
#include "tests/test_files.h"

namespace {

namespace fs = std::filesystem;

// The links set in MixBlock are lambdas that capture nothing, so slotCar can reach the fixture's
// car only through this global. MixBlock sets it and TearDown clears it, before the car itself is
// destroyed with the fixture.
CarObject *MixedCar = nullptr;

// A test calls Load for a real car, Frame to lay the panel out, then finds an item and runs its
// callback as a click or drag would. Much of the state behind that is global, so SetUp and
// TearDown have to reset or restore each piece for the next test.
class SoundEditorPanelTest : public GeneratedCarsFixture {
protected:
    // This hides the base class's static function of the same name, so it has to call it itself.
    // The engine files are written once for the suite, and only when the base setup left no error,
    // so its first error is kept.
    static void SetUpTestSuite()
    {
        GeneratedCarsFixture::SetUpTestSuite();
        if (writeError == nullptr) {
            writeError = WriteDefaultEngineFiles(".");
        }
    }
    void SetUp() override
    {
        GeneratedCarsFixture::SetUp();
        // Copied before RegisterCarEngineSound runs, so that TearDown puts back the services as
        // they were without the engine sound. The UI link below is likewise copied before its
        // dialog function is replaced.
        savedServices = CarServices;
        RegisterCarEngineSound();
        savedUi = UiLink;
        UiLink.openTextInputDialog = OpenTextInputDialog;
        GraphicsEnabled = 1;
        LoadInterfaceColours();
        // The records are global and the tests write engine names into them; a name left by an
        // earlier test would change what "undo" and the record checks see.
        std::memset(PlayerCarRecords, 0, sizeof(PlayerCarRecords));
        owner = MenuPage{};
        owner.Active = 1;
        GameSessionPtr = &session;
        HudSpecialPanel = 0;
        CarSoundClipping = 0;
        MessageLineCount = 0;
        SoundTextLink text{};
        text.showTextBoxLatinTail = ShowTextBoxLatinTail;
        SetSoundTextLink(text);
    }
    void TearDown() override
    {
        // A dialog still open, perhaps because an assertion ended the test early, is answered
        // first, while the session, the links and the services its answer may use are still in
        // place.
        if (owner.Child != nullptr) {
            MessageBoxAnswerPressed(owner.Child, 0, 1);
        }
        GameSessionPtr = nullptr;
        session.viewedCar = nullptr;
        CarSoundLinks = {};
        SetSoundTextLink({});
        MixedCar = nullptr;
        HudSpecialPanel = 0;
        CarSoundClipping = 0;
        std::memset(PlayerCarRecords, 0, sizeof(PlayerCarRecords));
        UiLink = savedUi;
        CarServices = savedServices;
    }
    // The first generated car with (or without) a turbo, loaded with its
    // default engine sound and viewed.
    int Load(bool turbo)
    {
        for (int model = 0; model < CarModelCount; ++model) {
            // Each model gets a new car, so nothing from a rejected one carries over. The session
            // keeps only a raw pointer to the match; the fixture owns it.
            car = std::make_unique<CarObject>();
            CarLoadArguments args;
            // The flag test gives a bool that is compared with the wish: with turbo false, a car
            // without the flag gives false == false and matches. A car that fails to load is
            // passed over like one of the wrong kind.
            if (LoadCarDataFile(car.get(), CarTable[model].code, args) == 1 &&
                ((car->engine.flags & EngineFlagTurbo) != 0) == turbo) {
                session.viewedCar = car.get();
                return model;
            }
        }
        // No car matched: callers assert a result of at least 0 before they touch the car.
        car.reset();
        return -1;
    }
    // The finders read the global item list as the last layout left it, so a test lays the panel
    // out again after a change and before it looks for an item.
    void Frame()
    {
        BeginInterfaceFrame();
        SoundEditorPanel(car.get(), &owner);
    }
    // Finds items by the address they edit, not by their text. All matches are returned so that
    // Slide can insist on exactly one slider for a word.
    static std::vector<const InterfaceItem *> ItemsOn(const void *value, int kind)
    {
        std::vector<const InterfaceItem *> found;
        for (int i = 0; i < InterfaceItemCount; ++i) {
            if (InterfaceItems[i].Kind == kind && InterfaceItems[i].Param.p == value) {
                found.push_back(&InterfaceItems[i]);
            }
        }
        return found;
    }
    // A slider dragged to the value: stored, then its change callback.
    void Slide(int word, float value)
    {
        Frame();
        const auto sliders = ItemsOn(&EngineSoundEditorCopy.Word(word), ItemFloatSlider);
        // A failed ASSERT leaves only this helper and not the test that called it, so the checks
        // after a Slide still run.
        ASSERT_EQ(sliders.size(), 1u) << word;
        // The slider edits the panel's copy, not the car. The value reaches the car, snapped where
        // the word calls for it, only through the callback on the next line.
        EngineSoundEditorCopy.Word(word) = value;
        sliders[0]->Callback(&owner, 0, 0);
    }
    // Many rows share texts such as "on" or "L", so a button is identified by its callback and its
    // number together. Gives the first match, or null when the panel did not list one.
    static const InterfaceItem *ItemOf(ItemCallback callback, intptr_t value)
    {
        for (int i = 0; i < InterfaceItemCount; ++i) {
            if (InterfaceItems[i].Callback == callback && InterfaceItems[i].Param.i == value) {
                return &InterfaceItems[i];
            }
        }
        return nullptr;
    }
    void Click(const char *text)
    {
        Frame();
        const InterfaceItem *item = item_text::Find(text);
        ASSERT_NE(item, nullptr) << text;
        // An item may be listed without a callback, which is how the panel shows a disabled
        // button; clicking one fails here instead of calling a null pointer.
        ASSERT_NE(item->Callback, nullptr) << text;
        item->Callback(&owner, 1, item->Param.i);
    }
    void Answer(const char *text)
    {
        ASSERT_NE(owner.Child, nullptr);
        // Replaces the text in the open dialog as if it had been typed, keeping the length limit
        // and mode the dialog set, and then confirms it. Prompts and suggested names must
        // therefore be checked before this call.
        BeginTextEntry(EntryMaxLength, text, 0, EntryMode);
        TextInputAnswerPressed(owner.Child, 0, 1);
    }
    std::string LastMessage() const
    {
        return MessageLineCount > 0 ? MessageLines[MessageLineCount - 1].Text : "";
    }
    PlayerCarRecord *Record() const
    {
        return GetCarRecordByCode(car->shortName);
    }
    // One mixer block of the car from the same starting state every time.
    std::vector<int16_t> MixBlock()
    {
        // Whatever feeds the mix is set again on each call, since the tests compare whole blocks
        // sample by sample: anything carried over from the last block would look like a change in
        // the sound.
        MixedCar = car.get();
        CarSoundLinks = {};
        CarSoundLinks.slotCount = [] { return 1; };
        CarSoundLinks.slotCar = [](int) { return MixedCar; };
        CarSoundLinks.pathNode = [](const CarObject *) { return static_cast<const PathNode *>(nullptr); };
        Listener = {{{65536, 0, 0, 0, 65536, 0, 0, 0, 65536}}, car->position, {0.0f, 0.0f, 0.0f}, car.get(), 1, 0};
        car->active = 1;
        car->dynamic = 1;
        car->singleStep = 0;
        // The idle start comes first; throttle, firing index and crank angle are then fixed on top
        // of it, so their values do not depend on what it sets.
        car->engine.StartAtIdle();
        car->engine.throttle = 1.0f;
        car->engine.firingIndex = 0;
        car->engine.crankAngle = 0.0f;
        car->soundState.Init();
        // A fixed random value, so that two blocks cannot differ by chance.
        FrameRandom = 77;
        CarSoundGain = 1.0f;
        InitCarSoundMixer();
        SoundListenerValid = 1;
        // Two 16-bit samples for each mixed frame.
        std::vector<int16_t> block(CarSoundMixFrames * 2);
        MixCarSounds(block.data());
        return block;
    }

    std::unique_ptr<CarObject> car;
    GameSession session;
    MenuPage owner{};
    CarObjectServices savedServices{};
    UiServices savedUi{};
};

TEST_F(SoundEditorPanelTest, SlidersSnapTheRecordingSpeedsAndTheNextBlockHearsTheChange)
{
    ASSERT_GE(Load(true), 0) << "no turbo car";
    HudSpecialPanel = 2;
    EXPECT_EQ(car->customEngineSound, 0);
    // The reference block. The repeat on the next line matters for the last check of the test: if
    // equal starts gave different blocks, a difference there would prove nothing.
    const std::vector<int16_t> before = MixBlock();
    EXPECT_EQ(MixBlock(), before);   // the block is the same from the same start

    // 7300 reaches the car as 7500, and 123000 further down as 125000, while 45 for word 8 is
    // stored as it is. The first change also marks the sound as edited.
    Slide(21, 7300.0f);
    EXPECT_EQ(car->engine.soundParams.Word(21), 7500.0f);
    EXPECT_EQ(car->customEngineSound, 1);
    Slide(16, 123000.0f);
    EXPECT_EQ(car->engine.soundParams.Word(16), 125000.0f);
    EXPECT_EQ(MixBlock(), before);   // neither speed plays at idle without those waves
    Slide(8, 45.0f);
    EXPECT_EQ(car->engine.soundParams.Word(8), 45.0f);
    EXPECT_NE(MixBlock(), before);
}

TEST_F(SoundEditorPanelTest, SwitchesToggleAndSoloTheSounds)
{
    ASSERT_GE(Load(true), 0);
    ASSERT_EQ(car->engine.waveMask, 0xFFFFFFFFu);
    // Numbers below 10 toggle one sound, and 10 more than a sound's number solos it: 13 is sound 3
    // alone, 1 << 3. The steps build on each other, so their order counts: the second 11 finds its
    // sound already alone and brings all back, while 13 after 19 moves the solo, giving 0x8 and
    // not 0x208.
    const struct {
        intptr_t value;
        uint32_t mask;
    } steps[] = {
        {11, 1u << 1},          // the turbo alone
        {11, 0xFFFFFFFFu},      // and every sound again
        {3, 0xFFFFFFF7u},       // the gear whine off
        {3, 0xFFFFFFFFu},
        {19, 1u << 9},          // the skid alone
        {13, 1u << 3},          // another sound alone
    };
    for (const auto &step : steps) {
        Frame();
        const InterfaceItem *item = ItemOf(EngineSoundSwitch, step.value);
        ASSERT_NE(item, nullptr) << step.value;
        item->Callback(&owner, 1, item->Param.i);
        EXPECT_EQ(car->engine.waveMask, step.mask) << step.value;
    }
    // The solo bullet of a sound in use shows selected, its switch "on".
    Frame();
    // The last step left only bit 3 set, so the switch of sound 3 must read "on" and that of sound
    // 4 "off".
    const InterfaceItem *solo = ItemOf(EngineSoundSwitch, 13);
    ASSERT_NE(solo, nullptr);
    EXPECT_STREQ(static_cast<const char *>(solo->Text.p), "\x95");
    EXPECT_EQ(solo->Colour, &InterfaceColours.textSelected);
    EXPECT_STREQ(static_cast<const char *>(ItemOf(EngineSoundSwitch, 3)->Text.p), "on");
    EXPECT_STREQ(static_cast<const char *>(ItemOf(EngineSoundSwitch, 4)->Text.p), "off");
}

TEST_F(SoundEditorPanelTest, TopRowFollowsTheEditedFlagTheClippingAndTheEngine)
{
    ASSERT_GE(Load(false), 0) << "no car without a turbo";
    Frame();
    EXPECT_NE(item_text::Find("DEFAULT"), nullptr);
    ASSERT_NE(item_text::Find("save"), nullptr);
    // With an unedited sound both buttons are still listed but have no callback. The Slide further
    // down marks the sound as edited, which gives them one.
    EXPECT_EQ(item_text::Find("save")->Callback, nullptr);
    EXPECT_EQ(item_text::Find("undo")->Callback, nullptr);
    EXPECT_NE(item_text::Find("X"), nullptr);
    EXPECT_EQ(item_text::Find("CLIPPING"), nullptr);
    // Items are found by their unformatted text, so the search string must match the panel's
    // format string exactly, including the "%.0f".
    EXPECT_EQ(item_text::Find("Turbo recorded @ %.0f rpm"), nullptr);
    EXPECT_EQ(item_text::Find("Dump valve muffler %.2f"), nullptr);
    EXPECT_NE(item_text::Find("Gear whine recorded @ %.0f rpm"), nullptr);
    EXPECT_NE(item_text::Find("Skid volume %.1f"), nullptr);

    Slide(9, 0.5f);
    CarSoundClipping = 1;
    Frame();
    EXPECT_NE(item_text::Find("save")->Callback, nullptr);
    EXPECT_NE(item_text::Find("undo")->Callback, nullptr);
    ASSERT_NE(item_text::Find("CLIPPING"), nullptr);
    // SetUp left this at 0, so it is raised first; otherwise the check after the click would pass
    // even if the click did nothing.
    HudSpecialPanel = 2;
    Click("CLIPPING");
    EXPECT_EQ(HudSpecialPanel, 0u);

    // The turbo and dump-valve rows for a turbo engine, each with its waves'
    // import and export buttons.
    ASSERT_GE(Load(true), 0);
    Frame();
    const InterfaceItem *turbo = item_text::Find("Turbo recorded @ %.0f rpm");
    ASSERT_NE(turbo, nullptr);
    EXPECT_NE(item_text::Find("Dump valve volume %.1f"), nullptr);
    const InterfaceItem *load = ItemOf(PromptWaveImport, WaveTurbo);
    ASSERT_NE(load, nullptr);
    // The same height shows that the button sits in the turbo's row.
    EXPECT_NEAR(load->y0, turbo->y0, 1e-6f);
    EXPECT_STREQ(static_cast<const char *>(load->Text.p), "L");
    // The export button carries the wave's number plus 10, the import button the plain number.
    EXPECT_NE(ItemOf(PromptWaveImport, WaveDumpValve + 10), nullptr);
    // Wind and skid have switches only.
    EXPECT_NE(ItemOf(EngineSoundSwitch, 8), nullptr);
    EXPECT_EQ(ItemOf(PromptWaveImport, 8), nullptr);
}

TEST_F(SoundEditorPanelTest, SaveLoadAndUndo)
{
    ASSERT_GE(Load(false), 0);
    // A copy, used to build file names through the rest of the test.
    const std::string code = car->shortName;
    // A non-turbo engine drops its turbo wave when saved: the car must not
    // keep the freed samples.
    EngineWave &turbo = car->engine.waves[WaveTurbo];
    turbo.Free(true);
    turbo.kind = 3;
    turbo.sampleCount = 4;
    // The wave owns this buffer from here on. The save releases it, which is why the test does not
    // free it and later expects a null pointer.
    turbo.samples = static_cast<float *>(std::calloc(4, sizeof(float)));
    // The edit is needed for more than its value: without it "save" has no callback and the Click
    // below would fail.
    Slide(8, 41.0f);
    Click("save");
    ASSERT_NE(owner.Child, nullptr);
    EXPECT_STREQ(TextInputTitle(), "Enter name of engine to SAVE");
    // Before the engine has a saved name the dialog suggests the car's code and an underscore.
    // Once saved as "Mine", that name is suggested, as the load dialog shows later.
    EXPECT_EQ(std::string(EntryText), code + "_");
    Answer("Mine");
    EXPECT_TRUE(fs::exists("data/engine/Mine.eng"));
    EXPECT_STREQ(Record()->engineSound, "Mine");
    EXPECT_STREQ(car->engine.soundParams.name, "Mine");
    EXPECT_EQ(car->customEngineSound, 0);
    EXPECT_EQ(turbo.samples, nullptr);
    const EngineSoundParams saved = car->engine.soundParams;
    // The samples are copied out because the load further down replaces the wave, and the pointer
    // held now could not be relied on afterwards.
    std::vector<float> pulse(car->engine.waves[WaveExhaustPulse].samples,
                             car->engine.waves[WaveExhaustPulse].samples +
                                 car->engine.waves[WaveExhaustPulse].sampleCount);
    ASSERT_FALSE(pulse.empty());

    // Edited, then loaded back by name: the saved sound, its voices restarted.
    Slide(8, 22.0f);
    // One sample is changed as well as a parameter, so the load has to bring back the waves and
    // not just the numbers.
    car->engine.waves[WaveExhaustPulse].samples[0] += 100.0f;
    // Any value but 0 would do: the clock reads 0 afterwards only if the load restarted the car's
    // voices. The later steps set it to 5 again for the same reason.
    car->soundState.pulseClock = 5.0f;
    Click("load");
    EXPECT_STREQ(TextInputTitle(), "Enter name of engine to LOAD");
    EXPECT_STREQ(EntryText, "Mine");
    Answer("Mine");
    EXPECT_EQ(std::memcmp(&car->engine.soundParams, &saved, sizeof(saved)), 0);
    const EngineWave &read = car->engine.waves[WaveExhaustPulse];
    EXPECT_EQ(std::vector<float>(read.samples, read.samples + read.sampleCount), pulse);
    EXPECT_EQ(car->customEngineSound, 0);
    EXPECT_EQ(car->soundState.pulseClock, 0.0f);
    // The panel's copy must follow the load too, or the next slider change would start from the
    // old values.
    EXPECT_EQ(EngineSoundEditorCopy.Word(8), 41.0f);

    // The car's default file by its name, in any letter case: no name.
    std::string defaultName = code + "_dEfAuLt";
    car->soundState.pulseClock = 5.0f;
    LoadEditedEngineSound(&owner, defaultName.c_str(), 0);
    EXPECT_STREQ(car->engine.soundParams.name, "");
    EXPECT_STREQ(Record()->engineSound, "");
    EXPECT_EQ(car->soundState.pulseClock, 0.0f);

    // A file that cannot be read: an error line, the edited flag kept.
    Slide(8, 30.0f);
    LoadEditedEngineSound(&owner, "Missing", 0);
    EXPECT_EQ(car->customEngineSound, 1);

    // "undo" goes back to the sound the player's record names.
    std::strcpy(Record()->engineSound, "Mine");
    // The record was given "Mine" again because the default load had replaced it. Undo must bring
    // back 41, the value saved under that name, and not the 30 or 33 set since.
    Slide(8, 33.0f);
    car->soundState.pulseClock = 5.0f;
    Click("undo");
    EXPECT_EQ(car->engine.soundParams.Word(8), 41.0f);
    EXPECT_STREQ(car->engine.soundParams.name, "Mine");
    EXPECT_EQ(car->customEngineSound, 0);
    EXPECT_EQ(car->soundState.pulseClock, 0.0f);
}

TEST_F(SoundEditorPanelTest, PacksApplyToEveryCarThatHasTheirFile)
{
    ASSERT_GE(Load(false), 0);
    const std::string viewed = car->shortName;
    // A pack file is an engine file named "<code>_<pack>".
    auto copyDefault = [](int model, const char *pack) {
        // Copying the default gives a readable engine file whose name alone makes it part of the
        // pack. Overwriting lets the test run again where the files already exist.
        const std::string code = CarTable[model].code;
        fs::copy_file("data/engine/" + code + "_default.eng", "data/engine/" + code + "_" + pack + ".eng",
                      fs::copy_options::overwrite_existing);
    };
    // Takes the first car in the table that is not the viewed one: 0, or 1 when the viewed car is
    // 0.
    int other = 0;
    while (CarTable[other].code == viewed) {
        ++other;
    }
    copyDefault(other, "Solo");
    LoadSoundPack(&owner, "Solo", 0);
    // A pack that fits one car is reported with that car's code; one that fits several, as below,
    // with their number.
    EXPECT_EQ(LastMessage(), std::string("New engine sound for ") + CarTable[other].code + " only");
    EXPECT_EQ(std::string(GetCarRecordByCode(CarTable[other].code)->engineSound),
              std::string(CarTable[other].code) + "_Solo");

    int models[3] = {0, 1, 2};
    for (int model : models) {
        copyDefault(model, "Trio");
    }
    const int viewedModel = [&] {
        for (int m = 0; m < CarModelCount; ++m) {
            if (viewed == CarTable[m].code) {
                return m;
            }
        }
        return -1;
    }();
    copyDefault(viewedModel, "Trio");
    // The viewed car always gets a file of its own. If it is model 1 it is already among 0 to 2
    // and the pack has 3 cars; if it is model 7 it makes a fourth.
    const int expected = viewedModel <= 2 ? 3 : 4;
    // Marks the sound as edited, so that the cleared flag checked below is the work of the pack
    // load.
    Slide(8, 33.0f);
    LoadSoundPack(&owner, "Trio", 0);
    EXPECT_EQ(LastMessage(), "New engine sound for " + std::to_string(expected) + " cars");
    // The viewed car took its pack sound at once.
    EXPECT_EQ(std::string(car->engine.soundParams.name), viewed + "_Trio");
    EXPECT_EQ(car->customEngineSound, 0);

    LoadSoundPack(&owner, "Nothing", 0);
    ASSERT_NE(owner.Child, nullptr);
    EXPECT_STREQ(MessageBoxText(), "No files in pack");
    MessageBoxAnswerPressed(owner.Child, 0, 0);

    for (const char *defaults : {"", "default"}) {
        LoadSoundPack(&owner, defaults, 0);
        // The 20 is written out while the loop below runs to CarModelCount, so a change in the
        // number of cars has to be made here too.
        EXPECT_EQ(LastMessage(), "New engine sound for 20 cars");
        for (int m = 0; m < CarModelCount; ++m) {
            EXPECT_STREQ(GetCarRecordByCode(CarTable[m].code)->engineSound, "") << m;
        }
        EXPECT_STREQ(car->engine.soundParams.name, "");
    }
}

TEST_F(SoundEditorPanelTest, WavesImportWithinTheirLimitsAndExportAsMono)
{
    ASSERT_GE(Load(true), 0);
    auto writeWave = [](const char *name, int count) {
        std::vector<int16_t> values(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            // A ramp that repeats every 100 samples, from -2500 up to 2450. Sample 1 is -2450, the
            // value looked for after both the import and the export.
            values[static_cast<size_t>(i)] = static_cast<int16_t>((i % 100) * 50 - 2500);
        }
        ASSERT_EQ(WriteWavFile(nullptr, (std::string("data/engine/") + name + ".wav").c_str(),
                               static_cast<uint32_t>(count), 1, values.data()),
                  1);
    };
    // 70000 samples exceed the looping limit of 32768, which is 64 KB at two bytes each. The 4000
    // of "pulse" take 8000 bytes and fit within 8 KB.
    writeWave("long", 70000);
    writeWave("pulse", 4000);

    EngineWave &whine = car->engine.waves[WaveGearWhine];
    // The pointer is kept as well as the count: a refused import must leave the very same buffer
    // in place, not an equal copy.
    const float *oldWhine = whine.samples;
    const uint32_t oldWhineCount = whine.sampleCount;
    Frame();
    ItemOf(PromptWaveImport, WaveGearWhine)->Callback(&owner, 1, WaveGearWhine);
    ASSERT_NE(owner.Child, nullptr);
    EXPECT_STREQ(TextInputTitle(), "Looping wave (max 64 KB)");
    EXPECT_EQ(EngineSoundImportLimit, 32768u);
    EXPECT_EQ(EngineSoundImportLoop, 1);
    Answer("long");
    ASSERT_NE(owner.Child, nullptr);
    EXPECT_NE(std::string(MessageBoxText()).find("Wave is too long :"), std::string::npos);
    MessageBoxAnswerPressed(owner.Child, 0, 0);
    EXPECT_EQ(whine.samples, oldWhine);
    EXPECT_EQ(whine.sampleCount, oldWhineCount);
    EXPECT_EQ(car->customEngineSound, 0);

    Frame();
    ItemOf(PromptWaveImport, WaveExhaustPulse)->Callback(&owner, 1, WaveExhaustPulse);
    EXPECT_STREQ(TextInputTitle(), "Exhaust pulse (max 8 KB)");
    car->soundState.pulseClock = 5.0f;
    Answer("pulse");
    EXPECT_EQ(car->engine.waves[WaveExhaustPulse].sampleCount, 4000u);
    // Samples are held as floats on the 16-bit scale, not reduced to the range -1 to 1.
    EXPECT_EQ(car->engine.waves[WaveExhaustPulse].samples[1], -2450.0f);
    EXPECT_EQ(car->customEngineSound, 1);
    EXPECT_EQ(car->soundState.pulseClock, 0.0f);

    Frame();
    ItemOf(PromptWaveImport, WaveExhaustPulse + 10)->Callback(&owner, 1, WaveExhaustPulse + 10);
    EXPECT_STREQ(TextInputTitle(), "Enter name of wave to save");
    Answer("out");
    std::vector<uint8_t> bytes = ReadFileBytes("data/engine/out.wav");
    ASSERT_EQ(bytes.size(), static_cast<size_t>(WavHeaderBytes + 4000 * 2));
    // WAV header fields are little-endian, low byte first: the channel count at byte 22 and the
    // sample rate at byte 24.
    EXPECT_EQ(bytes[22] | bytes[23] << 8, 1);                                   // one channel
    EXPECT_EQ(bytes[24] | bytes[25] << 8 | bytes[26] << 16 | bytes[27] << 24, 44100);
    // The two bytes join into the positive number 63086; only the cast to 16 bits turns it back
    // into -2450.
    EXPECT_EQ(static_cast<int16_t>(bytes[WavHeaderBytes + 2] | bytes[WavHeaderBytes + 3] << 8), -2450);
}

TEST_F(SoundEditorPanelTest, TheCommandTogglesThePanelOnlyWithAViewedCar)
{
    ASSERT_GE(Load(false), 0);
    // Null means the command was carried out; a refusal returns the text to show.
    EXPECT_EQ(ToggleEngineSoundPanel(), nullptr);
    EXPECT_EQ(HudSpecialPanel, 2u);
    EXPECT_EQ(ToggleEngineSoundPanel(), nullptr);
    EXPECT_EQ(HudSpecialPanel, 0u);

    session.viewedCar = nullptr;
    EXPECT_STREQ(ToggleEngineSoundPanel(), "Engine sound editor needs a viewed car");
    // The session is taken away too, since the command must check for it before it asks for its
    // viewed car. Both refusals have to leave the panel closed.
    GameSessionPtr = nullptr;
    EXPECT_STREQ(ToggleEngineSoundPanel(), "Engine sound editor needs a viewed car");
    EXPECT_EQ(HudSpecialPanel, 0u);
}

}  // namespace
