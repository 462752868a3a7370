/*
 * Follows a car's skin name from the search for its file, through the decision to download and the
 * request itself, to the names and colours written into the body object. The network and race
 * services are tables of callbacks, filled here with lambdas that answer from one global record
 * and note requests in it. A test sets that record, the settings and the skin name, calls a car
 * method, then reads the result, the record or the body.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/data_stream.h"
#include "core/settings.h"
#include "core/shell_globals.h"
#include "render/object_file.h"
#include "vehicle/car_network_services.h"
#include "vehicle/car_object.h"
#include "vehicle/car_race_services.h"
#include "vehicle/car_skin.h"

namespace {

// The session and network as the skin code sees them, with every request
// recorded.
struct FakeSkinNet {
    // The defaults describe a session in which a missing skin may be fetched and the queue accepts
    // it, so a test changes just the answers it is about.
    uint32_t permission = 1;
    uint32_t masterWord = 0;
    int dedicated = 0;
    int ownSlot = 1;
    int replay = 0;
    int adding = 0;
    int queueAccepts = 1;
    int cacheTakes = 0;
    std::vector<std::string> queued, names, messages;
};

FakeSkinNet skinNet;

void InstallFakes()
{
    skinNet = FakeSkinNet();
    CarNetwork = {};
    // The comma expression counts the call and then yields 0, so this cache has nothing to give.
    CarNetwork.takeCachedSkin = [](const char *, const char *) { return ++skinNet.cacheTakes, 0; };
    CarNetwork.queueSkinDownload = [](const char *code, const char *skin, int size, int second) {
        // Size and second are joined without a separator: "XRT/away/10" means size 1 and second 0.
        skinNet.queued.push_back(std::string(code) + "/" + skin + "/" + std::to_string(size) + std::to_string(second));
        return skinNet.queueAccepts;
    };
    CarNetwork.addSessionSkinName = [](const char *code, const char *skin) {
        skinNet.names.push_back(std::string(code) + "_" + skin);
    };
    CarNetwork.skinDownloadPermission = [] { return skinNet.permission; };
    CarNetwork.masterHostWord = [] { return skinNet.masterWord; };
    CarNetwork.isDedicatedHost = [] { return skinNet.dedicated; };
    CarNetwork.hasSlotOfConnection = [] { return skinNet.ownSlot; };
    CarNetwork.multiplayerReplayPlaying = [] { return skinNet.replay; };
    CarNetwork.sessionAddingCar = [] { return skinNet.adding; };
    RaceServices = {};
    RaceServices.printMessage = [](const char *text, int) { skinNet.messages.emplace_back(text); };
}

// Paths are relative to the working directory. Writing a file anew also renews its modification
// time, which the download age test reads back from disk.
void TouchFile(const char *path)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << "skin";
}

// A cell holds four colour bytes and then the name. The name must be shorter than the space after
// byte 4, so that the cleared bytes end it. The marks 11, 22, 33 and 44 show later which colour
// bytes were overwritten.
void SetName(GridCell &cell, const char *name)
{
    std::memset(cell.bytes, 0, sizeof(cell.bytes));
    std::memcpy(cell.bytes + 4, name, std::strlen(name));
    cell.bytes[0] = 11;
    cell.bytes[1] = 22;
    cell.bytes[2] = 33;
    cell.bytes[3] = 44;
}

// A body object with three colour records, two textures (one the car's skin)
// and three materials (two on the plate textures).
void MakeBody(Object3D *body)
{
    InitObject3D(body);
    body->surfaces.width = 1;
    body->surfaces.height = 3;
    body->surfaces.cells = new GridCell[3];
    SetName(body->surfaces.cells[0], "BODYC1");
    SetName(body->surfaces.cells[1], "TRIMF1");
    SetName(body->surfaces.cells[2], "GLASe2");
    body->textureCount = 4;
    body->textures = new ObjectTexture[4]();
    body->textures[0].flags = TextureCarSpecific;
    std::strcpy(body->textures[0].name, "XRT_old");
    std::strcpy(body->textures[1].name, "tyre");
    std::strcpy(body->textures[2].name, "s_plate");
    std::strcpy(body->textures[3].name, "S_PLATE_ATEST");
    body->materialCount = 3;
    body->materials = new ObjectMaterial[3]();
    // Material 0 takes texture 1 (tyre), and materials 1 and 2 take the two plate textures. The
    // repeat 7 and offset 5 match no plate value, so an untouched material can be told from a
    // changed one.
    for (uint32_t i = 0; i < 3; i++) {
        body->materials[i].texture = static_cast<uint8_t>(i + 1);
        body->materials[i].uRepeat = body->materials[i].vRepeat = 7;
        body->materials[i].uOffset = body->materials[i].vOffset = 5;
    }
}

// Member initialisers read the saved globals when the fixture is built, before SetUp changes them,
// and TearDown puts them back.
struct CarSkinTest : ::testing::Test {
    CarObject car;
    Object3D body;
    int savedAutoGet = AutoGetSkins;
    int savedLocalDds = LocalSkinsDds;
    uint32_t savedStart = StartFileTimeMinutes;
    int savedDedicated = DedicatedMode;

    void SetUp() override
    {
        InstallFakes();
        AutoGetSkins = 1;
        LocalSkinsDds = 0;
        DedicatedMode = DedicatedNone;
        // Both times lie close to the largest 32-bit value, so a downloaded file counts as too old
        // unless a test lowers one of them.
        StartFileTimeMinutes = 0xFFFFFFF0u;
        car.skinTime = 0xFFFFFFF0u;
        std::memcpy(car.shortName, "XRT", 4);
        car.colourCount = 2;
        car.colourTable = new CarColours[2]();
        std::strcpy(car.colourTable[0].skin, "default");
        std::strcpy(car.colourTable[1].skin, "away");
        for (int i = 0; i < 4; i++) {
            SetColourBytes(&car.colourTable[1].body[i], 10 * (i + 1), 50 + i, 7 + i);
            car.colourTable[1].body[i].flags = static_cast<uint8_t>(90 + i);
        }
        // The car uses the second configuration, which keeps its skin "away" distinct from the
        // fallback "default". SetUp makes no file for "away", so it serves as the missing skin.
        car.colours = &car.colourTable[1];
        car.isRemote = 0;
        MakeBody(&body);
        car.bodyObject = &body;
        TouchFile("data/skins/XRT_local.jpg");
        TouchFile("data/skins_dds/XRT_packed.dds");
        TouchFile("data/skins_x/XRT_fresh.dds");
        TouchFile("data/skins_y/XRT_high.dds");
    }
    void TearDown() override
    {
        // The fixture owns the body, so the car lets go of it before its arrays are freed.
        car.bodyObject = nullptr;
        FreeObject3D(&body);
        CarNetwork = {};
        RaceServices = {};
        AutoGetSkins = savedAutoGet;
        LocalSkinsDds = savedLocalDds;
        StartFileTimeMinutes = savedStart;
        DedicatedMode = savedDedicated;
    }
    void UseSkin(const char *skin)
    {
        std::memset(car.colours->skin, 0, sizeof(car.colours->skin));
        std::strcpy(car.colours->skin, skin);
    }
};

// The fifth character picks the share and the sixth, a digit counted from 1, picks the colour.
// BODYd2 takes colours[1]: 100 * 3 / 5 = 60, 50 * 3 / 5 = 30 and 7 * 3 / 5 = 4. Names that pick
// nothing must leave the marks from SetName in place.
TEST(TintMaterials, LettersAndDigitsPickTheirShareOfAColour)
{
    Colour colours[4] = {};
    SetColourBytes(&colours[1], 100, 50, 7);
    colours[1].flags = 9;
    SetColourBytes(&colours[2], 80, 33, 11);
    struct Row {
        const char *name;
        uint8_t expected[4];
    } rows[] = {
        {"BODYC2", {100, 50, 7, 9}},   // all four bytes
        {"BODYM2", {100, 50, 7, 9}},
        {"BODYd2", {60, 30, 4, 44}},   // 3/5, integer division; fourth byte kept
        {"BODYE3", {32, 13, 4, 44}},   // 2/5
        {"BODYF2", {11, 22, 33, 44}},  // another letter: left alone
        {"BODYC5", {11, 22, 33, 44}},  // no colour 5 among the body's four
        {"BODYC0", {11, 22, 33, 44}},
        {"BOD", {11, 22, 33, 44}},     // too short a name
    };
    constexpr int Count = sizeof(rows) / sizeof(rows[0]);
    CellGrid grid;
    grid.width = 1;
    grid.height = Count;
    grid.cells = new GridCell[Count];
    for (int i = 0; i < Count; i++) {
        SetName(grid.cells[i], rows[i].name);
    }
    TintMaterials(&grid, colours);
    for (int i = 0; i < Count; i++) {
        SCOPED_TRACE(rows[i].name);
        EXPECT_EQ(std::memcmp(grid.cells[i].bytes, rows[i].expected, 4), 0)
            << int(grid.cells[i].bytes[0]) << " " << int(grid.cells[i].bytes[1]) << " "
            << int(grid.cells[i].bytes[2]) << " " << int(grid.cells[i].bytes[3]);
    }
    grid.Free();
}

// The rows fit 48 - 16 * (slot % 4). Slot 6 leaves 2 and gives 16. In C++ -1 % 4 is -1, so slot -1
// gives 64, which no slot from 0 up can reach.
TEST(PlateBandOffset, SlotsPickTheirBandWithTheSlotsSign)
{
    const struct {
        int slot, v;
    } rows[] = {{0, 48}, {3, 0}, {6, 16}, {31, 0}, {-1, 64}};
    for (const auto &row : rows) {
        EXPECT_EQ(PlateBandOffset(row.slot), row.v) << row.slot;
    }
}

TEST_F(CarSkinTest, PlateMaterialsTakeTheSlotsBandAndOthersAreKept)
{
    car.plateSlot = 6;
    car.SetPlateMaterials();
    const ObjectMaterial &tyre = body.materials[0];
    EXPECT_EQ(tyre.uOffset, 5);
    EXPECT_EQ(tyre.vOffset, 5);
    EXPECT_EQ(tyre.uRepeat, 7);
    for (int i = 1; i < 3; i++) {
        const ObjectMaterial &plate = body.materials[i];
        EXPECT_EQ(plate.uOffset, 0);
        EXPECT_EQ(plate.vOffset, 16);
        EXPECT_EQ(plate.uRepeat, 64);
        EXPECT_EQ(plate.vRepeat, 16);
    }
}

TEST_F(CarSkinTest, SkinNamesGoToTheCarsOwnTexturesAndTheBodyIsTinted)
{
    car.ApplySkinToMaterials(0);
    EXPECT_STREQ(body.textures[0].name, "XRT_away");
    EXPECT_STREQ(body.textures[1].name, "tyre");
    const uint8_t c1[4] = {10, 50, 7, 90};
    EXPECT_EQ(std::memcmp(body.surfaces.cells[0].bytes, c1, 4), 0);
    // GLASe2 takes 2/5 of the body's second colour (20, 51, 8), giving 8, 20 and 3, and keeps its
    // mark 44.
    const uint8_t e2[4] = {20 * 2 / 5, 51 * 2 / 5, 8 * 2 / 5, 44};
    EXPECT_EQ(std::memcmp(body.surfaces.cells[2].bytes, e2, 4), 0);

    // While the skin is pending the first colour configuration's is shown.
    car.ApplySkinToMaterials(1);
    EXPECT_STREQ(body.textures[0].name, "XRT_default");

    // A 15-character skin name still fits the 20 bytes with its car code.
    UseSkin("abcdefghijklmno");
    car.ApplySkinToMaterials(0);
    EXPECT_STREQ(body.textures[0].name, "XRT_abcdefghijklmno");
}

// A result of 0 does not mean that a file was found: a missing skin that may not be downloaded
// gives 0 too. A 1 comes from an empty name, or from a permitted download whose file is absent or
// too old.
TEST_F(CarSkinTest, CheckSkinTable)
{
    struct Row {
        const char *what;
        const char *skin;
        int autoGet;
        uint32_t permission;
        uint32_t masterWord;
        int dedicated;
        int freshTimeOffset;  // skinTime and start time = the skins_x file's time + this
        int expected;
    } rows[] = {
        {"empty name", "", 1, 1, 0, 0, 100, 1},
        {"first colour configuration's, other case", "DeFault", 1, 1, 0, 0, 100, 0},
        {"skin file exists (jpg)", "local", 1, 1, 0, 0, 100, 0},
        {"skin file exists (dds)", "packed", 1, 1, 0, 0, 100, 0},
        {"missing, downloads off", "away", 0, 1, 0, 0, 100, 0},
        {"missing, no permission", "away", 1, 0, 0, 0, 100, 0},
        {"missing, master forbids", "away", 1, 1, 1, 0, 100, 0},
        {"missing, dedicated host", "away", 1, 1, 0, 1, 100, 0},
        {"missing, permitted, no skins_x file", "away", 1, 1, 0, 0, 100, 1},
        {"download at the newest time", "fresh", 1, 1, 0, 0, 0, 0},
        {"download newer than needed", "fresh", 1, 1, 0, 0, -5, 0},
        {"download older than the skin", "fresh", 1, 1, 0, 0, 1, 1},
        {"old download, downloads off", "fresh", 0, 1, 0, 0, 1, 0},
        {"high-resolution folder not asked", "high", 1, 1, 0, 0, 100, 1},
        {"high-resolution folder asked", "high", 2, 1, 0, 0, 0, 0},
    };
    // Taking the time from disk makes the rows hold whenever the test runs. SetUp writes
    // XRT_high.dds after XRT_fresh.dds, so at offset 0 that file is new enough as well.
    const uint32_t fresh = GetFileTimeMinutes("data\\skins_x\\XRT_fresh.dds");
    ASSERT_NE(fresh, 0u);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        InstallFakes();
        UseSkin(row.skin);
        AutoGetSkins = row.autoGet;
        skinNet.permission = row.permission;
        skinNet.masterWord = row.masterWord;
        skinNet.dedicated = row.dedicated;
        // A negative offset wraps in unsigned arithmetic and still gives fresh - 5. The start time
        // below is later than the skin time of each row, so the skin time decides.
        car.skinTime = fresh + row.freshTimeOffset;
        StartFileTimeMinutes = fresh + 1000;
        EXPECT_EQ(car.CheckSkin(), row.expected);
    }
    // The smaller of the skin's time and the start time decides.
    UseSkin("fresh");
    AutoGetSkins = 1;
    // By the skin's time the download is now 1000 minutes too old, but by the start time it is
    // just new enough.
    car.skinTime = fresh + 1000;
    StartFileTimeMinutes = fresh;
    EXPECT_EQ(car.CheckSkin(), 0);
}

TEST_F(CarSkinTest, CheckSkinSetsTheStateWordAndAsksTheCacheOnlyForItsOwnSkins)
{
    UseSkin("away");
    EXPECT_EQ(car.CheckSkin(), 1);
    EXPECT_EQ(SkinStateWord, 1u);
    EXPECT_EQ(skinNet.cacheTakes, 1);
    // Without permission the result is 0 and the state word 2. With AutoGetSkins at 2 the result
    // is the same but the word is 3, so the word separates cases that the result does not.
    skinNet.permission = 0;
    EXPECT_EQ(car.CheckSkin(), 0);
    EXPECT_EQ(SkinStateWord, 2u);
    AutoGetSkins = 2;
    EXPECT_EQ(car.CheckSkin(), 0);
    EXPECT_EQ(SkinStateWord, 3u);

    // A remote car whose skin the other programs send is not taken from the
    // cache.
    skinNet.cacheTakes = 0;
    // The fakes give this program a slot, with no replay and no car being added, so a remote car
    // meets the conditions of WantsRemoteSkin.
    car.isRemote = 1;
    car.CheckSkin();
    EXPECT_EQ(skinNet.cacheTakes, 0);
}

TEST_F(CarSkinTest, WantsRemoteSkinOnlyForARemoteCarOfARaceWithOurSlot)
{
    // The second row meets all the conditions, and each of the others breaks exactly one.
    const struct {
        uint32_t remote;
        int ownSlot, replay, adding, expected;
    } rows[] = {
        {0, 1, 0, 0, 0}, {1, 1, 0, 0, 1}, {1, 0, 0, 0, 0}, {1, 1, 1, 0, 0}, {1, 1, 0, 1, 0},
    };
    for (const auto &row : rows) {
        car.isRemote = row.remote;
        skinNet.ownSlot = row.ownSlot;
        skinNet.replay = row.replay;
        skinNet.adding = row.adding;
        EXPECT_EQ(car.WantsRemoteSkin(), row.expected);
    }
    // With an empty table there is no callback to ask, so even a remote car has to get 0, without
    // a call through a null pointer.
    CarNetwork = {};
    car.isRemote = 1;
    EXPECT_EQ(car.WantsRemoteSkin(), 0);
}

TEST_F(CarSkinTest, AMissingSkinIsQueuedAndARefusalIsShown)
{
    UseSkin("away");
    EXPECT_EQ(car.RequestSkinDownload(), 1);
    ASSERT_EQ(skinNet.queued.size(), 1u);
    EXPECT_EQ(skinNet.queued[0], "XRT/away/10");
    EXPECT_TRUE(skinNet.messages.empty());

    // Setting 2 turns the second value of the request from 0 to 1. The result stays 1 when the
    // queue refuses, so the message is what tells the refusal apart.
    AutoGetSkins = 2;
    skinNet.queueAccepts = 0;
    EXPECT_EQ(car.RequestSkinDownload(), 1);
    EXPECT_EQ(skinNet.queued.back(), "XRT/away/11");
    ASSERT_EQ(skinNet.messages.size(), 1u);
    EXPECT_EQ(skinNet.messages[0], "Can't load skin : XRT_away");

    // No name, no file to fetch: the default skin is drawn and nothing asked.
    UseSkin("");
    EXPECT_EQ(car.RequestSkinDownload(), 1);
    EXPECT_EQ(skinNet.queued.size(), 2u);
    EXPECT_EQ(skinNet.messages.size(), 1u);
}

// Skin names reach the car from other programs: one that is not a safe
// file name is neither looked for, taken from the cache nor fetched, and the
// car is drawn with its default skin.
TEST_F(CarSkinTest, ARefusedSkinNameKeepsTheDefaultSkinAndFetchesNothing)
{
    const char *refused[] = {"../../cfg", "a\\b", "a/b", "bad\x01", "c:x", ".."};
    for (const char *skin : refused) {
        SCOPED_TRACE(skin);
        UseSkin(skin);
        skinNet.cacheTakes = 0;
        // The result is the same 1 that an empty name gives.
        EXPECT_EQ(car.RequestSkinDownload(), 1);
        EXPECT_EQ(skinNet.cacheTakes, 0);
        car.ApplySkinToMaterials(1);
        EXPECT_STREQ(body.textures[0].name, "XRT_default");
    }
    EXPECT_TRUE(skinNet.queued.empty());
    EXPECT_TRUE(skinNet.messages.empty());
}

TEST_F(CarSkinTest, SkinNamesOfTheCarAndItsHelmetJoinTheSessionList)
{
    // Seven letters and nine zeros make up exactly the 16 bytes copied. The helmet's skin name is
    // read from the start of this block and listed under HEL; argument 1 below leaves out the
    // car's own skin but not the helmet's.
    std::memcpy(car.playerInfo, "stripes\0\0\0\0\0\0\0\0\0", 16);
    car.AddSkinNames(0);
    EXPECT_EQ(skinNet.names, (std::vector<std::string>{"XRT_away", "HEL_stripes"}));
    skinNet.names.clear();
    car.AddSkinNames(1);
    EXPECT_EQ(skinNet.names, (std::vector<std::string>{"HEL_stripes"}));
}

}  // namespace
