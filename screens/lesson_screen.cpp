/*
 * Runs one driving lesson as a menu page: it checks the lesson's description, shows its texts,
 * drives an offline session and shows the verdict. StartLesson builds the page, and Frame then
 * runs it, taking one path without a game session and another with one. LessonState carries the
 * drive along: DriveLesson sets it, judging moves it on, and Frame clears it once the session is
 * gone. A button chosen during a session ends that session first and waits in pendingChoice for
 * Frame. The lesson overwrites shared setup globals, so StartLesson saves them and LeaveLesson
 * puts them back before the page is deleted.
 */
#include "screens/lesson_screen.h"

#include <cstdio>
#include <cstring>

#include "core/car_table.h"
#include "core/colour.h"
#include "core/debug_log.h"
#include "core/file_handover.h"
#include "core/main_window.h"
#include "core/player_file.h"
#include "core/settings.h"
#include "core/shell_globals.h"
#include "core/text_utils.h"
#include "core/translation_table.h"
#include "net/game_batch.h"
#include "net/race_setup_packets.h"
#include "platform/file_system.h"
#include "platform/keys.h"
#include "race/driver_names.h"
#include "race/game_session.h"
#include "race/game_state.h"
#include "race/player_record.h"
#include "race/race_object.h"
#include "race/session_keys.h"
#include "race/session_pointer.h"
#include "render/material.h"
#include "render/render_device.h"
#include "render/geometry_batch.h"
#include "render/standard_textures.h"
#include "render/texture_files.h"
#include "render/texture_manager.h"
#include "scene/hud.h"
#include "ui/interface_colours.h"
#include "ui/interface_draw.h"
#include "ui/interface_items.h"
#include "ui/message_lines.h"
#include "ui/row_builders.h"
#include "ui/translation.h"
#include "vehicle/car_object.h"
#include "world/layout.h"
#include "world/track_sites.h"
#include "world/world.h"
#include "world/world_config.h"

// Set at the very end of a successful StartLesson, so a refused page never appears here. It does
// not own the page, which Frame deletes.
LessonPage *CurrentLesson = nullptr;
// Left at 1 when the page closes through the next button; Back closes the page without touching
// it.
int NextLessonRequest = 0;

