// A two-lap online race of two computer drivers on the Grand Prix circuit of
// the generated default site, hosted with a second connection whose batches
// are stored into its ring each frame as the network layer's frame handler
// stores them, recorded into a multiplayer replay, saved by the automatic
// save and played back headless: the cars follow their recorded positions,
// and laps, splits and results come out as they were.

#include "tests/tools/ai_race_fixture.h"

#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include "app/replay_services.h"
#include "core/text_utils.h"
#include "net/position_packets.h"
#include "race/mpr_file.h"
#include "race/race_links.h"
#include "race/session_frame.h"
#include "race/session_links.h"
#include "vehicle/car_race_services.h"

namespace {

struct CarMoment {
    int32_t position[3];
};

// Each car's shown times (every split and lap as it comes) in order.
using TimeLists = std::map<uint8_t, std::vector<uint32_t>>;

class MprRaceTest : public AiRaceFixture {
protected:
    void SetUp() override
    {
        AiRaceFixture::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        savedLinks = SessionLinks;
        savedMpr = MprLinks;
        savedAutoSave = MprAutoSave;
        RegisterReplayServices();
        std::filesystem::create_directories("data/mpr");
    }
    void TearDown() override
    {
        StopMprRecording();
        CloseMprPlayback();
        AiRaceFixture::TearDown();
        SessionLinks = savedLinks;
        MprLinks = savedMpr;
        MprAutoSave = savedAutoSave;
        OnlineFlag = 0;
        MultiplayerReplayPlaying = 0;
    }

    // The guest's entry of the coming frame: mostly empty, every 50th frame
    // a packet of a type nobody handles yet.
    static void StoreGuestBatch()
    {
        Conn &guest = ConnTable[1];
        while (static_cast<int32_t>(guest.framesStored - SessionFrameCount) <= 0) {
            if (guest.framesStored % 50 == 0) {
                const uint8_t batch[5] = {4, 8, static_cast<uint8_t>(guest.framesStored), 0, 0};
                guest.StoreBatch(batch, sizeof(batch), 1);
            } else {
                guest.StoreBatch(nullptr, 0, 1);
            }
        }
    }
    static void RunOnline(int passes)
    {
        for (int i = 0; i < passes && GameSessionPtr != nullptr; ++i) {
            StoreGuestBatch();
            Run(1);
        }
    }
    static std::map<uint8_t, CarMoment> Moment(const RaceObject &race)
    {
        std::map<uint8_t, CarMoment> cars;
        for (int i = 0; i < race.slotCount; ++i) {
            const CarObject *car = race.slots[i].car;
            if (car == nullptr) {
                continue;
            }
            cars[race.slots[i].info.playerId] = CarMoment{{car->position.x, car->position.y, car->position.z}};
        }
        return cars;
    }
    static void NoteTimes(const RaceObject &race, TimeLists &lists)
    {
        for (int i = 0; i < race.slotCount; ++i) {
            const CarObject *car = race.slots[i].car;
            std::vector<uint32_t> &list = lists[race.slots[i].info.playerId];
            if (car != nullptr && car->lastTime != 0 && (list.empty() || list.back() != car->lastTime)) {
                list.push_back(car->lastTime);
            }
        }
    }
    // The cars at a tick of the playback against the recording: each
    // car's distance on each axis is summed and its greatest kept.
    static void ExpectFollows(const std::map<uint8_t, CarMoment> &recorded, const RaceObject &replay)
    {
        const std::map<uint8_t, CarMoment> now = Moment(replay);
        ASSERT_EQ(now.size(), recorded.size()) << "tick " << replay.tick;
        for (const auto &[id, want] : recorded) {
            SCOPED_TRACE(testing::Message() << "tick " << replay.tick << " player " << static_cast<int>(id));
            const auto at = now.find(id);
            ASSERT_NE(at, now.end());
            const CarMoment &got = at->second;
            for (int k = 0; k < 3; ++k) {
                const int32_t off = std::abs(got.position[k] - want.position[k]);
                SumOff[id] += off;
                ++SumCount[id];
                int32_t &most = MaxOff[id];
                if (off > most) {
                    most = off;
                    MaxOffTick[id] = replay.tick;
                }
            }
        }
    }

