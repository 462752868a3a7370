// The skin download queue and cache: the conditions a request must meet,
// the 64 skins held or wanted at most, one entry per pair whatever its case,
// the Misc page's reshaping, the cache's ownership of downloaded bytes, and
// the marking and refreshing of the cars that wear a downloaded skin.

#include "net/skin_queue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/settings.h"
#include "core/shell_globals.h"
#include "net/downloader.h"
#include "net/net_session.h"
#include "net/session_packets.h"
#include "net/socket_layer.h"
#include "race/race_object.h"
#include "ui/message_lines.h"
#include "vehicle/car_colours.h"
#include "vehicle/car_object.h"
#include "tests/net/message_probe.h"
#include "tests/net/skin_conditions.h"

namespace {

// Matches any part of a line, so callers can pass a phrase without the text around it.
bool SkinLineShown(const char *text)
{
    for (int i = 0; i < MessageLineCount; ++i) {
        if (std::strstr(MessageLines[i].Text, text) != nullptr) {
            return true;
        }
    }
    return false;
}

// A finished transfer's bytes, as the download thread leaves them for the
// hand-over.
void LeaveFinishedSkin(const char *code, const char *skin, int size)
{
    std::strcpy(Downloader.code, code);
    std::strcpy(Downloader.skin, skin);
    Downloader.highResolution = 0;
    // Zeroed bytes from new[], matching the delete[] in TearDown. The old pointer is overwritten
    // without being freed, so the previous transfer's bytes must have been taken over or freed
    // before the next call.
    Downloader.data = new uint8_t[static_cast<size_t>(size)]();
    Downloader.length.store(size);
}

class SkinQueueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A guest of a host listed on the master server, with graphics and
        // the network held, that downloads car and helmet skins.
        conditions = std::make_unique<SkinDownloadConditions>();
        ConnToMaster = 0;
        ForgetMessageLines();
    }

    void TearDown() override
    {
        // Frees bytes the cache did not take; delete[] on null does nothing. Pointer and length
        // are reset because RequestsMeetEveryConditionOrAreRefused calls TearDown itself, so this
        // runs more than once on one fixture.
        delete[] Downloader.data;
        Downloader.data = nullptr;
        Downloader.length.store(0);
        conditions.reset();
        ForgetMessageLines();
    }

    std::unique_ptr<SkinDownloadConditions> conditions;
};

