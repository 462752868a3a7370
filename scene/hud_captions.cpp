// The big caption near the top of the screen and its small second line:
// one caption a frame, chosen by a fixed priority.
#include <cmath>
#include <cstddef>
#include <cstdio>

#include "core/controls.h"
#include "core/main_window.h"
#include "core/player_file.h"
#include "core/settings.h"
#include "core/shell_globals.h"
#include "core/text_utils.h"
#include "core/translation_table.h"
#include "race/game_session.h"
#include "race/game_state.h"
#include "race/race_length.h"
#include "race/race_object.h"
#include "scene/hud.h"
#include "ui/text_draw.h"
#include "ui/translation.h"
#include "vehicle/car_object.h"
#include "world/world.h"

namespace {

// DrawHudCaption runs down a list of states and stops at the first one that applies, so the order
// of its blocks is the priority. It asks DrawSystemCaption first, and a non-zero answer ends the
// work even when nothing was drawn. After that come the car's own states, and the race description
// is the last resort in the opening ticks. The small second line goes through DrawSecondCaption as
// a companion to some of the big captions. YellowFlagHold and BlueFlagHold outlive the call: they
// are set here and counted down by the session tick.
uint32_t CaptionColour()
{
    return PackRgb(SplitTextColour.red, SplitTextColour.green, SplitTextColour.blue);
}

// On the 1024 ms half of the game clock's 2048 ms cycle.
int BlinkOn()
{
    // The bit is set for clock values 1024 to 2047 of each cycle: 1500 answers 1, while 2100 is 52
    // into the next cycle and answers 0.
    return (GameClock & 1024) != 0;
}

// A code outside 1 to 6 still gives a text, "OK", so the caller can draw the result without a null
// test. Code 0 is filtered out by DrawSystemCaption before it gets here.
const char *PendingActionText(int code)
{
    switch (code) {
    case 1:
        return Tx(Text_3g_join_btn);
    case 2:
        return Tx(Text_3h_pits_btn);
    case 3:
        return Tx(Text_3g_spec_btn);
    case 4:
        return Tx(Text_3h_rest_btn);
    case 5:
        return Tx(Text_3h_qual_btn);
    case 6:
        return Tx(Text_3g_endr_btn);
    default:
        return "OK";
    }
}

// The player's own car standing with its engine stopped (the idle check
// stops it after 40 s without input): the ignition starts it again. Not in
// a replay, where no control reaches the car, nor with an empty tank.
int OwnEngineStopped(const CarObject &car)
{
    const GameSession *session = GameSessionPtr;
    // The session pointer has to be tested first because the next test reads through it. Comparing
    // addresses limits the hint to the driven car, so viewing another car with a stopped engine
    // does not show it.
    return session != nullptr && session->drivenCar == &car && car.engine.running == 0 && car.fuel > 0.0f &&
           MultiplayerReplayPlaying == 0 && GameState != 3;
}

// "Press I (Ignition) to start the engine", with the key the ignition is
// bound to.
void IgnitionHint(char *out, size_t size)
{
    char function[32];
    GetButtonFunctionName(FunctionIgnition, function, sizeof(function));
    const int key = KeyBindingTable[FunctionIgnition].key;
    // A key of 0 or less counts as unbound. No key name is looked up then, and the sentence names
    // the function alone.
    if (key > 0) {
        char name[32];
        GetKeyName(key, name, sizeof(name));
        std::snprintf(out, size, "Press %s (%s) to start the engine", name, function);
    } else {
        std::snprintf(out, size, "Press %s to start the engine", function);
    }
}

// Codes 1 and 2 share one text, as do 3 and 4. Null stands for no penalty caption, and
// DrawHudCaption relies on it to move on to its next test.
const char *PenaltyText(int penalty)
{
    switch (penalty) {
    case 1:
    case 2:
        return Tx(Text_3g_drthrcap);
    case 3:
    case 4:
        return Tx(Text_3a_stpgocap);
    case 5:
        return Tx(Text_3g_30stimep);
    case 6:
        return Tx(Text_3g_45stimep);
    default:
        return nullptr;
    }
}

// Null means that the reason is 0 or unknown; the penalty caption then stands without a second
// line.
const char *PenaltyReasonText(int reason)
{
    switch (reason) {
    case 1:
        return Tx(Text_3h_pe_admin);
    case 2:
        return Tx(Text_3a_wrngwcap);
    case 3:
        return Tx(Text_3h_falsesta);
    case 4:
        return Tx(Text_3h_pe_speed);
    case 5:
        return Tx(Text_3h_pe_short);
    case 6:
        return Tx(Text_3h_pe_mustp);
    default:
        return nullptr;
    }
}

int FlagsOn()
{
    // The race's flag option comes with the race set-up; flags show until then.
    return 1;
}

void RaceDescription(const RaceObject &race)
{
    char scheme[32] = {};
    // The zeroed buffer covers the case of no world: the scheme name stays empty and the caption
    // starts with the separator or the reversed mark.
    if (CurrentWorld != nullptr) {
        CurrentWorld->FormatLightSchemeName(scheme, CurrentWorld->lightSchemeIndex);
    }
    char name[64];
    if (race.reversed != 0) {
        std::snprintf(name, sizeof(name), "%s [%s]", scheme, Tx(Text_3a_reversed));
    } else {
        std::snprintf(name, sizeof(name), "%s", scheme);
    }
    char kind[64];
    const int code = race.raceLength;
    // Qualifying is tested before the race length, so the length code has no say in its text. Hot
    // laps come next for the same reason.
    if (RaceKind == 2) {
        if (race.qualifyMinutes == 1) {
            std::snprintf(kind, sizeof(kind), "%s", Tx(Text_3a_qual1min));
        } else {
            // The translated text is itself the format here, so each translation has to keep
            // exactly one integer conversion. The hour and lap texts below follow the same rule.
            std::snprintf(kind, sizeof(kind), Tx(Text_3a_qualxmin), race.qualifyMinutes);
        }
    } else if (race.hotLapMode != 0) {
        std::snprintf(kind, sizeof(kind), "%s", Tx(Text_3a_clhotlap));
    } else if (code == 0) {
        std::snprintf(kind, sizeof(kind), "%s", Tx(Text_3a_practice));
    } else if (HudLesson() != 0 && LapsFromCode(code) == 1) {
        std::snprintf(kind, sizeof(kind), "%s", Tx(Text_3g_cltrning));
    } else if (code >= 191) {
        // Length codes from 191 up stand for hours and lower non-zero ones for laps, so this test
        // has to come before the plain lap case. One hour and one lap have texts of their own
        // without a number.
        const int hours = HoursFromCode(code);
        if (hours == 1) {
            std::snprintf(kind, sizeof(kind), "%s", Tx(Text_3a_clonehor));
        } else {
            std::snprintf(kind, sizeof(kind), Tx(Text_3a_cl_xhors), hours);
        }
    } else {
        const int laps = LapsFromCode(code);
        if (laps == 1) {
            std::snprintf(kind, sizeof(kind), "%s", Tx(Text_3a_clonelap));
        } else {
            std::snprintf(kind, sizeof(kind), Tx(Text_3a_cl_xlaps), laps);
        }
    }
    char text[160];
    // The skill name is added offline and outside hot laps. The comparison with SkillLevelCount
    // keeps a level past the last one from being looked up.
    if (OnlineFlag == 0 && race.hotLapMode == 0 && race.aiLevel < SkillLevelCount) {
        std::snprintf(text, sizeof(text), "%s : %s (%s)", name, kind, SkillLevelName(race.aiLevel));
    } else {
        std::snprintf(text, sizeof(text), "%s : %s", name, kind);
    }
    HudDrawCaption(text, CaptionColour());

    char pit[96] = {};
    if (IsMandatoryPitStop()) {
        std::snprintf(pit, sizeof(pit), "%s ^3%s^8", Tx(Text_3g_pitstopr), "yes");
    }
    char line[192];
    if (race.wind != 0 && CurrentWorld != nullptr) {
        const float speed = CurrentWorld->wind.baseSpeed;
        const int mph = SpeedUnitKmh == 0;
        char wind[80];
        // The translated format takes a floating-point value and then a unit text, in that order.
        // The base speed is in metres per second: 10 shows as 22.37 mph or 36 km/h before the
        // format's own rounding.
        std::snprintf(wind, sizeof(wind), Tx(Text_3a_windsp_x),
                      static_cast<double>(mph ? speed * 2.237f : speed * 3.6f),
                      mph ? Tx(Text_3a_smallmph) : Tx(Text_3a_smallkmh));
        // There is one small line for both facts, so wind and pit stop are joined with a dash when
        // both apply. Drawing them separately would put two texts in the same place.
        if (pit[0] != 0) {
            std::snprintf(line, sizeof(line), "%s - %s", wind, pit);
        } else {
            std::snprintf(line, sizeof(line), "%s", wind);
        }
        DrawSecondCaption(line, CaptionColour());
    } else if (pit[0] != 0) {
        DrawSecondCaption(pit, CaptionColour());
    }
}

}  // namespace

