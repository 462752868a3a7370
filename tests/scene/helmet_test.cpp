/*
 * Checks how a wanted helmet skin name ends as a skin file, a download request or the built-in
 * helmet, and what happens when the helmet model's file is absent. Real files are written under
 * data, while the network and message calls are replaced by fakes that take their answers from,
 * and record into, the structure behind Net. For each case the table test resets that structure,
 * sets the answers, calls the resolve and compares the name, the source, the queue and the
 * messages. Times are offsets from the time read back for one written file, so the cases do not
 * depend on the clock.
 */
#include "scene/helmet.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/data_stream.h"
#include "core/settings.h"
#include "core/shell_globals.h"
#include "test_files.h"
#include "vehicle/car_network_services.h"
#include "vehicle/car_object.h"
#include "vehicle/car_race_services.h"

namespace {

// The network's answers for one case, and what the resolve asked of it.
struct HelmetNetwork {
    // The defaults let a download go ahead: permission given, no refusal from the host, not a
    // dedicated host, and a queue that accepts.
    uint32_t permission = 1;
    uint32_t hostWord = 0;
    int dedicated = 0;
    int queueAnswer = 1;     // -1: no queue entry registered
    std::vector<std::string> queued;
    std::vector<std::string> printed;
};
// The fakes become plain function pointers and so cannot capture anything; they reach the running
// test's data through this pointer.
HelmetNetwork *Net = nullptr;

class HelmetResolve : public ::testing::Test {
protected:
    void SetUp() override
    {
        Net = &net;
        savedNetwork = CarNetwork;
        savedPrint = RaceServices.printMessage;
        savedHelmetSkins = HelmetSkins;
        savedStart = StartFileTimeMinutes;
        InstallFakes();
        std::filesystem::create_directories("data/skins");
        std::filesystem::create_directories("data/skins_x");
        std::filesystem::create_directories("data/skins_y");
        // One file in each folder, so that HelmetSkinSource can be told apart: 1 for the store,
        // which the built-in helmet also reports, 2 for skins_x and 3 for skins_y.
        WriteFileBytes("data/skins/HEL_Store.jpg", {1});
        WriteFileBytes("data/skins_x/HEL_Fresh.dds", {1});
        WriteFileBytes("data/skins_y/HEL_High.dds", {1});
        fileTime = GetFileTimeMinutes("data\\skins_x\\HEL_Fresh.dds");
        // The offsets in the cases are added to this time, so a zero here ends the test before
        // they are used.
        ASSERT_NE(fileTime, 0u);
        StartFileTimeMinutes = fileTime + 100;
    }
    void InstallFakes()
    {
        CarNetwork.skinDownloadPermission = [] { return Net->permission; };
        CarNetwork.masterHostWord = [] { return Net->hostWord; };
        CarNetwork.isDedicatedHost = [] { return Net->dedicated; };
        CarNetwork.queueSkinDownload = [](const char *code, const char *skin, int, int) {
            // The request is noted before the answer is given, so a refused one is recorded too.
            // Code HEL and skin Gone are stored as HEL_Gone.
            Net->queued.push_back(std::string(code) + "_" + skin);
            return Net->queueAnswer;
        };
        RaceServices.printMessage = [](const char *text, int) { Net->printed.emplace_back(text); };
    }
    void TearDown() override
    {
        // The services go back before Net is cleared, because the fakes read through Net without a
        // check.
        CarNetwork = savedNetwork;
        RaceServices.printMessage = savedPrint;
        HelmetSkins = savedHelmetSkins;
        StartFileTimeMinutes = savedStart;
        Net = nullptr;
    }

