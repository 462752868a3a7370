#pragma once

#include <cstdint>

#include "core/skin_name_check.h"
#include "render/car_skins.h"

// The session's skin list: the car and helmet skins ("car_skin", or "HEL_"
// and a helmet skin) that the cars of the session or of a replay use. The
// cars add to it as they are built or change their skins, the replay
// readers fill it from their files, and after LoadSessionSkins it holds
// exactly the skins this computer does not have.
//
// Every name is the car code, "_" and the skin name, and both parts pass the
// skin-name check before the name is listed: names come from other programs
// and from files, and become file names and download requests.

constexpr int SessionSkinLimit = 64;

struct SessionSkinEntry {
    char name[SkinNameLength];  // zero-terminated; empty ends the list
    uint8_t mark;
};

struct SessionSkinList {
    SessionSkinEntry entries[SessionSkinLimit];
    int count;  // names held
};
extern SessionSkinList SessionSkins;

// Splits a listed name ("car_skin", "HEL_skin" for a helmet), read within
// its SkinNameLength bytes, into the car code and the skin name: false, and
// nothing written, when it is not ended inside the field, is shorter than
// five characters, has no "_" as its fourth, or either part fails the
// skin-name check.
bool SplitSessionSkinName(const char *name, char code[4], char skin[MaxSkinNameLength + 1]);
// Adds "car_skin" unless the list is full, the name is listed already, or
// the code or the skin is refused by the skin-name check: 1 when added.
int AddSessionSkinName(const char *carCode, const char *skinName);
// Clears the mark of every entry.
void ResetSkinListMarks();
// Empties the list.
void ClearSessionSkins();
// The list replaced by the names of a replay file: count fields of
// SkinNameLength bytes, up to the first empty one. A field without its zero
// or with a name that does not pass the check is skipped.
void SetSessionSkinsFromFile(const char (*fields)[SkinNameLength], int count);
// The list in a replay file's layout: 64 fields of SkinNameLength bytes,
// zero-filled behind the names.
void PackSessionSkinNames(uint8_t out[SessionSkinLimit * SkinNameLength]);

// Loads every listed skin whose file is on this computer: a local skin
// (data\skins, or data\skins_dds when DDS skins are forced) in skin mode 1,
// else a downloaded one (data\skins_x, or data\skins_y when the download
// size of its kind is 2) in mode 2 or 3. Loaded names leave the list (a
// load that fails prints the load-file error with the name); afterwards the
// list holds, in order, the skins still to be downloaded.
void LoadSessionSkins();
// The number of names held (after LoadSessionSkins: the missing skins).
int MissingSessionSkins();
