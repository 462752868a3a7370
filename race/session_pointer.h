#pragma once

#include <cstdint>

struct GameSession;
struct MenuPage;

// The session's pointer, mouse, replay-bar buttons, lesson-drive end, the
// text entries it opens and the graphics it reloads. The pointer rules run
// in GameSession::UpdateCursor (race/game_session.h).

// How long a still pointer stays shown (ms), and the move that shows it.
constexpr int PointerShowMs = 1500;
constexpr int PointerMovePixels = 2;

// The end of a lesson drive: within 2 s of the start signal the session
// ends without a replay (lesson state 2); later the drive's replay is saved
// and played as the session's temporary replay (lesson state 3).
void LessonDriveEnd(GameSession &session);
// With a session: LessonDriveEnd (the lesson's call).
void EndLessonDrive();

// The text entries' callbacks: save the single-player or multiplayer replay
// under the name typed; name the viewed car's next lap-data file.
void SaveSprAsEntered(MenuPage *owner, const char *name);
void SaveMprAsEntered(MenuPage *owner, const char *name);
void NameNextLapFile(MenuPage *owner, const char *name);

// The replay bar's buttons: 0 to the start, 1 pause, 2 to the end, 4 views,
// 5 cars (flags bit 1: backwards).
void ReplayBarButton(MenuPage *page, uint32_t flags, int button);

// After the graphics device was rebuilt: each car's graphics, the figures
// made again with the race's seed, the light scheme and environment.
void ReloadSessionGraphics();

// A local player has a slot with a car in the race.
int LocalPlayerInRace();
