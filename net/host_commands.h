#pragma once

#include <cstdint>

// The host's admin commands: a "/" line that the command interpreter does
// not know, typed on the host or sent by a guest as chat.

// The English result text of the last refused command (64 bytes with its
// zero).
constexpr int HostCommandReplySize = 64;
extern char HostCommandReply[HostCommandReplySize];

// Results of HandleHostCommand.
constexpr int HostCommandNotOne = 0;  // not a host command: the line is chat
constexpr int HostCommandDone = 1;    // handled (also when it did nothing)
constexpr int HostCommandRefused = 2; // the reason is in HostCommandReply

// Where a line came from: the host's own console, scripts, keys and command
// line, or a program outside (an InSim program, the master server). A
// guest's line (c != 0) is never local.
constexpr int HostCommandLocal = 0;
constexpr int HostCommandOutside = 1;

// The race-control message that "rcm_ply" and "rcm_all" put on cars.
constexpr int RaceControlTextSize = 64;
extern char RaceControlText[RaceControlTextSize];


// The line (with its "/") from connection c (0: the host) and its source:
// HostCommandNotOne, HostCommandDone or HostCommandRefused. Lines from a
// guest or from outside may not name the host log, the welcome text or the
// track-rotation file, and the file names they give must be plain (no
// folder separators, drive colon or "..").
int HandleHostCommand(const char *line, int c, int source = HostCommandLocal);

// c = 0: the text printed in light grey; else MP_MESSAGE {43, 0, 0, 0,
// 64-byte text} to connection c's socket.
void SendReportToGuest(const char *text, int c);
// The player leaves the grid (at the idle setup screen) or goes to the
// spectators (remove: is taken out of the race).
void SendSpectateCommand(int playerId, bool remove);
// The race-control message on a car (0: every car); an empty message clears.
void SendCarTextCommand(int playerId);
void ClearCarTextCommand(int playerId);
// MP_PENALTY {66, playerId, kind, 1}, also to the replay recorder.
void SendPenaltyCommand(int playerId, int kind);

// "name number": the number (1 to 5 characters of digits, "^" and "-" after
// a blank) into *number and the name (3..23 characters, zero-filled) into
// name. 0, or the result text number of the refusal (41 or 46).
constexpr int SplitNameSize = 24;
int SplitNameAndNumber(const char *text, char name[SplitNameSize], int *number);
// Refused (true) unless the name has 3..23 characters.
bool IsInvalidUserName(const char *name);

// 1 "m", 2 "find", 3 "w", 4 "ws", 5 "i", else 0 (letter case ignored).
int GetChatCommandKind(const char *word);
// 1 "qual", 2 "laps", 3 "hours", 4 "wind", else 0.
int GetRaceLengthWordKind(const char *word);
// The per-player words: "spec", "pitlane", "rcm_ply", "rcc_ply", "p_dt",
// "p_sg", "p_30", "p_45", "p_clear".
constexpr int PlayerCommandWordCount = 9;
void InitPlayerCommandWords();

// The English text of result text n (the texts this module uses), or "".
const char *HostCommandResultText(int n);

// What the commands need from the layers beside and above the network
// code; registered at start-up. A null member: the command finds nothing to
// do (a script does not exist, InSim is not running ...).
struct HostCommandServices {
    // The setup screen exists with no child page open and no game session.
    int (*setupScreenIdle)();
    // InSim runs / IS_ICM of connection c's (an index) command to the InSim
    // guests.
    int (*inSimRunning)();
    void (*inSimUserCommand)(int c, int playerId, const char *text);
    // Whether a file exists (a path as the program names it, relative to
    // its folder).
    int (*fileExists)(const char *path);
    // Runs the script "data\script\<name>.kzv".
    void (*runScript)(const char *name);
    // The welcome text from a file of the program's folder.
    void (*readWelcomeText)(const char *file);
    // The host log file: appendable, then deleted and started again.
    int (*canAppendToFile)(const char *file);
    void (*startHostLog)(const char *file);
    // The multiplayer replay recording runs / flush it under a name.
    int (*mprRecording)();
    void (*saveMprAs)(const char *name);
    // Layout files of a track code: the names (without "<code>_") into a
    // callback; saving the current layout as "<code>_<name>".
    void (*listLayouts)(const char *trackCode, void (*each)(const char *name, void *context), void *context);
    void (*saveLayout)(const char *fileName);
};
void SetHostCommandServices(const HostCommandServices &services);

// The auto-kick setting while it applies now (the wrong-way rule reads it):
// online, not replaying, with a track and a race length or qualifying, while
// a race runs that has no finisher yet or a qualifying whose time has not run
// out; else 0.
int AutoKickInForce();