// The test for text entry sits here so that callers need not make it. The big caption does not
// depend on it and stays while the player types.
void DrawSecondCaption(const char *text, uint32_t colour)
{
    if (TextEntryActive != 0) {
        return;
    }
    HudDrawSmall(text, colour);
}

int DrawVoteCaption()
{
    int32_t ticks = 0;
    int restarts = 0;
    const int kind = HudLinks.voteKind != nullptr ? HudLinks.voteKind(&ticks, &restarts) : 0;
    const char *subject = nullptr;
    // This default is the verb for kind 4, whose branch sets the subject alone. Kinds 1 to 3
    // replace it.
    const char *verb = "ENDS";
    if (kind == 1) {
        subject = Tx(Text_3a_race_hdr);
        verb = "RESTARTS";
    } else if (kind == 2 || kind == 3) {
        subject = kind == 3 ? "Qualifying" : Tx(Text_3a_race_hdr);
        verb = restarts ? "RESTARTS" : "STARTS";
    } else if (kind == 4) {
        subject = Tx(Text_3a_race_hdr);
    } else {
        return 0;   // no vote, or a kind this program does not know
    }
    char text[96];
    // At 100 ticks a second the division plus one counts whole seconds and ends on 1: 250 ticks
    // show 3, 99 show 1, and exactly 300 show 4.
    std::snprintf(text, sizeof(text), "%s %s : %d", subject, verb, ticks / 100 + 1);
    HudDrawCaption(text, PackRgb(RoadGearLedColour.red, RoadGearLedColour.green, RoadGearLedColour.blue));
    return 1;
}