    HelmetNetwork net;
    CarNetworkServices savedNetwork{};
    void (*savedPrint)(const char *, int) = nullptr;
    int savedHelmetSkins = 0;
    uint32_t savedStart = 0;
    uint32_t fileTime = 0;
};

TEST_F(HelmetResolve, NamesFilesDownloadsAndRefusals)
{
    struct Case {
        const char *what;
        const char *name;
        int helmetSkins;
        // Unsigned, so an earlier time is written as a wrapped negative: adding the cast -5 to the
        // file's time gives five minutes before it.
        uint32_t wantedOffset;  // the wanted time less the file's
        uint32_t permission, hostWord;
        int dedicated, queueAnswer;
        const char *result;
        int source;
        const char *queued;     // the download asked for, "" none
        bool refused;           // "Can't load skin :" printed
        // At 100 the file is older than the program's start, so just the wanted time decides. Two
        // cases override this to test the start itself.
        uint32_t startOffset = 100;  // the program's start less the file's time
    };
    // A file in skins_x is used if it is at least as new as the wanted time or as the program's
    // start: wanted 500 later it still passes with a start offset of 0, but not with 1. An older
    // file leads to a request, with DEFAULT used meanwhile, unless a switch forbids downloads, in
    // which case the old file is used as it is. Names with path parts or control characters, or of
    // 17 letters, give DEFAULT without a request.
    const Case cases[] = {
        {"the built-in helmet", "DEFAULT", 1, 0, 1, 0, 0, 1, "DEFAULT", 1, "", false},
        {"a skin in the store", "Store", 1, 50, 1, 0, 0, 1, "Store", 1, "", false},
        {"a download as new as wanted", "Fresh", 1, 0, 1, 0, 0, 1, "Fresh", 2, "", false},
        {"wanted before the file was made", "Fresh", 1, static_cast<uint32_t>(-5), 1, 0, 0, 1, "Fresh", 2, "", false},
        {"as new as the start, wanted later", "Fresh", 1, 500, 1, 0, 0, 1, "Fresh", 2, "", false, 0},
        {"older than the start, wanted later", "Fresh", 1, 500, 1, 0, 0, 1, "DEFAULT", 1, "HEL_Fresh", false, 1},
        {"older, downloads off", "Fresh", 1, 50, 0, 0, 0, 1, "Fresh", 2, "", false},
        {"older, helmet skins off", "Fresh", 0, 50, 1, 0, 0, 1, "Fresh", 2, "", false},
        {"older, the host refuses downloads", "Fresh", 1, 50, 1, 1, 0, 1, "Fresh", 2, "", false},
        {"older, on a dedicated host", "Fresh", 1, 50, 1, 0, 1, 1, "Fresh", 2, "", false},
        {"older: asked for", "Fresh", 1, 50, 1, 0, 0, 1, "DEFAULT", 1, "HEL_Fresh", false},
        {"missing: asked for", "Gone", 1, 0, 1, 0, 0, 1, "DEFAULT", 1, "HEL_Gone", false},
        {"missing, the queue refuses", "Gone", 1, 0, 1, 0, 0, 0, "DEFAULT", 1, "HEL_Gone", true},
        {"missing, no queue at all", "Gone", 1, 0, 1, 0, 0, -1, "DEFAULT", 1, "", true},
        {"helmet skins 2: the high-resolution folder", "High", 2, 0, 1, 0, 0, 1, "High", 3, "", false},
        {"helmet skins 2 ignores skins_x", "Fresh", 2, 0, 1, 0, 0, 1, "DEFAULT", 1, "HEL_Fresh", false},
        {"a path separator", "..\\x", 1, 0, 1, 0, 0, 1, "DEFAULT", 1, "", false},
        {"a slash", "a/b", 1, 0, 1, 0, 0, 1, "DEFAULT", 1, "", false},
        {"dots", "a..b", 1, 0, 1, 0, 0, 1, "DEFAULT", 1, "", false},
        {"a colon", "c:x", 1, 0, 1, 0, 0, 1, "DEFAULT", 1, "", false},
        {"a control character", "a\tb", 1, 0, 1, 0, 0, 1, "DEFAULT", 1, "", false},
        {"fills the whole field", "ABCDEFGHIJKLMNOPQ", 1, 0, 1, 0, 0, 1, "DEFAULT", 1, "", false},
    };
    for (const Case &c : cases) {
        net = HelmetNetwork{};
        Net = &net;
        net.permission = c.permission;
        net.hostWord = c.hostWord;
        net.dedicated = c.dedicated;
        net.queueAnswer = c.queueAnswer;
        HelmetSkins = c.helmetSkins;
        StartFileTimeMinutes = fileTime + c.startOffset;
        if (c.queueAnswer < 0) {
            // With no queue function there is nothing to record the request, yet the refusal
            // message is still expected.
            CarNetwork.queueSkinDownload = nullptr;
        }
        char out[32];
        ResolveHelmetSkinName(c.name, fileTime + c.wantedOffset, out);
        EXPECT_STREQ(out, c.result) << c.what;
        EXPECT_EQ(HelmetSkinSource, c.source) << c.what;
        if (c.queued[0] != 0) {
            ASSERT_EQ(net.queued.size(), 1u) << c.what;
            EXPECT_EQ(net.queued[0], c.queued) << c.what;
        } else {
            EXPECT_TRUE(net.queued.empty()) << c.what;
        }
        if (c.refused) {
            ASSERT_EQ(net.printed.size(), 1u) << c.what;
            EXPECT_NE(net.printed[0].find("Can't load skin :"), std::string::npos) << c.what;
            // Both refused cases ask for Gone, so the full name can be fixed here.
            EXPECT_NE(net.printed[0].find("HEL_Gone"), std::string::npos) << c.what;
        } else {
            EXPECT_TRUE(net.printed.empty()) << c.what;
        }
        // Puts back the queue function that a case may have set to null; otherwise the next case
        // would run without one.
        InstallFakes();
    }
    // A name alone does not make a skin custom: Store has a file, while Gone has none and DEFAULT
    // is the built-in helmet.
    EXPECT_EQ(IsCustomHelmetSkin("Store"), 1);
    EXPECT_EQ(IsCustomHelmetSkin("DEFAULT"), 0);
    EXPECT_EQ(IsCustomHelmetSkin("Gone"), 0);
}

TEST(Helmet, WithoutTheFileThereIsNoHelmetAndNoTexture)
{
    const int savedGraphics = GraphicsEnabled;
    GraphicsEnabled = 1;
    // Removing a file that does not exist is not an error, so this also works where the file was
    // never there.
    std::filesystem::remove("data/hmn/helmet.qze");
    LoadHelmetModel();
    EXPECT_EQ(HelmetObject, nullptr);
    EXPECT_EQ(HelmetModelCount, 0);
    HelmetSkin skin;
    // The marker just has to be non-null, so that clearing both slots can be seen. It points at no
    // real Material and must not be read through.
    Material *marker = reinterpret_cast<Material *>(&skin);
    skin.textures[0] = skin.textures[1] = marker;
    skin.Set("DEFAULT", 0);
    EXPECT_EQ(skin.textures[0], nullptr);
    EXPECT_EQ(skin.textures[1], nullptr);
    FreeHelmetModel();
    GraphicsEnabled = savedGraphics;
}

}  // namespace
