/*
 * Keeps the list of skins that the session's cars or a replay use and works out which of them have
 * to be downloaded. Names enter through AddSessionSkinName, directly or from a replay's fields by
 * way of SplitSessionSkinName, and both check the two parts of a name. LoadSessionSkins then loads
 * what is on the disk and shrinks the shared list to the rest, so MissingSessionSkins has its
 * meaning after that call. Names stay packed at the front, with zeroed entries behind them.
 */
#include "race/session_skins.h"

#include <cstdio>
#include <cstring>

#include "core/data_stream.h"
#include "core/settings.h"
#include "core/skin_name_check.h"
#include "core/text_utils.h"
#include "core/translation_table.h"
#include "race/race_links.h"
#include "render/material_textures.h"

SessionSkinList SessionSkins = {};

namespace {

// The longest path is 13 characters of folder, 19 of name and 4 of extension, 36 in all, so it
// fits with its zero.
constexpr int SessionSkinPathLength = 64;

// The skin mode a listed skin loads in: 1 a local skin, 2 and 3 a downloaded
// one (the download size of its kind chooses the folder), 0 when this
// computer does not have it.
int SessionSkinSource(const char *name)
{
    // A local file wins over a downloaded one of the same name.
    if (SkinFileExists(name)) {
        return 1;
    }
    const int helmet = StartsWithNoCase(name, "HEL");
    // The kind's own download size picks the one folder that is searched. With HelmetSkins at 2,
    // "HEL_red" is looked for in data\skins_y alone, and a copy in data\skins_x counts as missing.
    const int large = (helmet ? HelmetSkins : AutoGetSkins) == 2;
    char path[SessionSkinPathLength];
    std::snprintf(path, sizeof(path), large ? "data\\skins_y\\%s.dds" : "data\\skins_x\\%s.dds", name);
    if (!FileExists(path)) {
        return 0;
    }
    return large ? 3 : 2;
}

void PrintSkinLoadError(const char *name)
{
    char text[96];
    std::snprintf(text, sizeof(text), "%s : ^L%s", ResultText(ResultCouldNotLoadFile), name);
    RacePrint(text, RaceMessageWarning);
}

}  // namespace

bool SplitSessionSkinName(const char *name, char code[4], char skin[MaxSkinNameLength + 1])
{
    // A field without its zero is not a name: nothing of it is read.
    const void *end = name != nullptr ? std::memchr(name, 0, SkinNameLength) : nullptr;
    if (end == nullptr) {
        return false;
    }
    const size_t length = static_cast<size_t>(static_cast<const char *>(end) - name);
    // The shortest name has a skin part of one character, such as "ABC_d". The length is tested
    // first, so name[3] is a character of the name.
    if (length < 5 || name[3] != '_' || length - 4 > static_cast<size_t>(MaxSkinNameLength)) {
        return false;
    }
    // The code needs a zero of its own, because "_" follows it in the name. Both parts are checked
    // in place before the outputs are written, so a refusal leaves them untouched.
    const char carCode[4] = {name[0], name[1], name[2], 0};
    if (!IsSafeSkinCode(carCode) || !IsSafeSkinFileName(name + 4)) {
        return false;
    }
    std::memcpy(code, carCode, sizeof(carCode));
    CopyString(skin, name + 4, MaxSkinNameLength + 1);
    return true;
}

int AddSessionSkinName(const char *carCode, const char *skinName)
{
    if (SessionSkins.count >= SessionSkinLimit || !IsSafeSkinCode(carCode) || !IsSafeSkinFileName(skinName)) {
        return 0;
    }
    // Three letters, "_" and at most 15 characters: the name and its zero fit.
    // Zero behind the name too: the whole field goes into replay files.
    char name[SkinNameLength] = {};
    std::snprintf(name, sizeof(name), "%s_%s", carCode, skinName);
    for (int i = 0; i < SessionSkins.count; ++i) {
        // The comparison minds upper and lower case, so two spellings of a name are two entries.
        if (std::strcmp(SessionSkins.entries[i].name, name) == 0) {
            return 0;
        }
    }
    SessionSkinEntry &entry = SessionSkins.entries[SessionSkins.count++];
    std::memcpy(entry.name, name, sizeof(entry.name));
    entry.mark = 0;
    return 1;
}

void ResetSkinListMarks()
{
    for (SessionSkinEntry &entry : SessionSkins.entries) {
        entry.mark = 0;
    }
}

void ClearSessionSkins()
{
    SessionSkins = SessionSkinList{};
}

void SetSessionSkinsFromFile(const char (*fields)[SkinNameLength], int count)
{
    ClearSessionSkins();
    // A refused field is passed over and reading goes on, while an empty field ends the list.
    // Names that appear twice are dropped by AddSessionSkinName.
    for (int i = 0; i < count && fields[i][0] != 0; ++i) {
        char code[4];
        char skin[MaxSkinNameLength + 1];
        if (SplitSessionSkinName(fields[i], code, skin)) {
            AddSessionSkinName(code, skin);
        }
    }
    ResetSkinListMarks();
}

void PackSessionSkinNames(uint8_t out[SessionSkinLimit * SkinNameLength])
{
    std::memset(out, 0, SessionSkinLimit * SkinNameLength);
    for (int i = 0; i < SessionSkins.count; ++i) {
        std::memcpy(out + i * SkinNameLength, SessionSkins.entries[i].name, SkinNameLength);
    }
}

// Packs the list in place: kept is not ahead of i, so an entry is read before its place can be
// overwritten. With A on the disk and B and C missing, B moves to place 0, C to place 1, and the
// count becomes 2.
void LoadSessionSkins()
{
    int kept = 0;
    for (int i = 0; i < SessionSkins.count; ++i) {
        const SessionSkinEntry entry = SessionSkins.entries[i];
        const int source = SessionSkinSource(entry.name);
        if (source == 0) {
            SessionSkins.entries[kept++] = entry;
        } else if (LoadSkinTexture(entry.name, source) != 0) {
            PrintSkinLoadError(entry.name);
        }
    }
    // Clears what is left of the moved names, so an empty name again follows the last one held.
    for (int i = kept; i < SessionSkinLimit; ++i) {
        SessionSkins.entries[i] = SessionSkinEntry{};
    }
    SessionSkins.count = kept;
}

int MissingSessionSkins()
{
    return SessionSkins.count;
}