int DrawSystemCaption(uint32_t colour)
{
    // Answering 1 without drawing suppresses the car captions too, since DrawHudCaption returns on
    // any non-zero answer.
    if (HudOptionsTab() != 0 || HudShown == 2) {
        return 1;
    }
    // With the HUD hidden, captions go on only outside a lesson and with bit 0x8000 of
    // EditorOptions set.
    if (HudShown == 0 && (HudLesson() != 0 || (EditorOptions & 0x8000) == 0)) {
        return 1;
    }
    if (ExitState != 0) {
        HudDrawCaption("exiting...", colour);
        return 1;
    }
    // The call both tests and draws, so it belongs at this exact place in the order. Calling it
    // earlier as a mere test would already put the vote on the screen.
    if (DrawVoteCaption() != 0) {
        return 1;
    }
    if (HudPendingAction != 0) {
        HudDrawCaption(PendingActionText(HudPendingAction), colour);
        return 1;
    }
    if (ReplayErrorFlag != 0 && MultiplayerReplayPlaying != 0) {
        if (BlinkOn()) {
            HudDrawCaption("replay OOS error", colour);
        }
        // The return is outside the blink test on purpose: in the dark half the caption still
        // holds its place. Otherwise a lower caption would flash up between the blinks. The two
        // blinking captions below work the same way.
        return 1;
    }
    // A single-player replay found out of sync stands still until it is
    // left, rewound or another one is loaded.
    if (ReplayOutOfSync != 0) {
        if (BlinkOn()) {
            HudDrawCaption(Tx(Text_3a_reploose), colour);
        }
        return 1;
    }
    if (Paused != 0) {
        if (BlinkOn()) {
            HudDrawCaption(Tx(Text_3a_pausetxt), colour);
        }
        return 1;
    }
    // The link entry may be empty, and an empty text counts as no problem just like null.
    const char *problem = HudLinks.worldProblem != nullptr ? HudLinks.worldProblem() : nullptr;
    if (problem != nullptr && problem[0] != 0) {
        HudDrawCaption(problem, colour);
        return 1;
    }
    // With no race the answer is 0, so DrawHudCaption goes on and has to test the race pointer for
    // itself before reading it.
    if (RaceObjectPtr == nullptr || RaceObjectPtr->carsOk != 0) {
        return 0;
    }
    HudDrawCaption(Tx(Text_3a_carerror), colour);
    return 1;
}