namespace {

constexpr float LessonRowHeight = 0.06f;
constexpr float LessonTextSize = 0.03f;
constexpr float LessonPanelMargin = 0.02f;
constexpr float LessonPictureSide = 1.4f;
constexpr float LessonPictureFrame = 0.02f;
constexpr uint32_t LessonPanelShade = 0x80000000u;
constexpr uint32_t LessonPictureBlack = 0xFF000000u;
// The texture load mode of the lesson pictures (data\training\<name>.jpg).
constexpr int LessonPictureLoadMode = 4;
// An upper limit: AddLessonAi stops earlier when free names or race slots run out.
constexpr int LessonAiDrivers = 3;

// The cast checks nothing, so it is valid just for pages made by StartLesson, which registers the
// handlers that use it.
LessonPage *AsLesson(MenuPage *page)
{
    return static_cast<LessonPage *>(page);
}

void PrintLessonProblem(const char *text)
{
    PrintMessage(text, &MessageColours[ColourSalmon]);
}

// False both without a world and during a load, since layout objects may be touched in neither
// case.
bool LessonWorldLoaded()
{
    return CurrentWorld != nullptr && !WorldIsLoading(CurrentWorld);
}

// Null without a race or a local slot, so callers must test it. Look the car up again after a
// session frame, which may have ended the race.
CarObject *LessonLocalCar()
{
    RaceObject *race = RaceObjectPtr;
    if (race == nullptr) {
        return nullptr;
    }
    int index = 0;
    PlayerSlot *slot = race->FirstLocalSlot(&index);
    return slot != nullptr ? slot->car : nullptr;
}

// Harmless without a picture, so it can run before each load as well as when the page is left.
void ReleaseLessonImage(LessonPage *lesson)
{
    if (lesson->picture != nullptr) {
        // Read the texture out first: once the material is deleted, the page has no other way to
        // reach it.
        TextureRecord *texture = lesson->picture->texture;
        DeleteMaterial(&lesson->picture);
        // The placeholder is a global texture and not this lesson's to delete.
        if (texture != nullptr && texture != PlaceholderTexture) {
            DeleteTexture(texture);
        }
        lesson->picture = nullptr;
    }
}

// The saved settings and names put back, the lesson's layout gone.
void LeaveLesson(LessonPage *lesson)
{
    // Cleared only if it still points here: a refused page was never made current and must leave
    // another page's pointer alone.
    if (CurrentLesson == lesson) {
        CurrentLesson = nullptr;
    }
    LessonResultEntry = nullptr;
    LessonWatchedCar = nullptr;
    ReleaseLessonImage(lesson);
    if (GameSessionPtr == nullptr) {
        LessonState = 0;
        LessonOwnFinishFlag = 0;
        LessonFreeDriveFlag = 0;
        LessonMinimumStop = 0;
    }
    if (LessonWorldLoaded()) {
        RemoveAllLayoutObjects();
    }
    ClearLayoutName();
    // Refused pages come through here too, which is why StartLesson saves these values before its
    // first check.
    SetupQualifyMinutes = lesson->savedQualifyMinutes;
    SetupRaceLength = lesson->savedRaceLength;
    SetupWind = lesson->savedWind;
    // The four entries of savedFuel have a fixed meaning by position and must match the order in
    // StartLesson.
    DefaultPitStrategy.fuelStart = lesson->savedFuel[0];
    DefaultPitStrategy.fuelPit = lesson->savedFuel[1];
    DefaultPitStrategy.tyreLimit = lesson->savedFuel[2];
    DefaultPitStrategy.strategy = lesson->savedFuel[3];
    CopyString(SelectedCarName, lesson->savedCar, sizeof(SelectedCarName));
    CopyString(SetupName, lesson->savedSetup, sizeof(SetupName));
    CopyString(ColoursName, lesson->savedColours, sizeof(ColoursName));
}

// A refused start: the name printed, the page closed at once.
MenuPage *RefuseLesson(LessonPage *lesson, const char *name)
{
    char text[128];
    std::snprintf(text, sizeof(text), "%s %s", Tx(Text_3a_cnocolon), name);
    PrintLessonProblem(text);
    // Closed but not deleted: the caller still gets a valid pointer, and Frame's inactive branch
    // later restores the settings and frees the page.
    ClosePage(lesson);
    return lesson;
}

// The lesson's layout (if any) in place of whatever the world held.
void CheckLessonLayout(LessonPage *lesson)
{
    // The request is dropped even if the world is not ready, so callers test for a loaded world
    // first, as Frame and DriveLesson do.
    lesson->layoutCheck = 0;
    if (!LessonWorldLoaded()) {
        return;
    }
    RemoveAllLayoutObjects();
    // A lesson without a layout name is normal: the old objects go and nothing replaces them.
    if (lesson->header.layout[0] != 0 && !LoadTrainingLayout(lesson->header.layout)) {
        char text[128];
        std::snprintf(text, sizeof(text), "%s %s", Tx(Text_3a_cnocolon), lesson->header.layout);
        PrintLessonProblem(text);
    }
    // Reached with or without a new layout, and even after a failed load, because the objects have
    // changed in each case.
    BuildLayoutRoute(0);
}

// Adds computer drivers until the limit, the last slot or the last free name is reached. Stopping
// early is no error: the lesson then starts with fewer opponents.
void AddLessonAi(RaceObject *race, const char *car)
{
    for (int n = 0; n < LessonAiDrivers && race->slotCount < MaxRaceSlots; ++n) {
        int index = 0;
        if (!FindFreeAiName(&index)) {
            return;
        }
        PlayerInfo info;
        if (!FillAiPlayerInfo(&info, AiDriverNames[index].name, 0, car)) {
            return;
        }
        // Ids count from 1 and grid places from 0: with two drivers already in, the next gets id 3
        // and grid index 2.
        info.playerId = static_cast<uint8_t>(race->slotCount + 1);
        info.gridIndex = static_cast<uint8_t>(race->slotCount);
        PlayerSlot *slot = race->AddSlot(info);
        if (slot == nullptr) {
            return;
        }
        FillAiCarRecord(slot, index, car);
    }
}

// The drive: an offline race of the lesson's car entered at once.
void DriveLesson(LessonPage *lesson)
{
    // Returning here leaves the texts and the drive button as they were, so the player can simply
    // try again.
    if (!LessonWorldLoaded() || GameSessionPtr != nullptr) {
        LogPrintf("Lesson : %s - no drive (%s)", lesson->name, GameSessionPtr != nullptr ? "session" : "no track");
        return;
    }
    LogPrintf("Lesson : %s - drive", lesson->name);
    // The layout must be in place before LayoutHasStartPoint is asked below.
    CheckLessonLayout(lesson);
    const LessonHeader &header = lesson->header;
    ResetSessionAsHost();
    RaceObject *race = CreateRaceObject();
    race->aiLevel = 4;
    race->countdownSeconds = 4;
    race->qualifyMinutes = 0;
    race->SetRaceLength(SetupRaceLength);
    race->wind = 0;
    race->hotLapMode = 0;
    race->carsOk = 1;
    CopyString(race->trackName, MapName, sizeof(race->trackName));
    race->config = static_cast<uint32_t>(CurrentWorld->config);
    race->reversed = 0;
    race->lightScheme = static_cast<uint32_t>(TrackLighting);
    // Replaces the player's own pit strategy, as the copy below replaces the selected car;
    // LeaveLesson puts the saved values back.
    DefaultPitStrategy = PitStrategy{};
    DefaultPitStrategy.fuelStart = 50;
    DefaultPitStrategy.fuelPit = 50;
    DefaultPitStrategy.tyreLimit = 30;
    DefaultPitStrategy.strategy = 1;
    CopyString(SelectedCarName, header.car, sizeof(SelectedCarName));
    // The computer drivers' knowledge loads only while racing.
    GameState = 2;
    // Opponents join only a race lesson whose layout has no start point. They go in before the
    // player, whose grid index is the slot count at that moment, so the player starts behind them.
    if (header.type == LessonRace && !LayoutHasStartPoint()) {
        AddLessonAi(race, header.car);
    }
    PlayerInfo info;
    FillPlayerInfo(&info, header.car);
    info.playerId = static_cast<uint8_t>(race->slotCount + 1);
    info.gridIndex = static_cast<uint8_t>(race->slotCount);
    if (PlayerSlot *slot = race->AddSlot(info)) {
        LoadCarRecord(slot, header.car);
    }
    LessonState = LessonDriving;
    // Stored at a hundred times the header's value: 3 in the header becomes 300 here.
    LessonMinimumStop = header.minimumStop * 100;
    LessonOwnFinishFlag = header.type == LessonStopping ? 1 : 0;
    LessonFreeDriveFlag = header.type == LessonFreeDrive ? 1 : 0;
    // Installed for every lesson type; OnResult itself ignores all but race lessons.
    LessonResultEntry = Lesson::OnResult;
    RaceKind = 1;
    GameState = 2;
    lesson->judged = 0;
    lesson->verdict = LessonVerdict{};
    Lesson::ClearTexts(lesson);
    // With no button mode, the Return key falls through to the session in OnKey instead of acting
    // as a page button.
    lesson->buttonMode = LessonButtonsNone;
    ResetLessonDrive(&lesson->drive);
    LogPrintf("Lesson : %d drivers, %s", race->slotCount, header.car);
    // Comes last, because Frame takes the driving path as soon as a session exists and then relies
    // on all the state set above.
    EnterSession(lesson, SessionLesson, 0);
}

// The verdict into the objective block, the stored result raised.
void JudgeLessonPage(LessonPage *lesson)
{
    // Moving the state on first keeps a drive from being judged twice: neither DriveFrame nor
    // Frame matches this state again.
    LessonState = LessonJudged;
    lesson->judged = 1;
    Lesson::ClearTexts(lesson);
    JudgeLesson(lesson->header, &lesson->drive, &lesson->verdict);
    // Bounded by both the verdict's own count and the room in the block; surplus lines are
    // dropped.
    for (int i = 0; i < lesson->verdict.lineCount && i < TextBlock::MaxLines; ++i) {
        CopyString(lesson->objective.lines[i], lesson->verdict.lines[i], TextBlock::LineSize);
    }
    lesson->buttonMode = lesson->verdict.passed ? LessonButtonsNext : LessonButtonsTryAgain;
    // The order of the tests matters: a failed lesson or a free drive never reaches
    // RaiseLessonResult, and the player file is written only when that call reports a change.
    if (lesson->verdict.passed && lesson->header.type != LessonFreeDrive &&
        RaiseLessonResult(PlayerLessons, lesson->listIndex, lesson->verdict.standard)) {
        WritePlayerFile();
    }
}

// One frame of the drive around the session frame.
void DriveFrame(LessonPage *lesson)
{
    // Frame calls this only while a session exists, so the pointer needs no test here.
    GameSession &session = *GameSessionPtr;
    if (CurrentWorld != nullptr && WorldIsLoading(CurrentWorld)) {
        StepRaceTrackLoad();
        return;
    }
    // Set just for the length of the session frame, so that no car pointer is left behind if the
    // frame ends the race.
    LessonWatchedCar = LessonLocalCar();
    SessionFrame(session);
    LessonWatchedCar = nullptr;
    // The frame may have ended the session, and the reference above is then dead. Frame does the
    // judging on its next call.
    if (GameSessionPtr == nullptr) {
        return;
    }
    const CarObject *car = LessonLocalCar();
    if (car != nullptr && LessonState == LessonDriving) {
        ReadLessonCar(&lesson->drive, *car);
    }
    if (LessonState == LessonDriving) {
        const int step = StepLessonTimer(&lesson->drive, lesson->header, car, FrameElapsed);
        if (step == LessonTimerOutOfTime) {
            // Running out of time only puts up a title; it takes LessonTimerExpired to end the
            // drive.
            SetHudTitle(Tx(Text_3g_not_time));
        } else if (step == LessonTimerExpired) {
            EndLessonDrive();
        }
    }
    // Tested last, so a drive ended by the session frame or the timer above is judged in this same
    // frame. LessonEndedAtOnce is left for Frame, once the session is gone.
    if (LessonState == LessonEnded) {
        JudgeLessonPage(lesson);
    }
}

// The panel's height follows the line count. Four lines at top -0.75 give a panel from -0.77 to
// -0.49: 0.24 for the rows, then 0.04 less the margin of 0.02.
void AddLessonBlock(const TextBlock &block, float left, float top, float right, MenuPage *page)
{
    const int lines = block.CountLines();
    DrawShadeRect(left - LessonPanelMargin, top - LessonPanelMargin, right + LessonPanelMargin,
                  top + LessonRowHeight * static_cast<float>(lines) + 0.04f - LessonPanelMargin, LessonPanelShade);
    block.AddItems(left, top, right, LessonRowHeight, page);
}

// Horizontal and vertical factors never shrink together: a ScreenAspect of 0.75 gives 0.75 here
// and 1 from LessonAspectV, while 1.25 gives 1 and 0.8.
float LessonAspectH()
{
    return ScreenAspect < 1.0f ? ScreenAspect : 1.0f;
}

float LessonAspectV()
{
    return ScreenAspect > 1.0f ? 1.0f / ScreenAspect : 1.0f;
}

void DrawLessonPicture(const LessonPage *lesson)
{
    // The comparison relies on the order of the state values. Once Frame has put the state back to
    // 0, the judged flag keeps the picture away from the verdict.
    if (lesson->picture == nullptr || RenderDevice.Device == nullptr || LessonState >= LessonEndedAtOnce ||
        lesson->judged) {
        return;
    }
    const float ah = LessonAspectH();
    const float av = LessonAspectV();
    // The picture hangs on the lower right corner at 1.0. With a ScreenAspect of 0.75, left is 1 -
    // 1.4 * 0.75 = -0.05 and top is 1 - 1.4 = -0.4.
    const float left = 1.0f - LessonPictureSide * ah;
    const float top = 1.0f - LessonPictureSide * (av < 1.0f ? av : 1.0f);
    DrawShadeRect(left - LessonPictureFrame * ah, top - LessonPictureFrame, 1.0f, 1.0f, LessonPictureBlack);
    // Sends the black frame out before the picture's own batch, so that the picture lands on top
    // of it.
    FlushInterfaceBatch();
    // Keeps the corners slightly inside the texture's edge; on a texture 256 texels wide this is
    // one texel.
    constexpr float inset = 1.0f / 256.0f;
    BeginScreenBatch(lesson->picture);
    const uint16_t a = AddScreenVertex(left, top, inset, inset, 0xFFFFFFFFu);
    const uint16_t b = AddScreenVertex(1.0f, top, 1.0f - inset, inset, 0xFFFFFFFFu);
    const uint16_t c = AddScreenVertex(1.0f, 1.0f, 1.0f - inset, 1.0f - inset, 0xFFFFFFFFu);
    const uint16_t d = AddScreenVertex(left, 1.0f, inset, 1.0f - inset, 0xFFFFFFFFu);
    AddScreenQuad(a, b, c, d);
    FlushScreenBatch();
}

void AddLessonItems(LessonPage *lesson)
{
    BeginRows(lesson->title, 0, 1);
    // OnKey ignores keys during a load, so the Back button is offered here as the way out.
    if (CurrentWorld != nullptr && WorldIsLoading(CurrentWorld)) {
        AddItemLatin(nullptr, -0.5f, -0.1f, 0.5f, -0.04f, 0, CurrentWorld->progressText, 0, 0, ItemTextCentre,
                     &InterfaceColours.bigText, nullptr);
        AddBackButton(lesson, LessonChoiceBack, Lesson::Choice);
        return;
    }
    DrawLessonPicture(lesson);
    const int targetLines = lesson->targets.CountLines();
    float bottom = -0.75f;
    if (lesson->showingTexts) {
        const int objectiveLines = lesson->objective.CountLines();
        const int n = objectiveLines > targetLines ? objectiveLines : targetLines;
        // Fewer lines push the top down, so the lower edge stays put: four lines start at -0.75
        // and two at -0.63, and bottom comes to -0.47 for both.
        const float top = -0.75f + static_cast<float>(4 - n) * LessonRowHeight;
        AddLessonBlock(lesson->objective, -0.9f, top, 0.6f, lesson);
        if (targetLines > 0) {
            AddLessonBlock(lesson->targets, 0.64f, top, 0.9f, lesson);
        }
        bottom = top + LessonRowHeight * static_cast<float>(n) + 0.04f;
        // Ends the text short of the picture and its frame. With a ScreenAspect of 0.75 this is 1
        // - 1.05 - 0.015 - 0.04 = -0.105.
        const float right = lesson->picture != nullptr ? 1.0f - LessonPictureSide * LessonAspectH() -
                                                             LessonPictureFrame * LessonAspectH() - 0.04f
                                                       : 0.9f;
        for (const TextBlock *block : {&lesson->purpose, &lesson->tips}) {
            const int lines = block->CountLines();
            // A block of one line or none is skipped without moving bottom, so the next block
            // takes its place.
            if (lines > 1) {
                const float y = bottom + 0.09f;
                AddLessonBlock(*block, -0.9f, y, right, lesson);
                bottom = y + LessonRowHeight * static_cast<float>(lines) + 0.04f;
            }
        }
    } else if (lesson->objective.CountLines() > 0) {
        // After a drive this block holds the verdict lines that JudgeLessonPage copied in.
        AddLessonBlock(lesson->objective, -0.5f, -0.75f, 0.5f, lesson);
    }
    AddBackButton(lesson, LessonChoiceBack, Lesson::Choice);
    switch (lesson->buttonMode) {
    case LessonButtonsDrive:
        AddForwardButton(lesson, LessonChoiceDrive, Lesson::Choice);
        break;
    case LessonButtonsNext:
        AddItem(lesson, -0.25f, 0.85f, 0.25f, 1.0f, LessonChoiceTexts, Tx(Text_3g_lsn_trya), 0, 0, ItemBarButton,
                &InterfaceColours.buttonAlt, Lesson::Choice);
        // The last lesson changes only the caption; the choice sent is the same.
        AddForwardButton(lesson, LessonChoiceNext, Lesson::Choice,
                         Tx(lesson->lastLesson ? Text_3g_lsn_fini : Text_3g_lsn_next));
        break;
    case LessonButtonsTryAgain:
        AddForwardButton(lesson, LessonChoiceTexts, Lesson::Choice, Tx(Text_3g_lsn_trya));
        break;
    default:
        break;
    }
}

void RunLessonChoice(LessonPage *lesson, int choice)
{
    switch (choice) {
    case LessonChoiceBack:
        ClosePage(lesson);
        break;
    case LessonChoiceDrive:
        DriveLesson(lesson);
        break;
    case LessonChoiceTexts:
        Lesson::ShowTexts(lesson);
        lesson->judged = 0;
        // Has Frame set the layout up afresh for the next attempt.
        lesson->layoutCheck = 1;
        break;
    case LessonChoiceNext:
        NextLessonRequest = 1;
        ClosePage(lesson);
        break;
    default:
        break;
    }
}

}  // namespace