    static inline std::map<uint8_t, int32_t> MaxOff;
    static inline std::map<uint8_t, uint32_t> MaxOffTick;
    static inline std::map<uint8_t, double> SumOff;
    static inline std::map<uint8_t, int> SumCount;

private:
    SessionLinkServices savedLinks{};
    MprLinkServices savedMpr{};
    int savedAutoSave = 0;
};

TEST_F(MprRaceTest, ATwoLapOnlineRaceIsRecordedAndPlaysBackWithItsPositionsLapsSplitsResultsAndSeeks)
{
    FrameRandom = 2468;
    MprAutoSave = 2;
    // With a compulsory stop: each computer driver stops in its pit box at
    // the end of its first lap and leaves the pit lane below its limit.
    HostRuleFlags |= RuleMustPit;
    MakeAiRace({0, 1}, 4, 2);
    // The host and one guest, online. The guest's car is remote here.
    ResetSession(2, 0);
    AddRemoteGuestCar();
    CopyString(ConnTable[1].name, "guest", sizeof(ConnTable[1].name));
    OnlineFlag = 1;
    CopyString(RaceObjectPtr->trackName, world->trackName, sizeof(RaceObjectPtr->trackName));
    StoreGuestBatch();
    EnterSession(nullptr, SessionNormal, 0);
    ASSERT_NE(GameSessionPtr, nullptr);
    ASSERT_EQ(MprRecording(), 1);
    RaceObject &race = *RaceObjectPtr;
    GameClock = InitTime + SessionFrameCount * 10;

    // Until both have finished their two laps.
    std::map<uint32_t, std::map<uint8_t, CarMoment>> moments;
    TimeLists recordedTimes;
    // The guest drives a twin of the second computer car: that car's
    // records, as it sends them, reach the guest's car from 5 s after the
    // green, shifted 25 m along x so that the two never meet.
    std::map<uint32_t, std::array<uint8_t, 68>> twin;
    int greenTick = -1;
    int delivered = 0;
    int finished = 0;
    // How far each computer car went over its speed-limit zone's limit, as
    // the pit-lane speeding rule takes it (m/s), and the ticks it held a
    // penalty: the compulsory stop, made in the pit lane just past the line
    // that starts the last lap, is not late either.
    float pitLaneExcess[2] = {};
    int penalised[2] = {};
    int lastPenalty[2] = {};
    for (int t = 0; t < 2 * 150 * 100 && GameSessionPtr != nullptr && finished < 2; ++t) {
        const auto due = twin.find(race.tick);
        if (due != twin.end()) {
            delivered += ApplyPosPacket(due->second.data(), static_cast<int>(race.tick), 1, "guest") ? 1 : 0;
        }
        RunOnline(1);
        if (greenTick < 0 && world->startLightState == StartLightsGreen) {
            greenTick = static_cast<int>(race.tick);
        }
        const CarObject *source = race.slots[1].car;
        if (greenTick > 0 && race.tick > static_cast<uint32_t>(greenTick) + 500 && source->positionSendTick == race.tick) {
            std::array<uint8_t, 68> record{};
            std::memcpy(record.data(), &source->lastRemoteRecord, 68);
            record[2] = 3;
            int32_t x = 0;
            std::memcpy(&x, record.data() + 12, 4);
            x += 25 * 65536;
            std::memcpy(record.data() + 12, &x, 4);
            // And high above the road: the computer drivers do not see a
            // remote car that race progress has not placed, and along the
            // straights that run along x the shifted twin stood where the
            // other computer car drove.
            int32_t z = 0;
            std::memcpy(&z, record.data() + 20, 4);
            z += 50 * 65536;
            std::memcpy(record.data() + 20, &z, 4);
            twin[race.tick] = record;
        }
        NoteTimes(race, recordedTimes);
        if (race.tick % 50 == 0) {
            moments[race.tick] = Moment(race);
        }
        for (int i = 0; i < 2; ++i) {
            const CarObject &car = *race.slots[i].car;
            if (car.speedZone != nullptr) {
                const float limit = static_cast<float>(RaceZoneSpeedLimit(car.speedZone) + 1) * 0.2777778f;
                pitLaneExcess[i] = std::fmax(pitLaneExcess[i], car.speed - limit);
            }
            penalised[i] += car.penalty != 0 ? 1 : 0;
            if (car.penalty != 0 && car.penalty != lastPenalty[i]) {
                std::printf("computer car %d: penalty %d (reason %d) at tick %u, lap %d, %d stops\n", i, car.penalty,
                            car.penaltyReason, race.tick, car.lapsDone, car.pitStopCount);
            }
            lastPenalty[i] = car.penalty;
        }
        finished = 0;
        for (int i = 0; i < race.slotCount; ++i) {
            finished += race.slots[i].car != nullptr && race.slots[i].car->resultRecorded ? 1 : 0;
            ASSERT_EQ(race.slots[i].car->isRemote, i == 2 ? 1 : 0);
        }
    }
    ASSERT_EQ(finished, 2);
    EXPECT_GT(delivered, 100);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(testing::Message() << "computer car " << i);
        EXPECT_EQ(race.slots[i].car->pitStopCount, 1);
        EXPECT_LE(pitLaneExcess[i], 0.0f) << "m/s over the pit lane's limit";
        EXPECT_EQ(penalised[i], 0) << "ticks with a penalty";
    }
    // The results settle (the race's delayed step), then the end vote ends
    // the race and the automatic save keeps it.
    RunOnline(300);
    ASSERT_EQ(race.resultCount, 2);
    const std::vector<RaceResult> results(race.results, race.results + 2);
    NoteTimes(race, recordedTimes);
    const uint32_t endTick = race.tick;
    moments[endTick] = Moment(race);
    std::map<uint8_t, std::pair<uint16_t, uint32_t>> recordedLaps;
    for (int i = 0; i < race.slotCount; ++i) {
        recordedLaps[race.slots[i].info.playerId] = {race.slots[i].car->lapsDone, race.slots[i].car->bestLapTime};
    }
    for (const RaceResult &row : results) {
        EXPECT_EQ(row.laps, 2);
        EXPECT_GT(row.raceTime, 0u);
    }
    LastSavedMprName[0] = 0;
    ConnTable[0].gameVote = 1;
    RunOnline(400);
    ASSERT_EQ(GameSessionPtr, nullptr);
    ASSERT_EQ(MprRecording(), 0);
    ASSERT_NE(LastSavedMprName[0], 0);
    const std::string name = LastSavedMprName;
    // Two racers: race progress never places the guest's car high above
    // the road, so it makes no step forwards along the path, and once the
    // first computer car has finished the host takes it out as a stalled
    // car; the replay below plays that removal too.
    EXPECT_EQ(name.find("_race_2L_2R_2F"), name.size() - 14) << name;
    DeleteRaceObject();
    OnlineFlag = 0;
    GameState = 1;
    ResetSessionAsHost();

