#include "screens/host_start.h"

#include <cstring>

#include "core/colour.h"
#include "core/settings.h"
#include "core/shell_globals.h"
#include "core/translation_table.h"
#include "net/game_batch.h"
#include "net/master_link.h"
#include "net/net_session.h"
#include "net/race_setup_packets.h"
#include "net/socket_layer.h"
#include "race/race_object.h"
#include "race/session_clock.h"
#include "screens/setup_screen.h"
#include "ui/menu_page.h"
#include "ui/message_lines.h"

namespace {

// The delay of an online session's game packets, in frames.
constexpr int OnlineFrameDelay = 50;

// Waits for the master server's answer to the host's registration.
struct HostRegistrationPage : MenuPage {};

// The host's session: this program connection 0, a new race object, online.
// A registered host's own connection carries its master login, and the
// master server hears of it.
MenuPage *GoOnline(MenuPage *parent, bool registered)
{
    SetHostCarRules(MpRules, MpFlags);
    ResetSessionAsHost();
    // The race object holds the race setup's qualifying minutes, race
    // length and wind from the start, as the race start will: a joining
    // guest takes them from it (the session record) and starts its race
    // with the same.
    RaceObject *race = CreateRaceObject();
    race->qualifyMinutes = static_cast<uint8_t>(SetupQualifyMinutes);
    race->raceLength = static_cast<uint8_t>(SetupRaceLength);
    race->wind = static_cast<uint8_t>(SetupWind);
    SetOnline(1);
    FrameDelay = OnlineFrameDelay;
    if (registered && OwnMasterUserId != 0) {
        Conn &host = ConnTable[0];
        host.masterUserId = OwnMasterUserId;
        std::memcpy(host.userName, UserName, sizeof(host.userName));
        host.nextMasterReport = MasterLinkClock() + MasterPresencePeriodMs;
        ReportJoinToMaster(OwnMasterUserId);
    }
    return SetupScreen(parent);
}

MenuPage *RunHostRegistration(MenuPage *page)
{
    MenuPage *parent = page->Parent;
    if (!page->Active) {
        // Given up before the answer: the thread finds its link closed.
        StopNetworking();
        delete static_cast<HostRegistrationPage *>(page);
        return nullptr;
    }
    if (MasterThreadRunning()) {
        return page;
    }
    delete static_cast<HostRegistrationPage *>(page);
    if (MasterRegistrationAccepted != 0 && MasterLinkUp != 0) {
        // The host is not online yet: no connection to report.
        AnnounceMasterRegistration(false);
        return GoOnline(parent, true);
    }
    // The page is gone: why it failed shows in a box over its parent, which
    // then takes the box as its child.
    if (parent != nullptr && parent->Child == page) {
        parent->Child = nullptr;
    }
    if (!ConnectToMaster(parent) && !ShowMasterRegistrationStatus(parent)) {
        PrintMessage(Tx(Text_3a_lostmast), &MessageColours[ColourSalmon]);
    }
    StopNetworking();
    return parent != nullptr ? parent->Child : nullptr;
}

}  // namespace

MenuPage *CommandLineHostStart(MenuPage *parent)
{
    if (StartMode != StartModeHost) {
        return nullptr;
    }
    if (!StartNetworking(true, parent)) {
        return nullptr;
    }
    if (ConnToMaster == 0) {
        return GoOnline(parent, false);
    }
    if (!StartMasterRegistrationThread()) {
        StopNetworking();
        PrintMessage(Tx(Text_3a_errmthrd), &MessageColours[ColourSalmon]);
        return nullptr;
    }
    PrintMessage(Tx(Text_3a_connmast), &MessageColours[ColourLightGrey]);
    auto *page = new HostRegistrationPage();
    InitMenuPage(page, parent, RunHostRegistration, DefaultPageKey, nullptr, nullptr, 0);
    return page;
}
