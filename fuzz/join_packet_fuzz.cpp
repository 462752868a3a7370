// The host's and the master server's messages into a joining guest's
// connect screen (HandleJoinPacket), in the state the input chooses, with or
// without a loaded world of the track. After every message: the state is
// one of the 29, the skin table holds at most 64 entries, every name in it
// is ended within its field and, once the list is resolved, every name
// names a file inside its skin folder; the own connection index fits the
// connection table.
//
// Input: byte 0 the state (mod 29), byte 1 bit 0 a loaded world of the
// first site (its light scheme bits 1-2), bit 3 downloads allowed in the
// track flags, bit 4 a host password; then messages as [n][n bytes] (fewer
// at the end of the input).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/main_window.h"
#include "core/settings.h"
#include "core/shell_globals.h"
#include "core/skin_name_check.h"
#include "fuzz/fuzz_support.h"
#include "net/game_batch.h"
#include "net/stored_passwords.h"
#include "screens/connect_screen.h"
#include "ui/menu_page.h"
#include "ui/message_lines.h"
#include "world/track_sites.h"
#include "world/world.h"

namespace {

void CheckScreen(const ConnectScreen &screen, bool resolved)
{
    if (screen.state < ConnectForm || screen.state > ConnectFirstMessages) {
        std::abort();
    }
    if (screen.skinCount < 0 || screen.skinCount > ConnectSkinLimit) {
        std::abort();
    }
    if (screen.ownConnIndex < 0 || screen.ownConnIndex >= ConnTableSize) {
        std::abort();
    }
    for (int i = 0; i < ConnectSkinLimit; ++i) {
        const ConnectSkinEntry &skin = screen.skins[i];
        if (std::memchr(skin.name, 0, sizeof(skin.name)) == nullptr) {
            std::abort();
        }
        if (resolved && skin.name[0] != 0) {
            const char code[4] = {skin.name[0], skin.name[1], skin.name[2], 0};
            if (skin.name[3] != '_' || !IsSafeSkinCode(code) || !IsSafeSkinFileName(skin.name + 4)) {
                std::abort();
            }
        }
    }
}

ConnectScreen *FuzzConnectScreen()
{
    static ConnectScreen *screen = nullptr;
    if (screen == nullptr) {
        FuzzScratch();
        GraphicsEnabled = 0;
        screen = static_cast<ConnectScreen *>(
            OpenConnectScreen(nullptr, nullptr, nullptr, nullptr, ConnectModeJoin, nullptr));
    }
    return screen;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2) {
        return 0;
    }
    ConnectScreen *screen = FuzzConnectScreen();
    if (screen->Child != nullptr) {
        ClosePage(screen->Child);
        RunChildPage(screen);
    }
    const int state = data[0] % (ConnectFirstMessages + 1);
    const uint8_t options = data[1];
    const MenuPage head = *screen;
    *screen = ConnectScreen{};
    static_cast<MenuPage &>(*screen) = head;
    screen->Child = nullptr;
    screen->state = state;
    screen->trackFlags = (options & 8) != 0 ? TrackFlagSkinsOnline : 0;
    std::strcpy(HostPassword, (options & 16) != 0 ? "pw" : "");
    std::strcpy(MapName, SiteTable[0].name);
    TrackLighting = 0;
    World *world = nullptr;
    if ((options & 1) != 0) {
        world = WorldCreate();
        std::strcpy(world->trackName, SiteTable[0].name);
        world->lightSchemeCount = 3;
        world->lightSchemeIndex = (options >> 1) & 3;
        CurrentWorld = world;
    }
    ClearMessageLines();

    size_t at = 2;
    while (at < size) {
        const int n = data[at];
        const size_t have = size - at - 1 < static_cast<size_t>(n) ? size - at - 1 : static_cast<size_t>(n);
        uint8_t message[256] = {};
        std::memcpy(message, data + at + 1, have);
        const bool wasSkinList = screen->state == ConnectWaitSkinList;
        HandleJoinPacket(0, static_cast<int>(have), message);
        CheckScreen(*screen, wasSkinList && screen->state == ConnectNextSkin);
        at += 1 + have;
    }

    if (world != nullptr) {
        WorldDestroy(world);
        CurrentWorld = nullptr;
    }
    return 0;
}