    // Played back as the entry page opens it.
    ASSERT_EQ(OpenMprForPlayback(nullptr, name.c_str()), 1);
    ASSERT_EQ(ReadMprJoinRecords(nullptr), 1);
    ASSERT_EQ(MultiplayerReplayPlaying, 1);
    ASSERT_EQ(ConnCount, 2);
    ReplayStartTick = static_cast<int32_t>(MprStartTick());
    ReplayLength = MprReadFirstRecord();
    // The end record follows the last frame: the length ends there.
    EXPECT_GE(ReplayStartTick + ReplayLength, static_cast<int32_t>(endTick));
    EXPECT_LT(ReplayStartTick + ReplayLength, static_cast<int32_t>(endTick) + 1000);
    GameState = 2;
    RaceKind = 1;
    EnterSession(nullptr, SessionNormal, 0);
    ASSERT_NE(GameSessionPtr, nullptr);
    RaceObject *replay = RaceObjectPtr;
    ASSERT_NE(replay, nullptr);
    for (int i = 0; i < replay->slotCount; ++i) {
        ASSERT_NE(replay->slots[i].car, nullptr) << i;
        EXPECT_EQ(replay->slots[i].car->isRemote, 1) << i;
    }
    int compared = 0;
    TimeLists playedTimes;
    MaxOff.clear();
    SumOff.clear();
    SumCount.clear();
    while (GameSessionPtr != nullptr && RaceObjectPtr == replay && replay->tick < endTick) {
        Run(1);
        NoteTimes(*replay, playedTimes);
        const auto at = moments.find(replay->tick);
        if (at != moments.end() && replay->tick > static_cast<uint32_t>(ReplayStartTick) + 100) {
            ExpectFollows(at->second, *replay);
            if (HasFailure()) {
                return;
            }
            ++compared;
        }
    }
    // Every split and lap time shown as it was, the laps and best laps.
    for (const auto &[id, list] : recordedTimes) {
        SCOPED_TRACE(testing::Message() << "player " << static_cast<int>(id));
        // The host's cars: two splits and the lap, twice; the guest's car
        // takes its times from its own program, which sends none here.
        EXPECT_EQ(list.size(), id == 3 ? 0u : 2u * 3u);
        EXPECT_EQ(playedTimes[id], list);
    }
    for (int i = 0; i < replay->slotCount; ++i) {
        const auto want = recordedLaps[replay->slots[i].info.playerId];
        EXPECT_EQ(replay->slots[i].car->lapsDone, want.first) << i;
        EXPECT_EQ(replay->slots[i].car->bestLapTime, want.second) << i;
    }
    // Between their records the cars run on their own from the last one:
    // on average they stay within 25 cm of where they were on each axis,
    // and never stray 8 m.
    for (const auto &[id, most] : MaxOff) {
        SCOPED_TRACE(testing::Message() << "player " << static_cast<int>(id));
        EXPECT_LT(SumOff[id] / SumCount[id], 0.25 * 65536.0);
        EXPECT_LT(most, 8 * 65536) << "tick " << MaxOffTick[id];
    }
    EXPECT_EQ(replay->tick, endTick);
    EXPECT_GE(compared, 200);
    ASSERT_EQ(replay->resultCount, 2);
    for (int r = 0; r < 2; ++r) {
        SCOPED_TRACE(testing::Message() << "result " << r);
        const RaceResult &got = replay->results[r];
        const RaceResult &want = results[static_cast<size_t>(r)];
        EXPECT_EQ(got.playerId, want.playerId);
        EXPECT_EQ(got.laps, want.laps);
        EXPECT_EQ(got.raceTime, want.raceTime);
        EXPECT_EQ(got.bestLap, want.bestLap);
        EXPECT_EQ(got.flags, want.flags);
    }

    // Seeks land on their targets, back and forth.
    GameSession &session = *GameSessionPtr;
    const int32_t targets[] = {ReplayStartTick + 3000, ReplayStartTick + 1200, ReplayStartTick + 5000};
    for (const int32_t target : targets) {
        SCOPED_TRACE(testing::Message() << "seek to " << target);
        session.SeekReplay(target, 1);
        for (int i = 0; i < 20000 && SeekActive && GameSessionPtr != nullptr; ++i) {
            Run(1);
        }
        ASSERT_NE(GameSessionPtr, nullptr);
        ASSERT_NE(RaceObjectPtr, nullptr);
        EXPECT_EQ(SeekActive, 0);
        EXPECT_EQ(static_cast<int32_t>(RaceObjectPtr->tick), target);
        const auto at = moments.find(RaceObjectPtr->tick);
        ASSERT_NE(at, moments.end());
        ExpectFollows(at->second, *RaceObjectPtr);
    }
}

}  // namespace
