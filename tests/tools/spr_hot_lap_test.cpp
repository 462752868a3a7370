// A hot lap on the Club circuit of the generated default site, driven by a
// computer driver put in the local player's seat, recorded and saved; then
// the built program checks it with /hlvc= as a separate process, and the
// replay driver plays it in a fresh process to the same states.

#include "tests/tools/ai_race_fixture.h"

#include <cstring>
#include <filesystem>
#include <map>

#include "app/replay_services.h"
#include "core/text_utils.h"
#include "net/game_batch.h"
#include "race/race_links.h"
#include "race/session_frame.h"
#include "race/session_links.h"
#include "race/spr_file.h"
#include "tests/build_paths.h"
#include "tests/tools/program_child.h"
#include "tests/tools/replay_state_hash.h"

namespace {

class SprHotLapTest : public AiRaceFixture {
protected:
    void SetUp() override
    {
        AiRaceFixture::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        savedLinks = SessionLinks;
        RegisterReplayServices();
        std::filesystem::create_directories("data/spr");
        ReplayOutOfSync = 0;
    }
    void TearDown() override
    {
        StopSprRecording();
        CloseSprPlayback(0);
        AiRaceFixture::TearDown();
        SessionLinks = savedLinks;
        SetReplayPacketRecorder(nullptr);
        ReplayLinks = ReplayLinkServices{};
        ReplayOutOfSync = 0;
    }

    // A hot-lapping session on Club with one local player whose car a
    // computer driver drives (the player's own controls stay off it).
    static CarObject *StartRobotHotLap()
    {
        SelectConfig(world, 2, 0);
        TrackConfig = 2;
        TrackFlip = 0;
        SharedRandom = 2024;
        FrameRandom = 777;
        ResetSessionAsHost();
        RaceKind = 1;
        RaceObject *race = CreateRaceObject();
        race->config = 2;
        race->reversed = 0;
        race->aiLevel = 4;
        race->hotLapMode = 1;
        race->raceLength = 0;
        race->wind = 0;
        PlayerInfo info{};
        FillAiPlayerInfo(&info, "Robot", 0, nullptr);
        info.kind = KindLocal;
        info.playerId = 1;
        info.gridIndex = 0;
        info.fuel[0] = 100;
        PlayerSlot *slot = race->AddSlot(info);
        FillAiCarRecord(slot, 0, CarTable[0].name);
        CopyString(race->trackName, world->trackName, sizeof(race->trackName));
        GameSession *session = EnterSession(nullptr, SessionNormal, 0);
        if (session == nullptr || race->slots[0].car == nullptr) {
            return nullptr;
        }
        CarObject *car = race->slots[0].car;
        session->drivenCar = nullptr;
        race->slots[0].ai = new AiDriver(car, 4);
        // A practice session has no green light to wait for.
        race->slots[0].ai->Reset(0);
        race->slots[0].ai->SetMode(AiRacing);
        // The driver's aids (the automatic clutch) as a recorded flags
        // packet, so that the replay's car takes them at the same tick.
        const uint8_t flags[4] = {26, 1, static_cast<uint8_t>(info.flags & 0xff), static_cast<uint8_t>(info.flags >> 8)};
        QueueGamePacketRec(flags, sizeof(flags));
        GameClock = InitTime + SessionFrameCount * 10;
        return car;
    }

