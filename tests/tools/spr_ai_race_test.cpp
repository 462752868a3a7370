// A race of twenty computer drivers on the Grand Prix circuit of the generated
// default site, recorded into a single-player replay, saved by the end vote
// and played back.

#include "tests/tools/ai_race_fixture.h"

#include <filesystem>
#include <functional>
#include <map>

#include "app/replay_services.h"
#include "core/text_utils.h"
#include "race/race_links.h"
#include "race/session_frame.h"
#include "race/session_links.h"
#include "race/spr_file.h"
#include "tests/build_paths.h"
#include "tests/sanitized_build.h"
#include "tests/tools/program_child.h"
#include "tests/tools/replay_state_hash.h"

namespace {

// The race runs this long after the green: a minute in the GCC tree, 20 s
// in the sanitizer tree (there the same recording, end vote, save and
// playback code runs over fewer ticks, still over the 3000 a replay needs to
// be saved).
constexpr uint32_t SprAiRaceGreenTicks = SanitizedBuild ? 2000 : 6000;

class SprAiRaceTest : public AiRaceFixture {
protected:
    void SetUp() override
    {
        AiRaceFixture::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        savedLinks = SessionLinks;
        savedAutoSave = SprAutoSave;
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
        SprAutoSave = savedAutoSave;
        ReplayOutOfSync = 0;
    }

    // The end vote ends the race; a race over 3000 ticks is saved under its
    // default name, which is returned ("" when nothing was saved).
    static std::string SaveByEndVote()
    {
        LastSavedSprName[0] = 0;
        ConnTable[0].gameVote = 1;
        Run(5);
        EXPECT_EQ(GameSessionPtr, nullptr);
        const std::string name = LastSavedSprName;
        DeleteRaceObject();
        GameState = 1;
        ResetSessionAsHost();
        return name;
    }