// Never returns null: a refused lesson comes back as a closed page with its message already
// printed. The list index says where a pass is stored in the player's results.
MenuPage *StartLesson(MenuPage *parent, const char *name, const char *title, int listIndex, int lastLesson)
{
    LessonPage *lesson = new LessonPage();
    InitMenuPage(lesson, parent, Lesson::Frame, Lesson::OnKey, Lesson::OnMouse, "lesson", 1);
    // 1. The settings the lesson changes.
    lesson->savedQualifyMinutes = SetupQualifyMinutes;
    lesson->savedRaceLength = SetupRaceLength;
    lesson->savedWind = SetupWind;
    lesson->savedFuel[0] = DefaultPitStrategy.fuelStart;
    lesson->savedFuel[1] = DefaultPitStrategy.fuelPit;
    lesson->savedFuel[2] = DefaultPitStrategy.tyreLimit;
    lesson->savedFuel[3] = DefaultPitStrategy.strategy;
    CopyString(lesson->savedCar, SelectedCarName, sizeof(lesson->savedCar));
    CopyString(lesson->savedSetup, SetupName, sizeof(lesson->savedSetup));
    CopyString(lesson->savedColours, ColoursName, sizeof(lesson->savedColours));
    CopyString(lesson->name, name, sizeof(lesson->name));
    CopyString(lesson->title, title != nullptr ? title : name, sizeof(lesson->title));
    lesson->listIndex = listIndex;
    lesson->lastLesson = lastLesson;
    // Done before the checks, because even a refused page needs a call of Frame to restore the
    // settings and free itself.
    SetCurrentScreen(lesson);
    // 2. The description; names that are no plain file names are refused.
    if (!IsPlainFileName(lesson->name) || !ReadLessonFile(&lesson->header, lesson->name, lesson)) {
        char file[64];
        std::snprintf(file, sizeof(file), "%s.lsn", lesson->name);
        return RefuseLesson(lesson, file);
    }
    const LessonHeader &header = lesson->header;
    // 3. The layout file.
    if (header.layout[0] != 0) {
        char path[96];
        std::snprintf(path, sizeof(path), "data\\training\\%s.lyt", header.layout);
        // A missing layout refuses the lesson here, whereas a failure in CheckLessonLayout only
        // prints a message and goes on.
        if (!IsPlainFileName(header.layout) || !FileExists(path)) {
            return RefuseLesson(lesson, header.layout);
        }
    }
    // Only the name is checked: if the picture file is missing, the lesson simply runs without it.
    if (header.picture[0] != 0 && !IsPlainFileName(header.picture)) {
        return RefuseLesson(lesson, header.picture);
    }
    // 4. The car and the track site.
    if (FindCarByName(header.car) < 0) {
        return RefuseLesson(lesson, header.car);
    }
    if (TrackSiteIndex(header.track) < 0) {
        return RefuseLesson(lesson, header.track);
    }
    // 5. The lesson's track and configuration.
    TrackFlip = 0;
    // Three cases: another track, or no world, starts a load; the same track already loaded only
    // switches its configuration; the same track still loading just has TrackConfig set.
    if (!EqualsNoCase(MapName, header.track) || CurrentWorld == nullptr) {
        CopyString(MapName, header.track, sizeof(MapName));
        TrackConfig = header.config;
        if (!LoadRaceTrack()) {
            return RefuseLesson(lesson, header.track);
        }
    } else if (!WorldIsLoading(CurrentWorld)) {
        TrackConfig = header.config;
        SelectConfig(CurrentWorld, header.config, 0);
    } else {
        TrackConfig = header.config;
    }
    if (CurrentWorld == nullptr) {
        return RefuseLesson(lesson, header.track);
    }
    // 6. The texts, the picture.
    Lesson::ShowTexts(lesson);
    // The world may still be loading at this point, so placing the layout is left to Frame.
    lesson->layoutCheck = 1;
    // Minus one means nothing is waiting, as Frame carries out any value from 0 up.
    lesson->pendingChoice = -1;
    LoadLessonImage(lesson);
    CurrentLesson = lesson;
    return lesson;
}