    // The session left and the race object deleted, for the next race.
    static void Leave()
    {
        if (GameSessionPtr != nullptr) {
            GameSession *session = GameSessionPtr;
            LeaveSession(*session);
            delete session;
        }
        DeleteRaceObject();
        GameState = 1;
        ResetSessionAsHost();
    }

private:
    SessionLinkServices savedLinks{};
};

TEST_F(SprHotLapTest, ARobotsHotLapIsValidatedByTheProgramAndPlaysTheSameInAFreshProcess)
{
    CarObject *car = StartRobotHotLap();
    ASSERT_NE(car, nullptr);
    ASSERT_EQ(SprRecordingActive(), 1);
    RaceObject &race = *RaceObjectPtr;
    EXPECT_EQ(race.hotLapSingle, 1u);

    // Laps until one is timed and valid, then one more second.
    std::map<uint32_t, uint32_t> hashes;
    uint32_t stopTick = 0;
    for (int i = 0; i < 60000 && GameSessionPtr != nullptr; ++i) {
        Run(1);
        if (race.tick % 100 == 0) {
            hashes[race.tick] = ReplayStateHash(race);
        }
        if (stopTick == 0 && race.hudTimes.lapNumber > 0) {
            stopTick = race.tick + 100;
        }
        if (stopTick != 0 && race.tick >= stopTick) {
            break;
        }
    }
    ASSERT_NE(stopTick, 0u) << "no valid timed lap; laps done " << car->lapsDone << " tick " << race.tick
                            << " session " << (GameSessionPtr != nullptr) << " speed " << car->speed << " mode "
                            << (race.slots[0].ai != nullptr ? static_cast<int>(race.slots[0].ai->mode) : -1);
    const int bestLap = race.hudTimes.lapNumber;
    const int lines = race.hudTimes.lineCount;
    ASSERT_GT(lines, 0);
    const int32_t lapTime = race.hudTimes.lineTimes[lines - 1];
    EXPECT_GT(lapTime, 3000);
    const uint32_t endTick = race.tick;
    hashes[endTick] = ReplayStateHash(race);
    ASSERT_EQ(RaceLinks.endSingleRecording(), 1);
    ASSERT_EQ(SaveSprAs("hot_lap", 1), 1);

    // The program checks the lap twice with the same result and the same
    // lap data file.
    const std::string folder = program_child::MakeRunFolder("hot_lap_run");
    const std::filesystem::path spr = std::filesystem::path(folder) / "data" / "spr";
    std::filesystem::copy_file("data/spr/hot_lap.spr", spr / "hot_lap.spr",
                               std::filesystem::copy_options::overwrite_existing);
    const std::filesystem::path raf = std::filesystem::path(folder) / "data" / "raf" / "hot_lap.raf";
    const std::string check = std::string(build_paths::Program()) + " /hlvc=hot_lap";
    const program_child::ChildResult first = program_child::RunChild(folder, check);
    EXPECT_EQ(first.code, 1) << "best lap " << bestLap << " time " << lapTime;
    const std::vector<uint8_t> firstRaf = program_child::FileBytes(raf);
    EXPECT_GT(firstRaf.size(), 100u);
    std::filesystem::remove(raf);
    EXPECT_EQ(program_child::RunChild(folder, check).code, 1);
    EXPECT_EQ(program_child::FileBytes(raf), firstRaf);

    // A changed salt deciphers every set-up wrongly: the replay runs out of
    // step.
    std::vector<uint8_t> bytes = program_child::FileBytes(spr / "hot_lap.spr");
    ASSERT_GT(bytes.size(), 200u);
    bytes[192] ^= 0x5a;
    {
        std::ofstream out(spr / "salted.spr", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    EXPECT_EQ(program_child::RunChild(folder, std::string(build_paths::Program()) + " /hlvc=salted").code, 10);

    // A fresh process plays the replay through the same states to its end.
    const program_child::ChildResult played =
        program_child::RunChild(folder, std::string(build_paths::ReplayDriver()) + " play hot_lap");
    EXPECT_EQ(played.code, 0) << played.output.substr(0, 2000);
    const std::map<uint32_t, uint32_t> fresh = program_child::DriverHashes(played.output);
    int compared = 0;
    for (const auto &[tick, hash] : fresh) {
        const auto at = hashes.find(tick);
        if (at != hashes.end()) {
            EXPECT_EQ(hash, at->second) << "tick " << tick;
            ++compared;
        }
    }
    EXPECT_GE(compared, static_cast<int>(hashes.size()) - 2);
    ASSERT_EQ(fresh.count(endTick), 1u);
    EXPECT_EQ(fresh.at(endTick), hashes.at(endTick));
}

}  // namespace

namespace {

// The same robot's laps recorded with a changed claim: its first lap with a
// time one hundredth off (the lap is valid, the time is another: 11), and
// its second lap, spoiled by a short run onto the grass, claimed as the best
// lap (the lap is invalid: 12). The key follows the claim, so the set-ups
// decipher and the replay runs in step up to the check.
TEST_F(SprHotLapTest, AnotherTimeOrAnInvalidLapGiveTheirCodes)
{
    const std::string folder = program_child::MakeRunFolder("hot_lap_codes_run");
    const std::filesystem::path spr = std::filesystem::path(folder) / "data" / "spr";
    struct Case {
        const char *name;
        int spoilSecondLap;
        int code;
    };
    for (const Case c : {Case{"other_time", 0, 11}, Case{"invalid_lap", 1, 12}}) {
        SCOPED_TRACE(c.name);
        CarObject *car = StartRobotHotLap();
        ASSERT_NE(car, nullptr);
        RaceObject &race = *RaceObjectPtr;
        PlayerSlot &slot = race.slots[0];
        const int claimedLap = c.spoilSecondLap ? 2 : 1;
        uint32_t lapTick = 0;
        uint32_t spoilFrom = 0;
        for (int i = 0; i < 40000 && GameSessionPtr != nullptr; ++i) {
            // A second and a half steered hard right at full throttle,
            // without the driver, half a minute into the second lap.
            const bool spoiling = spoilFrom != 0 && race.tick >= spoilFrom && race.tick < spoilFrom + 150;
            AiDriver *robot = slot.ai;
            if (spoiling) {
                slot.ai = nullptr;
                car->inputs[0] = 60000;
                car->inputs[1] = 65535;
                car->inputs[2] = 0;
            }
            Run(1);
            if (spoiling) {
                slot.ai = robot;
            }
            if (c.spoilSecondLap && spoilFrom == 0 && car->lapsDone == 1) {
                spoilFrom = race.tick + 3000;
            }
            if (lapTick == 0 && car->lapsDone >= claimedLap) {
                lapTick = race.tick;
                RaceBestLap claim{};
                claim.lapNumber = claimedLap;
                claim.lineCount = race.hudTimes.lineCount > 0 ? race.hudTimes.lineCount : 3;
                std::memcpy(claim.lineTimes, car->lineTimes, sizeof(claim.lineTimes));
                if (!c.spoilSecondLap) {
                    ++claim.lineTimes[claim.lineCount - 1];
                } else {
                    EXPECT_NE(car->lapValidity, 1u) << "the grass did not spoil the lap";
                }
                race.hudTimes = claim;
            }
            if (lapTick != 0 && race.tick >= lapTick + 100) {
                break;
            }
        }
        ASSERT_NE(lapTick, 0u) << "laps done " << car->lapsDone;
        ASSERT_EQ(RaceLinks.endSingleRecording(), 1);
        ASSERT_EQ(SaveSprAs(c.name, 1), 1);
        Leave();
        std::filesystem::copy_file(std::string("data/spr/") + c.name + ".spr", spr / (std::string(c.name) + ".spr"),
                                   std::filesystem::copy_options::overwrite_existing);
        EXPECT_EQ(program_child::RunChild(folder, std::string(build_paths::Program()) + " /hlvc=" + c.name).code, c.code);
    }
}

}  // namespace