void DrawHudCaption(CarObject *car)
{
    const uint32_t colour = CaptionColour();
    if (DrawSystemCaption(colour) != 0) {
        return;
    }
    // The system captions need no car, so they come before this test, while the code below reads
    // through the pointer. In dedicated mode the missing car is passed over silently.
    if (car == nullptr) {
        if (DedicatedMode == 0) {
            HudDrawCaption("no cars in race", colour);
        }
        return;
    }
    RaceObject *race = RaceObjectPtr;
    char text[128];
    // The wrong-way warning with its consequence (1 kick, 2 ban, 3 spectate).
    int consequence = 0;
    if (HudCarLinks.wrongWay != nullptr && HudCarLinks.wrongWay(car, &consequence) != 0) {
        const char *what = consequence == 1   ? Tx(Text_3g_caps_kik)
                           : consequence == 2 ? Tx(Text_3g_caps_ban)
                           : consequence == 3 ? Tx(Text_3g_caps_spe)
                                              : nullptr;
        if (what != nullptr) {
            std::snprintf(text, sizeof(text), "%s : %s - %s", Tx(Text_3g_caps_wrn), Tx(Text_3a_wrngwcap), what);
        } else {
            std::snprintf(text, sizeof(text), "%s : %s", Tx(Text_3g_caps_wrn), Tx(Text_3a_wrngwcap));
        }
        HudDrawCaption(text, PackRgb(255, 0, 0));
        return;
    }
    if (HudCarLinks.retired != nullptr && HudCarLinks.retired(car) != 0) {
        HudDrawCaption(Tx(Text_3a_retrdcap), colour);
        return;
    }
    if (HudTitle[0] != 0) {
        HudDrawCaption(HudTitle, colour);
        return;
    }
    if (FlagsOn()) {
        if (HudCarLinks.yellowFlag != nullptr && HudCarLinks.yellowFlag(car) != 0) {
            // The hold is refilled on each call while the flag condition lasts, so the caption
            // stays for another 100 ticks, one second, after it ends. This keeps a condition that
            // comes and goes from flickering.
            YellowFlagHold = 100;
        }
        if (YellowFlagHold > 0) {
            HudDrawCaption(Tx(Text_3g_yellcaps), HudColourYellow);
            // Returning here means the blue flag is not even asked about while yellow shows, so
            // its hold is not refilled during that time.
            return;
        }
        if (HudCarLinks.blueFlag != nullptr && HudCarLinks.blueFlag(car) != 0) {
            BlueFlagHold = 100;
        }
        if (BlueFlagHold > 0) {
            HudDrawCaption(Tx(Text_3g_bluecaps), HudColourBlue);
            return;
        }
    }
    if (HudCarLinks.remotePitStop != nullptr && HudCarLinks.remotePitStop(car) != 0) {
        HudDrawCaption(Tx(Text_3g_pit_stop), colour);
        return;
    }
    if (car->statusText[0] != 0) {
        char status[sizeof(car->statusText) + 1] = {};
        // The status text may fill its whole array without a closing zero. The precision stops the
        // read at the array's end, and the buffer is one byte larger to make room for the zero.
        std::snprintf(status, sizeof(status), "%.*s", static_cast<int>(sizeof(car->statusText)), car->statusText);
        HudDrawCaption(status, colour);
        return;
    }
    // This is the car's own count, apart from the link's warning above, and it names no
    // consequence. A count of exactly 200 does not show it yet.
    if (FlagsOn() && car->wrongWayCount > 200) {
        HudDrawCaption(Tx(Text_3a_wrngwcap), colour);
        return;
    }
    if (const char *penalty = PenaltyText(car->penalty)) {
        HudDrawCaption(penalty, colour);
        const int reason = HudCarLinks.penaltyReason != nullptr ? HudCarLinks.penaltyReason(car) : 0;
        if (const char *line = PenaltyReasonText(reason)) {
            DrawSecondCaption(line, colour);
        }
        return;
    }
    if (OwnEngineStopped(*car)) {
        HudDrawCaption("ENGINE STOPPED", colour);
        IgnitionHint(text, sizeof(text));
        DrawSecondCaption(text, colour);
        return;
    }
    // The last time shows while the car's countdown runs. The label tells a full lap from a split
    // by whether the lap line was the one crossed.
    if ((ScreenFlags & 0x8000) != 0 && car->countdown > 0 && car->lastTime > 0) {
        FormatRaceTime(text, sizeof(text), car->lapLineCrossed ? Tx(Text_3a_smllaptm) : Tx(Text_3a_smlspltm), 1,
                       static_cast<int>(car->lastTime), 0);
        HudDrawCaption(text, colour);
        return;
    }
    if (race == nullptr) {
        return;
    }
    // In ticks of a hundredth of a second, the race description stays for 5 s, or 3 s for hot
    // laps. A lesson enters the branch below at once.
    const uint32_t loadedDelay = race->hotLapMode != 0 ? 300u : 500u;
    if (race->tick >= loadedDelay || HudLesson() != 0) {
        float cross = 0.0f;
        const GameSession *session = GameSessionPtr;
        const int freeOrFixed = session != nullptr && IsFreeOrFixedView(*session);
        if (!freeOrFixed && HudCarLinks.pitLaneHint != nullptr && HudCarLinks.pitLaneHint(car, &cross) != 0) {
            // The track's side sign is +1 on every site.
            const char hint[2] = {static_cast<char>(cross > 0.7071f ? 0x8B : 0x9B), 0};
            // 0.7071 is the sine of 45 degrees. For unit directions, a car 90 degrees off gives 1
            // and gets a mark, while one 150 degrees off gives 0.5 and gets only the speed limit.
            if (cross > 0.7071f || cross < -0.7071f) {
                HudDrawCaptionLatin(hint, colour);
            }
            // 255 stands for no limit, so a missing world and an unlimited one both leave out the
            // second line.
            const int limit = CurrentWorld != nullptr ? CurrentWorld->GetLowestSpeedLimit() : 255;
            if (limit > 0 && limit < 255) {
                const int mph = SpeedUnitKmh == 0;
                // The limit is held in km/h: 80 becomes 49.7 and shows as 50 mph.
                const int shown = mph ? static_cast<int>(std::lround(limit * 0.6213889)) : limit;
                std::snprintf(text, sizeof(text), "%d %s", shown, mph ? Tx(Text_3a_smallmph) : Tx(Text_3a_smallkmh));
                DrawSecondCaption(text, colour);
            }
            return;
        }
        if (race->hotLapMode != 0 && HudLesson() == 0) {
            // Without a world, 4 is outside the range tested below, so the countdown falls back to
            // the race tick. Light states 1, 2 and 3 show as 3, 2 and 1.
            const int state = CurrentWorld != nullptr ? CurrentWorld->startLightState : 4;
            const uint32_t countdown = static_cast<uint32_t>(race->countdownSeconds) * 100u;
            if (state > 0 && state < 4 && race->raceLength != 0) {
                std::snprintf(text, sizeof(text), Tx(Text_3a_readynum), 4 - state);
                HudDrawCaption(text, colour);
            } else if (race->tick < countdown) {
                // The test above keeps this unsigned subtraction from wrapping. With a 5 s
                // countdown, tick 350 leaves 150 and shows 2, tick 499 shows 1, and ticks 500 to
                // 699 show GO.
                std::snprintf(text, sizeof(text), Tx(Text_3a_readynum),
                              static_cast<int>((countdown - race->tick) / 100 + 1));
                HudDrawCaption(text, colour);
            } else if (race->tick < countdown + 200) {
                HudDrawCaption("GO", colour);
            }
        }
        return;
    }
    RaceDescription(*race);
}