// Any failure leaves the picture null, which the drawing and the text widths allow for.
void LoadLessonImage(LessonPage *lesson)
{
    ReleaseLessonImage(lesson);
    if (RenderDevice.Device == nullptr || !GraphicsEnabled || lesson->header.picture[0] == 0) {
        return;
    }
    char path[96];
    std::snprintf(path, sizeof(path), "data\\training\\%s.jpg", lesson->header.picture);
    if (!FileExists(path)) {
        return;
    }
    // The texture load takes its mode from globals. They are put back right after the call and
    // before its result is tested, so a failed load restores them too.
    const int savedMode = SkinMode;
    const int savedCompress = CompressTextures;
    const int savedLevels = TextureMipLevels;
    SkinMode = LessonPictureLoadMode;
    CompressTextures = 0;
    TextureMipLevels = 1;
    TextureRecord *texture = nullptr;
    const int failed = LoadTextureByName(lesson->header.picture, &texture, 0);
    SkinMode = savedMode;
    CompressTextures = savedCompress;
    TextureMipLevels = savedLevels;
    if (failed != 0 || texture == nullptr || texture == PlaceholderTexture) {
        return;
    }
    lesson->picture = GetMaterial(texture, 0, 0, 1, 0, nullptr);
    if (lesson->picture == nullptr) {
        // Without a material nothing would hold the texture, so it is deleted here; otherwise
        // ReleaseLessonImage finds it through the material.
        DeleteTexture(texture);
    }
}