    // Plays the saved replay to endTick, comparing its state with `hashes`
    // (race tick -> state hash of the race) wherever one was kept, and
    // calling `each` after every tick.
    static void PlayBack(const std::string &name, const std::map<uint32_t, uint32_t> &hashes, uint32_t endTick,
                         const std::function<void(const RaceObject &)> &each = nullptr)
    {
        SharedRandom = 1;
        ASSERT_EQ(OpenSprForPlayback(nullptr, name.c_str(), 1, nullptr), 1);
        ASSERT_EQ(ReadSprPlayers(nullptr, 1), 1);
        EXPECT_GE(SprReadFirstRecord(), static_cast<int32_t>(endTick));
        GameState = 3;
        EnterSession(nullptr, SessionNormal, 0);
        ASSERT_NE(GameSessionPtr, nullptr);
        GameClock = InitTime + SessionFrameCount * 10;
        RaceObject &replay = *RaceObjectPtr;
        int compared = 0;
        while (GameSessionPtr != nullptr && replay.tick < endTick) {
            Run(1);
            if (each) {
                each(replay);
            }
            const auto at = hashes.find(replay.tick);
            if (at != hashes.end()) {
                ASSERT_EQ(ReplayStateHash(replay), at->second) << "tick " << replay.tick;
                ++compared;
            }
        }
        EXPECT_EQ(replay.tick, endTick);
        EXPECT_GE(compared, static_cast<int>(endTick / 100) - 10);
        EXPECT_EQ(ReplayOutOfSync, 0);
    }

private:
    SessionLinkServices savedLinks{};
    int savedAutoSave = 0;
};

TEST_F(SprAiRaceTest, TwentyComputerDriversRaceAndTheirReplayIsSavedByTheEndVoteAndPlaysBackBitForBit)
{
    std::vector<int> cars;
    const int count = 20;
    for (int i = 0; i < count; ++i) {
        cars.push_back(i % CarModelCount);
    }
    FrameRandom = 4321;
    SprAutoSave = 2;
    MakeAiRace(cars, 4, 3, 1);
    CopyString(RaceObjectPtr->trackName, world->trackName, sizeof(RaceObjectPtr->trackName));
    EnterSession(nullptr, SessionNormal, 0);
    ASSERT_NE(GameSessionPtr, nullptr);
    ASSERT_EQ(SprRecordingActive(), 1);
    RaceObject &race = *RaceObjectPtr;
    EXPECT_EQ(race.countdownSeconds, count / 2 + 8);  // 18 s for twenty cars
    GameClock = InitTime + SessionFrameCount * 10;

    // From the grid to a minute (20 s in the sanitizer tree) after the green.
    std::map<uint32_t, uint32_t> hashes;
    int greenTick = -1;
    for (int i = 0; i < 9000 && GameSessionPtr != nullptr; ++i) {
        Run(1);
        if (greenTick < 0 && world->startLightState == StartLightsGreen) {
            greenTick = static_cast<int>(race.tick);
        }
        if (race.tick % 100 == 0) {
            hashes[race.tick] = ReplayStateHash(race);
        }
        if (greenTick > 0 && race.tick >= static_cast<uint32_t>(greenTick) + SprAiRaceGreenTicks) {
            break;
        }
    }
    ASSERT_GE(greenTick, (count / 2 + 8) * 100);
    for (int i = 0; i < race.slotCount; ++i) {
        SCOPED_TRACE(testing::Message() << "slot " << i);
        ASSERT_NE(race.slots[i].car, nullptr);
        ASSERT_NE(race.slots[i].ai, nullptr);
    }
    const uint32_t endTick = race.tick;
    hashes[endTick] = ReplayStateHash(race);

    const std::string name = SaveByEndVote();
    ASSERT_FALSE(name.empty());

    // Played back: the state matches at every hundredth tick.
    PlayBack(name, hashes, endTick);
    ASSERT_FALSE(HasFatalFailure());

    // The built program refuses to check it as a hot lap.
    const std::string folder = program_child::MakeRunFolder("twenty_run");
    std::filesystem::copy_file("data/spr/" + name + ".spr", std::filesystem::path(folder) / "data" / "spr" / "twenty.spr",
                               std::filesystem::copy_options::overwrite_existing);
    const program_child::ChildResult checked =
        program_child::RunChild(folder, std::string(build_paths::Program()) + " /hlvc=twenty");
    EXPECT_EQ(checked.code, 5) << checked.output.substr(0, 2000);
}

// Five computer drivers on the Club circuit, two laps with the must-pit
// rule, car resets off, recorded. The MGT (slot 4) leaves the grid with 1 %
// of its tank and its pit strategy adds no fuel: it makes its stop, runs dry
// on its second lap after the hairpin and, with no fuel to start its engine
// again, pulls off and stops there. Once the results wait for it the race
// takes it out. The removal is the recording's own decision, kept in the
// replay; the playback takes it from there and goes through the same states
// to the same final results.
TEST_F(SprAiRaceTest, AComputerDriverTakenOutOfTheRaceIsTakenOutAgainInItsReplay)
{
    const std::vector<int> cars = {0, 1, 2, 3, 4};
    const size_t dry = 4;
    SprAutoSave = 2;
    HostRuleFlags = (HostRuleFlags | RuleMustPit) & ~RuleCarReset;
    FrameRandom = 222;
    MakeAiRace(cars, 4, 2, 2, 0, 1);
    RaceObjectPtr->slots[dry].info.fuel[0] = 1;
    RaceObjectPtr->slots[dry].info.fuel[1] = 0;
    const uint8_t dryId = RaceObjectPtr->slots[dry].info.playerId;
    EnterSession(nullptr, SessionNormal, 0);
    GameClock = InitTime;
    ASSERT_NE(GameSessionPtr, nullptr);
    ASSERT_EQ(SprRecordingActive(), 1);
    RaceObject &race = *RaceObjectPtr;
    CopyString(race.trackName, world->trackName, sizeof(race.trackName));
    std::map<uint32_t, uint32_t> hashes;
    uint32_t outTick = 0;
    int dryStop = -1;
    int dryLaps = -1;
    float dryFuel = -1.0f;
    uint32_t dryPitLane = 0;
    for (int t = 0; t < 260 * 100 && GameSessionPtr != nullptr && !ResultsAllFinal(race); ++t) {
        Run(1);
        if (race.tick % 100 == 0) {
            hashes[race.tick] = ReplayStateHash(race);
        }
        if (outTick == 0 && race.slotCount < static_cast<int32_t>(cars.size())) {
            outTick = race.tick;
        }
        if (outTick == 0) {
            const CarObject &car = *race.slots[dry].car;
            dryStop = car.speed < 0.1f && race.slots[dry].ai->mode == AiStopped ? car.progressNode : -1;
            dryLaps = car.lapsDone;
            dryFuel = car.fuel;
            dryPitLane = car.pitLaneState;
        }
    }
    ASSERT_TRUE(ResultsAllFinal(race));
    ASSERT_GT(outTick, 0u) << "no car was taken out";
    EXPECT_EQ(race.slotCount, static_cast<int32_t>(cars.size()) - 1);
    // The car taken out is the one that ran dry, standing outside the pit
    // lane on its second lap.
    int index = -1;
    EXPECT_EQ(race.SlotByPlayerId(dryId, &index), nullptr);
    EXPECT_GE(dryStop, 0) << "not stopped when taken out";
    EXPECT_EQ(dryLaps, 1);
    EXPECT_EQ(dryFuel, 0.0f);
    EXPECT_EQ(dryPitLane, 0u);
    std::printf("slot %zu ran dry and stopped at node %d; taken out at tick %u\n", dry, dryStop, outTick);
    const uint32_t endTick = race.tick;
    hashes[endTick] = ReplayStateHash(race);

    const std::string name = SaveByEndVote();
    ASSERT_FALSE(name.empty());
    uint32_t replayOutTick = 0;
    PlayBack(name, hashes, endTick, [&](const RaceObject &replay) {
        if (replayOutTick == 0 && replay.slotCount < static_cast<int32_t>(cars.size())) {
            replayOutTick = replay.tick;
        }
    });
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(replayOutTick, outTick);
    ASSERT_NE(RaceObjectPtr, nullptr);
    EXPECT_TRUE(ResultsAllFinal(*RaceObjectPtr));
}

}  // namespace