TEST_F(SkinQueueTest, RequestsMeetEveryConditionOrAreRefused)
{
    struct Case {
        const char *name;
        std::function<void()> change;
        const char *code, *skin;
        int session, headOnly;
        int accepted;
    };
    // Each row starts from conditions that accept a session request and then changes them. The two
    // host word rows differ in bit 0: 1 has it set and is refused, 6 is binary 110 with it clear
    // and is accepted. HostUsesMaster = 0 refuses a guest's session request but does not matter
    // when session is 0.
    const Case cases[] = {
        {"a car skin of the session", [] {}, "XRT", "stripes", 1, 0, 1},
        {"a helmet skin of the session", [] {}, "HEL", "lid", 1, 0, 1},
        {"a host that does not use the master", [] { HostUsesMaster = 0; }, "XRT", "stripes", 1, 0, 0},
        {"the Misc page needs no master", [] { HostUsesMaster = 0; }, "XRT", "stripes", 0, 0, 1},
        {"the host's own setting on a host", [] { IsHost = 1, HostUsesMaster = 0, ConnToMaster = 1; }, "XRT",
         "stripes", 1, 0, 1},
        {"a host off the master", [] { IsHost = 1, HostUsesMaster = 1, ConnToMaster = 0; }, "XRT", "stripes", 1,
         0, 0},
        {"car skins switched off", [] { AutoGetSkins = 0; }, "XRT", "stripes", 1, 0, 0},
        {"car skins off, helmets on", [] { AutoGetSkins = 0; }, "HEL", "lid", 1, 0, 1},
        {"helmet skins switched off", [] { HelmetSkins = 0; }, "hel", "lid", 1, 0, 0},
        {"only asking whether it exists", [] { AutoGetSkins = 0; }, "XRT", "stripes", 1, 1, 1},
        {"the master's host word refuses", [] { MasterHostWord = 1; }, "XRT", "stripes", 1, 0, 0},
        {"other bits of the host word", [] { MasterHostWord = 6; }, "XRT", "stripes", 1, 0, 1},
        {"a dedicated host", [] { DedicatedMode = DedicatedInvisible; }, "XRT", "stripes", 1, 0, 0},
        {"no graphics", [] { GraphicsEnabled = 0; }, "XRT", "stripes", 1, 0, 0},
        {"no part holds the network", [] { WinsockUsers[WinsockUserSession] = 0; }, "XRT", "stripes", 1, 0, 0},
        {"a path in the name", [] {}, "XRT", "../x", 1, 0, 0},
        {"a line end in the name", [] {}, "XRT", "GET\r\n", 1, 0, 0},
        {"a code that is none", [] {}, "X_T", "skin", 1, 0, 0},
        {"an empty name", [] {}, "XRT", "", 1, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture's SetUp has already run, so each row first tears that down and builds fresh
        // conditions; otherwise a switch set to 0 by one row could refuse the rows after it. The
        // last row's state is left to the framework's own TearDown.
        TearDown();
        SetUp();
        c.change();
        EXPECT_EQ(QueueSkinDownload(c.code, c.skin, c.session, 0, c.headOnly), c.accepted);
        // accepted doubles as the expected queue length, so a refused request must leave no entry
        // behind.
        EXPECT_EQ(QueuedSkinNames().size(), static_cast<size_t>(c.accepted));
    }
}

TEST_F(SkinQueueTest, SixtyFourSkinsHeldOrWantedAtMostAndOneEntryAPair)
{
    // One skin in the cache and 62 queued: the 64th is still taken.
    LeaveFinishedSkin("ABC", "CACHED", 10);
    ASSERT_EQ(AddDownloadedSkin(), 1);
    for (int i = 0; i < 62; ++i) {
        ASSERT_EQ(QueueSkinDownload("XRT", ("s" + std::to_string(i)).c_str(), 1, 0, 0), 1) << i;
    }
    // A pair already there, in any case, and a cached pair succeed without
    // a new entry.
    EXPECT_EQ(QueueSkinDownload("xrt", "S7", 1, 0, 0), 1);
    EXPECT_EQ(QueueSkinDownload("abc", "cached", 1, 0, 0), 1);
    EXPECT_EQ(QueuedSkinNames().size(), 62u);
    EXPECT_EQ(QueueSkinDownload("XRT", "last", 1, 1, 0), 1);
    // The name is code, underscore and skin; the plus comes from the fourth argument, which is 1
    // for this request alone.
    EXPECT_EQ(QueuedSkinNames().back(), "XRT_last+");
    EXPECT_FALSE(SkinLineShown("queue is full"));
    // 1 cached and 63 queued make 64, so this 65th pair is refused with 0 and a message, and the
    // queue keeps its 63 entries.
    EXPECT_EQ(QueueSkinDownload("XRT", "over", 1, 0, 0), 0);
    EXPECT_TRUE(SkinLineShown("Can't download skin - queue is full : XRT_over"));
    EXPECT_EQ(QueuedSkinNames().size(), 63u);
}

TEST_F(SkinQueueTest, TheMiscPageRemovesOneKindButKeepsTheTransferUnderWay)
{
    for (const char *name : {"HEL_first", "XRT_a", "HEL_b", "XRT_c", "HEL_d"}) {
        // The first three letters are the code and name + 4 skips the underscore, so HEL_first
        // becomes HEL and first. Being queued first, it stands for the transfer under way.
        const std::string code(name, 3);
        ASSERT_EQ(QueueSkinDownload(code.c_str(), name + 4, 0, 0, 0), 1);
    }
    SkinQueue.lock();
    // removeKind is called with the queue locked. 1 removes helmet entries and 0 car entries, yet
    // the first entry stays each time: HEL_b and HEL_d go here, XRT_a and XRT_c at the second
    // call.
    SkinQueue.removeKind(1);
    SkinQueue.unlock();
    EXPECT_EQ(QueuedSkinNames(), (std::vector<std::string>{"HEL_first", "XRT_a", "XRT_c"}));
    SkinQueue.lock();
    SkinQueue.removeKind(0);
    SkinQueue.unlock();
    EXPECT_EQ(QueuedSkinNames(), (std::vector<std::string>{"HEL_first"}));
    // The transfer's end removes the first entry.
    RemoveFirstQueuedSkin();
    EXPECT_TRUE(QueuedSkinNames().empty());
}

TEST_F(SkinQueueTest, TheCacheOwnsTheBytesItTakes)
{
    // Without data or with a full cache nothing is taken over, and the
    // transfer keeps its bytes (its thread frees them).
    Downloader.length.store(0);
    EXPECT_EQ(AddDownloadedSkin(), DownloadNotSaved);
    for (int i = 0; i < SkinCacheLimit; ++i) {
        LeaveFinishedSkin("XRT", ("s" + std::to_string(i)).c_str(), 4);
        ASSERT_EQ(AddDownloadedSkin(), 1) << i;
        // Null shows that the cache has taken the bytes over, which also lets the next
        // LeaveFinishedSkin overwrite the pointer without losing anything.
        EXPECT_EQ(Downloader.data, nullptr);
    }
    LeaveFinishedSkin("XRT", "more", 4);
    EXPECT_EQ(AddDownloadedSkin(), DownloadNotSaved);
    EXPECT_NE(Downloader.data, nullptr);
    EXPECT_EQ(IsSkinCached("xrt", "S5"), 1);
    EXPECT_EQ(IsSkinCached("XRT", "more"), 0);
    // Taking one removes it; the others stay in their order.
    TakeCachedSkin("XRT", "s5");
    EXPECT_EQ(IsSkinCached("XRT", "s5"), 0);
    EXPECT_EQ(CachedSkinCount(), SkinCacheLimit - 1);
    EXPECT_EQ(IsSkinCached("XRT", "s6"), 1);
    EXPECT_EQ(TakeCachedSkin("XRT", "s5"), 0);
    FlushSkinCache();
    EXPECT_EQ(CachedSkinCount(), 0);
}

class SkinCarsTest : public SkinQueueTest {
protected:
    void SetUp() override
    {
        SkinQueueTest::SetUp();
        race = CreateRaceObject();
    }
    void TearDown() override
    {
        // The race goes first, while the conditions set up by the base class still hold. colours
        // outlives both, since members are destroyed after TearDown.
        DeleteRaceObject();
        SkinQueueTest::TearDown();
    }
    // Gives the new player the slot count plus one as id, so the first car gets 1. The null check
    // is an EXPECT because an ASSERT cannot be used in a function that returns a value.
    CarObject *AddCar(const char *code, const char *skin, const char *helmet, bool remote)
    {
        PlayerInfo info{};
        info.playerId = static_cast<uint8_t>(race->slotCount + 1);
        PlayerSlot *slot = race->AddSlot(info);
        EXPECT_NE(slot, nullptr);
        slot->car = new CarObject;
        CarObject *car = slot->car;
        std::memcpy(car->shortName, code, 3);
        // The car keeps a bare pointer to its colours, so the fixture owns them. Holding them
        // through unique_ptr keeps that pointer valid when the vector grows with the next car.
        colours.push_back(std::make_unique<CarColours>());
        std::strcpy(colours.back()->skin, skin);
        car->colours = colours.back().get();
        std::strncpy(reinterpret_cast<char *>(car->playerInfo), helmet, sizeof(car->playerInfo));
        car->isRemote = remote ? 1 : 0;
        return car;
    }
    RaceObject *race = nullptr;
    std::vector<std::unique_ptr<CarColours>> colours;
};

TEST_F(SkinCarsTest, ADownloadedSkinMarksItsWearersAndTheRefreshTakesOneCarAStep)
{
    CarObject *own = AddCar("XRT", "Red", "lid", false);
    CarObject *red = AddCar("XRT", "RED", "cap", true);
    CarObject *otherCar = AddCar("ABC", "red", "LID", true);
    CarObject *blue = AddCar("XRT", "blue", "lid", true);
    // Code and skin must both match, whatever their case: Red and RED on XRT are marked, red on
    // ABC is not.
    RemoveCarsOfSkin("xrt", "red");
    EXPECT_EQ(own->skinReloadWanted, 1);
    EXPECT_EQ(red->skinReloadWanted, 1);
    EXPECT_EQ(otherCar->skinReloadWanted, 0);
    EXPECT_EQ(blue->skinReloadWanted, 0);
    // HEL selects by helmet name, whatever the car, so the LID on ABC is marked as well.
    RemoveCarsOfSkin("HEL", "LID");
    EXPECT_EQ(own->helmetReloadWanted, 1);
    EXPECT_EQ(red->helmetReloadWanted, 0);
    EXPECT_EQ(otherCar->helmetReloadWanted, 1);
    EXPECT_EQ(blue->helmetReloadWanted, 1);

    // Remote cars only, one a step: the car skin before the helmet.
    uint32_t state = 0;
    // own in slot 0 is not remote and is passed over, red in slot 1 is served, and state comes
    // back as 2, the slot to go on from.
    RefreshSkinStep(&state);
    EXPECT_EQ(state, 2u);
    EXPECT_EQ(red->skinReloadWanted, 0);
    EXPECT_EQ(otherCar->helmetReloadWanted, 1);
    // Starting over at 0 passes red, which has nothing left to reload, and reaches otherCar; the
    // next call goes on from the returned state and serves blue.
    state = 0;
    RefreshSkinStep(&state);
    EXPECT_EQ(otherCar->helmetReloadWanted, 0);
    EXPECT_EQ(blue->helmetReloadWanted, 1);
    RefreshSkinStep(&state);
    EXPECT_EQ(blue->helmetReloadWanted, 0);
    // With no remote car left to serve, a pass from 0 ends with state 0. own keeps its mark, as
    // the step leaves the local car alone.
    state = 0;
    RefreshSkinStep(&state);
    EXPECT_EQ(state, 0u);
    EXPECT_EQ(own->skinReloadWanted, 1);
}

}  // namespace