namespace Lesson {

void ClearTexts(LessonPage *lesson)
{
    lesson->objective.Init(0);
    lesson->purpose.Init(0);
    lesson->tips.Init(0);
    lesson->targets.Init(0);
    lesson->showingTexts = 0;
}

void ShowTexts(LessonPage *lesson)
{
    ClearTexts(lesson);
    if (FILE *file = OpenLessonText(lesson->name, SisterLanguageName)) {
        lesson->objective.ReadSection(file, "^7OBJECTIVE", LessonTextSize, 1.5f);
        // Four lines is the most that AddLessonItems leaves room for at the top; the target times
        // below fill four as well.
        lesson->objective.KeepLines(4);
        lesson->purpose.ReadSection(file, "^7PURPOSE", LessonTextSize, 0.8f);
        const int n = lesson->purpose.KeepLines(7);
        lesson->tips.ReadSection(file, "^7TIPS", LessonTextSize, 0.8f);
        // Purpose and tips share one column: seven purpose lines leave ten for the tips. A purpose
        // of one line or none is not drawn, so the tips may then take 18.
        lesson->tips.KeepLines(n <= 1 ? 18 : 17 - n);
        std::fclose(file);
    } else {
        // Without a text file the page still shows the lesson's name and can be driven.
        CopyString(lesson->objective.lines[0], lesson->name, TextBlock::LineSize);
    }
    if (lesson->header.type == LessonTimed) {
        CopyString(lesson->targets.lines[0], "^7TARGET TIMES", TextBlock::LineSize);
        FormatRaceTime(lesson->targets.lines[1], TextBlock::LineSize, Tx(Text_3a_rsk_prof), 1,
                       lesson->header.firstTime, 0);
        FormatRaceTime(lesson->targets.lines[2], TextBlock::LineSize, Tx(Text_3a_rsk_quik), 1,
                       lesson->header.secondTime, 0);
        FormatRaceTime(lesson->targets.lines[3], TextBlock::LineSize, Tx(Text_3a_rsk_okok), 1,
                       lesson->header.timeLimit, 0);
    }
    lesson->showingTexts = 1;
    lesson->buttonMode = LessonButtonsDrive;
}

// Returns null only after deleting the page, so the caller must not use the old pointer then. A
// page that closes during a call is still returned and is freed on the next one.
MenuPage *Frame(MenuPage *page)
{
    LessonPage *lesson = AsLesson(page);
    if (!lesson->Active) {
        LeaveLesson(lesson);
        delete lesson;
        return nullptr;
    }
    RunChildPage(lesson);
    if (GameSessionPtr == nullptr) {
        // The drive is over (or never began): its state cleared, a drive that
        // ended without its replay judged, a pending choice carried out.
        if (LessonState == LessonEndedAtOnce || LessonState == LessonEnded) {
            JudgeLessonPage(lesson);
        } else if (LessonState == LessonDriving && !lesson->judged) {
            // The session went away before the drive was finished, so there is no verdict and the
            // texts come back.
            ShowTexts(lesson);
        }
        // Must follow the judging above, which depends on this state. It runs once per drive,
        // since it leaves the state at 0.
        if (LessonState != 0) {
            LessonState = 0;
            LessonOwnFinishFlag = 0;
            LessonFreeDriveFlag = 0;
            LessonResultEntry = nullptr;
            lesson->layoutCheck = 1;
        }
        if (lesson->pendingChoice >= 0) {
            const int choice = lesson->pendingChoice;
            // Cleared before the choice runs, so that it is carried out just once.
            lesson->pendingChoice = -1;
            RunLessonChoice(lesson, choice);
            if (!lesson->Active) {
                return lesson;
            }
        }
        if (CurrentWorld != nullptr && WorldIsLoading(CurrentWorld)) {
            StepRaceTrackLoad();
        } else if (CurrentWorld == nullptr) {
            ClosePage(lesson);
            return lesson;
        } else if (lesson->layoutCheck) {
            CheckLessonLayout(lesson);
        }
    } else {
        DriveFrame(lesson);
        // During the drive the page adds no items of its own; once judged, they are added while
        // the session goes on.
        if (GameSessionPtr == nullptr || !lesson->judged) {
            return lesson;
        }
    }
    if (PageHasChild(lesson) || !lesson->Active) {
        return lesson;
    }
    AddLessonItems(lesson);
    return lesson;
}

void OnKey(MenuPage *page, int code)
{
    LessonPage *lesson = AsLesson(page);
    if (CurrentWorld != nullptr && WorldIsLoading(CurrentWorld)) {
        return;
    }
    if (code == VkReturn && lesson->buttonMode != LessonButtonsNone &&
        (GameSessionPtr == nullptr || lesson->judged)) {
        // Indexed by buttonMode, so the entries must follow the order of the mode values. The
        // first is never used, as the test above excludes LessonButtonsNone.
        static const int choices[] = {-1, LessonChoiceDrive, LessonChoiceTexts, LessonChoiceNext};
        Choice(lesson, 0, choices[lesson->buttonMode]);
        return;
    }
    if (GameSessionPtr != nullptr) {
        SessionKey(*GameSessionPtr, code);
        return;
    }
    if (code == VkEscape || code == 'Q' || code == 'X') {
        Choice(lesson, 0, LessonChoiceBack);
    }
}

int OnMouse(MenuPage *page, MouseEvent *event)
{
    if (GameSessionPtr != nullptr) {
        SessionMouse(*GameSessionPtr, *event);
        return 1;
    }
    return DefaultPageInput(page, event);
}

void Choice(MenuPage *page, intptr_t, intptr_t choice)
{
    LessonPage *lesson = AsLesson(page);
    if (GameSessionPtr != nullptr) {
        // The choice cannot run while the session exists, so it is stored for Frame. Choosing next
        // after a pass, for instance, ends the session first and closes the page afterwards.
        EndGameSession();
        lesson->pendingChoice = static_cast<int>(choice);
        return;
    }
    RunLessonChoice(lesson, static_cast<int>(choice));
}

void FailWrongRoute()
{
    LessonPage *lesson = CurrentLesson;
    // Ignored once the drive has ended, so a late report cannot alter what is being judged.
    if (lesson == nullptr || LessonState != LessonDriving) {
        return;
    }
    const char *title = nullptr;
    if (LessonWrongRoute(&lesson->drive, LessonLocalCar(), &title)) {
        SetHudTitle(title);
    }
}

void FailCarCollision()
{
    LessonPage *lesson = CurrentLesson;
    if (lesson == nullptr || LessonState != LessonDriving) {
        return;
    }
    // Filled in by the call below and used only if that returns true.
    const char *title = nullptr;
    if (LessonCarCollision(&lesson->drive, LessonLocalCar(), &title)) {
        SetHudTitle(title);
    }
}

void OnResult(int slotIndex, int row)
{
    LessonPage *lesson = CurrentLesson;
    RaceObject *race = RaceObjectPtr;
    // Results reach this through LessonResultEntry for any lesson type, so the type and the slot
    // range are checked before the slot is read.
    if (lesson == nullptr || race == nullptr || lesson->header.type != LessonRace || slotIndex < 0 ||
        slotIndex >= race->slotCount) {
        return;
    }
    const int local = race->slots[slotIndex].info.kind == KindLocal ? 1 : 0;
    const char *title = nullptr;
    if (LessonResult(&lesson->drive, local, row, &title)) {
        SetHudTitle(title);
    }
}

void EndDrive()
{
    LessonPage *lesson = CurrentLesson;
    if (lesson != nullptr && GameSessionPtr != nullptr) {
        EndGameSession();
        // Ends as if Back had been chosen: Frame closes the page once the session is gone.
        lesson->pendingChoice = LessonChoiceBack;
    }
}

void ReloadImage()
{
    // LoadLessonImage releases the old picture itself, so repeated calls do not pile up textures.
    if (CurrentLesson != nullptr) {
        LoadLessonImage(CurrentLesson);
    }
}

}  // namespace Lesson
