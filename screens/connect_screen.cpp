/*
 * Takes the player from a join form into a running multiplayer session, one step per update.
 * ConnectScreenUpdate reads the time, lets an open dialog go first, then calls StepConnectState,
 * which starts work or polls for replies. HandleJoinPacket picks a taker by message size, and the
 * taker checks and moves the state. A join runs from an optional master server lookup through the
 * TCP link, track, skins, OK, UDP contact and admission to the session state and first messages.
 * Failures only set backToForm or closeFlag, which a later update acts on once the dialog is gone.
 */
#include "screens/connect_screen.h"

#include <cstdio>
#include <cstring>

#include "core/car_table.h"
#include "core/checksum.h"
#include "core/colour.h"
#include "core/command_line.h"
#include "core/data_stream.h"
#include "core/main_window.h"
#include "core/settings.h"
#include "core/shell_globals.h"
#include "core/skin_name_check.h"
#include "core/text_utils.h"
#include "core/translation_table.h"
#include "net/car_data_checks.h"
#include "net/conn_frames.h"
#include "net/connect_thread.h"
#include "net/downloader.h"
#include "net/game_batch.h"
#include "net/join_requests.h"
#include "net/join_state_intake.h"
#include "net/local_address.h"
#include "net/master_link.h"
#include "net/net_session.h"
#include "net/race_setup_packets.h"
#include "net/session_packets.h"
#include "net/socket_layer.h"
#include "net/stored_passwords.h"
#include "net/skin_queue.h"
#include "platform/file_system.h"
#include "platform/keys.h"
#include "platform/timer.h"
#include "race/game_state.h"
#include "race/race_object.h"
#include "race/session_clock.h"
#include "render/car_skins.h"
#include "render/texture_manager.h"
#include "screens/player_name_panel.h"
#include "screens/screen_pattern.h"
#include "screens/setup_screen.h"
#include "ui/dialogs.h"
#include "ui/interface_colours.h"
#include "ui/interface_items.h"
#include "ui/message_lines.h"
#include "ui/row_builders.h"
#include "ui/text_box.h"
#include "world/light_scheme.h"
#include "world/track_sites.h"
#include "world/world.h"
#include "world/world_config.h"

// Set by OpenConnectScreen and cleared by LeaveConnectScreen. The packet handlers find the screen
// through it because they are not handed a page, so each must cope with null.
ConnectScreen *ConnectScreenPtr = nullptr;
// Nonzero when the host was given by the caller or accepted after a user search. The form then
// shows the host as a fixed line, and StartJoin goes by host name whatever AddressName says.
int JoinTargetKnown = 0;
// Dotted text for the connect thread and for ParseDottedIp. Four numbers of three digits and three
// dots make 15 characters, so 16 bytes just hold the longest address with its zero.
char ConnectAddress[16] = {};
char ConnectPortText[8] = {};
char ShownHostName[32] = {};

namespace {

// When null, ConnectWallTime uses the platform timer.
uint32_t (*ConnectClock)() = nullptr;

// The welcome text goes through this file to be read as a text block.
constexpr const char *WelcomeFilePath = "data\\welcome.fl";
constexpr float WelcomeLineSize = 0.03f;
constexpr float WelcomeLineWidth = 1.2f;
// A connection index the table of 48 can hold (0 is the host).
constexpr int LastGuestIndex = ConnTableSize - 1;
// The result text of a private host joined without a password.
constexpr int ResultPasswordRequired = 18;
// Host rule flag bit of a private host.
constexpr uint32_t HostFlagPrivate = 1u << 3;
constexpr int HostPortLength = 6;
// Given to FrameDelay in StepAdmitted, when the online session is set up.
constexpr int OnlineFrameDelayFrames = 50;
constexpr int SkinListHeaderSize = 4;
// The rows: labels left of the middle, the fields in it, notes right of it.
constexpr int ConnectRowLayout = 5;
// Must be nonzero, because an empty name ends the skin list. TakeSkinList zeroes the rest of such
// a name, so the test for '_' at index 3 in InitSkinFetchList fails and the entry is dropped
// without cutting off those behind it.
constexpr char RefusedSkinMark = 1;

struct HostRuleRow {
    const char *label;
    uint32_t bit;
};
// Each row tests one bit of hostFlags: flags of 0x21 have bits 0 and 5 set, so vote kick and
// mid-race join read "[yes]" and the rest "[no]". Bit 3 has no row because AddFormItems shows it
// beside the password field.
constexpr HostRuleRow HostRuleRows[] = {
    {"Allow vote kick / ban :", 1u << 0},      {"Allow guests to select tracks :", 1u << 1},
    {"Qualifying enabled :", 1u << 2},         {"Allow mid-race join :", 1u << 5},
    {"Pit stop required :", 1u << 6},          {"Allow car reset :", 1u << 7},
    {"Force cockpit view :", 1u << 8},         {"Cruise (wrong way allowed) :", 1u << 9},
};

// These travel as the id argument of ConnectScreenButton. ButtonClear belongs to no drawn button:
// AskClearAnswer sends it after the question that ButtonAskClear opens.
enum ConnectButtonId : int { ButtonBack = 0, ButtonConnect = 1, ButtonCancel = 2, ButtonAskClear = 3, ButtonClear = 4 };

ConnectScreen *AsConnect(MenuPage *page)
{
    return static_cast<ConnectScreen *>(page);
}

uint32_t ConnectWallTime()
{
    return ConnectClock != nullptr ? ConnectClock() : PlatformTimeMs();
}

// The stamp is the base for both the timeouts and the alive messages. It takes the frame's time
// from screen->now, so it agrees with the other comparisons made in the same update.
void RenewStamp(ConnectScreen *screen)
{
    screen->stamp = screen->now;
}

// The unsigned difference stays right when the millisecond counter wraps: a stamp of 0xFFFFFFF0
// and a now of 0x10 give 32 ms. An age of exactly ms does not count as older.
bool StampOlderThan(const ConnectScreen *screen, uint32_t ms)
{
    return screen->now - screen->stamp > ms;
}

void SetProgress(ConnectScreen *screen, const char *text)
{
    std::snprintf(screen->progress, sizeof(screen->progress), "%s", text);
}

// A failure that returns to the form (and stops networking) next frame.
void FailToForm(ConnectScreen *screen, const char *text)
{
    ShowTextBox(screen, text);
    screen->backToForm = 1;
}

// A failure that ends the join: the page closes once the text is dismissed.
void FailAndClose(ConnectScreen *screen, const char *text)
{
    ShowTextBox(screen, text);
    screen->closeFlag = 1;
}

// For a link that dropped, as opposed to a host that stayed silent. With a dialog already open or
// without graphics the text goes to the message lines, so no second box is put over the first; the
// page closes in either case.
void LostHostLink(ConnectScreen *screen, const char *text)
{
    if (screen->Child == nullptr && GraphicsEnabled) {
        OpenMessageBox(screen, nullptr, text, "Lost connection to host", 0, 0, MessageBoxYesNo);
    } else {
        PrintMessage2(text, "- Lost connection to host", &MessageColours[ColourSalmon]);
    }
    screen->closeFlag = 1;
}

// Entry 0 of the socket table is the host. The count alone is not enough, as it does not tell
// which entry is connected.
bool HostLinkOpen()
{
    return ConnectedSocketCount.load(std::memory_order_acquire) >= 1 && SocketTable[0].socket != NoNetSocket;
}

// The handler is given to the socket poll only. It may change the state or set backToForm or
// closeFlag, so callers test these again after the poll before they judge a timeout.
void PollHostLink(ConnectScreen *screen, FrameHandler handler)
{
    PollSockets(screen, handler);
    PollUdpSocket();
}

// The text up to its zero within n bytes, as a terminated copy.
void CopyEnded(char *out, const uint8_t *bytes, int n)
{
    // Copies exactly n bytes, so both buffers must have that many and n must be at least 1. A text
    // that fills the field loses its last character to the zero.
    std::memcpy(out, bytes, static_cast<size_t>(n));
    out[n - 1] = 0;
}

// --- The handshake messages, each in its state -----------------------------------

void TakeJoinOk(ConnectScreen *screen, const uint8_t *bytes)
{
    if (screen->state == ConnectWaitOk) {
        RenewStamp(screen);
        // Kept for the session. It arrives only with the OK, which is after the skin step, so
        // StepNextSkin cannot use it.
        HostUsesMaster = bytes[0];
        // The second byte is the place in the queue. A 0 lets the join go on to UDP; a 3 keeps the
        // state at ConnectWaitOk, where WaitForOk shows "Queue position : 3" and asks again from
        // time to time.
        if (bytes[1] == 0) {
            screen->queuePosition = 0;
            screen->state = ConnectUdpContact;
        } else {
            screen->queuePosition = bytes[1];
        }
        return;
    }
    if (screen->state == ConnectWaitAdmission) {
        // The host delayed the admission after all: queued at the front.
        screen->queuePosition = 1;
        screen->state = ConnectWaitOk;
        RenewStamp(screen);
        return;
    }
    FailToForm(screen, "Unexpected OK packet");
}

void TakePasswordRequest(ConnectScreen *screen, const uint8_t *bytes)
{
    if (screen->state != ConnectWaitTrack) {
        FailToForm(screen, "Unexpected request");
        return;
    }
    const uint32_t challenge = ReadLe32(bytes);
    // Bit 0 of the challenge says that the host wants a password. With none entered the join stops
    // here with the matching result text, and no answer is sent.
    if ((challenge & 1u) != 0 && HostPassword[0] == 0) {
        FailToForm(screen, ResultText(ResultPasswordRequired));
        return;
    }
    // The challenge is the starting value of the checksum over the password, so the same password
    // gives different answers to different challenges. The state stays at ConnectWaitTrack, where
    // the track message is expected next.
    SendHandshake(StepSendTrack, CrcAddString(challenge, HostPassword));
    RenewStamp(screen);
}

void TakeScrutineering(ConnectScreen *screen, const uint8_t *bytes)
{
    if (screen->state != ConnectWaitAdmission) {
        FailToForm(screen, "Unexpected guest packet");
        return;
    }
    RenewStamp(screen);
    // The seed and the car rules are stored before ComputeCarDataChecksums runs, so that the sums
    // belong to this host's request.
    CarDataChecksumSeed = ReadLe32(bytes + 12);
    SetHostCarRules(ReadLe32(bytes), ReadLe32(bytes + 4));
    // Shows that the host has received the UDP hello's follow-up stage: WaitForAdmission sends no
    // more hellos once this is set. The state does not change, as the admission itself is still to
    // come.
    screen->scrutineered = 1;
    // Kept until StepAdmitted hands it to BeginJoinIntake.
    screen->carReportMode = bytes[10];
    uint32_t sums[4];
    ComputeCarDataChecksums(sums);
    uint8_t answer[CarDataChecksumsSize];
    BuildCarDataChecksums(answer, sums);
    if (!HostLinkOpen() || !SendFramedToHost(answer, sizeof(answer))) {
        FailAndClose(screen, "Error replying to host");
    }
}

// The master server's answer to a join by host name: where the host is and
// the ticket to show it.
void TakeMasterJoinAnswer(ConnectScreen *screen, const uint8_t *bytes)
{
    if (screen->state != ConnectJoinReply) {
        FailToForm(screen, "Unexpected server packet");
        return;
    }
    // The port is little endian: bytes 0x10 and 0x27 give "10000". This overwrites the address and
    // port the screen was opened with, so the host link uses what the master server says now.
    std::snprintf(ConnectPortText, sizeof(ConnectPortText), "%d", ReadLe16(bytes + 2));
    std::snprintf(ConnectAddress, sizeof(ConnectAddress), "%d.%d.%d.%d", bytes[4], bytes[5], bytes[6], bytes[7]);
    OwnMasterUserId = ReadLe32(bytes + 8);
    JoinTicket[0] = ReadLe16(bytes + 12);
    JoinTicket[1] = ReadLe16(bytes + 14);
    // The next state closes the master link, and the one after it starts the host link with these
    // values.
    screen->state = ConnectInternet;
}

void TakeRejection(ConnectScreen *screen, const uint8_t *bytes)
{
    // One byte longer than the message, which leaves room for a zero after a text that fills it.
    char text[RejectionSize + 1];
    ParseRejection(bytes, text);
    FailToForm(screen, TranslateResultText(text));
}

void TakeFindUserAnswer(ConnectScreen *screen, const uint8_t *bytes)
{
    if (screen->state != ConnectFindReply) {
        FailToForm(screen, "Unexpected size packet");
        return;
    }
    CopyEnded(ShownHostName, bytes, sizeof(ShownHostName));
    char plain[sizeof(ShownHostName)];
    StripColourCodes(plain, ShownHostName, sizeof(plain) - 1);
    plain[sizeof(plain) - 1] = 0;
    char line[96];
    // FindUser and UserName may fill their fields without a closing zero. The copies are one byte
    // longer and zeroed first, so the comparison always meets an end.
    char searched[sizeof(FindUser) + 1] = {};
    char own[UserNameSize + 1] = {};
    std::memcpy(searched, FindUser, sizeof(FindUser));
    std::memcpy(own, UserName, UserNameSize);
    // Somebody else's name leads to a question whose yes goes to AcceptHostByName. A search for
    // the player's own name only tells where that user is.
    if (!EqualsNoCase(searched, own)) {
        std::snprintf(line, sizeof(line), "Join %s^8 at this host?", plain);
        OpenMessageBox(screen, AcceptHostByName, line, nullptr, 0, 0, MessageBoxYesNo);
    } else {
        std::snprintf(line, sizeof(line), "User is at %s", plain);
        ShowTextBox(screen, line);
    }
    // Both outcomes return to the form. ConnectScreenUpdate does not look at this flag while the
    // box is open, so networking stops only after the player has answered.
    screen->backToForm = 1;
}

// The welcome text through its file, read back as at most 9 lines.
void ReadWelcomeBlock(ConnectScreen *screen, const char *text)
{
    // Empties the block first, so that a file that cannot be opened leaves no text from an earlier
    // host.
    screen->welcome.Init(0);
    FILE *file = PlatformOpenFile(WelcomeFilePath, "wb");
    if (file == nullptr) {
        return;
    }
    // strnlen bounds the text at one byte less than WelcomeTextSize, even when the host sent no
    // closing zero.
    std::fwrite(text, 1, strnlen(text, WelcomeTextSize - 1), file);
    std::fclose(file);
    file = PlatformOpenFile(WelcomeFilePath, "rb");
    if (file != nullptr) {
        screen->welcome.ReadSection(file, nullptr, WelcomeLineSize, WelcomeLineWidth);
        screen->welcome.KeepLines(ConnectWelcomeLines);
        std::fclose(file);
    }
    PlatformRemoveFile(WelcomeFilePath);
}

// The light scheme the world would take for the host's weather: clamped to
// the world's schemes, as SelectLightScheme does, so that a weather the
// world lacks cannot ask for a change again and again.
int WantedLightScheme(const World *world, int weather)
{
    if (world == nullptr || world->lightSchemeCount <= 0) {
        return world != nullptr ? world->lightSchemeIndex : weather;
    }
    return weather < 0 ? 0 : (weather > world->lightSchemeCount - 1 ? world->lightSchemeCount - 1 : weather);
}

// The loaded world takes the host's weather when it differs.
void TakeHostLighting()
{
    if (CurrentWorld != nullptr) {
        SelectLightScheme(CurrentWorld, TrackLighting);
        // Takes back the index that the world really selected, which can differ from the requested
        // weather when that was out of range.
        TrackLighting = CurrentWorld->lightSchemeIndex;
    }
}

bool WorldIsTrack(const char *trackName)
{
    return CurrentWorld != nullptr && EqualsNoCase(CurrentWorld->trackName, trackName);
}

void AskForSkinList(ConnectScreen *screen)
{
    uint8_t request[SkinListRequestSize];
    BuildSkinListRequest(request);
    if (!HostLinkOpen() || !SendFramedToHost(request, sizeof(request))) {
        FailAndClose(screen, "Error replying to host");
        return;
    }
    // Packets add to the list from this count on, so it has to be zero before the first one
    // arrives.
    screen->skinCount = 0;
    screen->state = ConnectWaitSkinList;
}

void TakeTrackMessage(ConnectScreen *screen, const uint8_t *bytes, int size)
{
    // One join can pass here more than once. If the track is not loaded or has other lighting, the
    // state goes off to do that work, StepLoading then asks for the track message again, and the
    // second message finds a matching world and moves on.
    if (screen->state != ConnectWaitTrack) {
        FailToForm(screen, "Unexpected track packet");
        return;
    }
    TrackMessage track;
    if (!ParseTrackMessage(bytes, size, &track)) {
        FailToForm(screen, "Unexpected track packet");
        return;
    }
    // The track name becomes the world file's name: only a known site.
    const int site = TrackSiteIndex(track.trackName);
    if (site < 0) {
        FailAndClose(screen, "Unknown track");
        return;
    }
    // The size tells the two forms of the message apart; only the longer one carries a welcome
    // text.
    if (size == TrackWelcomeMessageSize && !screen->welcomeShown) {
        ReadWelcomeBlock(screen, track.welcomeText);
        screen->welcomeShown = 1;
    }
    // The host sends its welcome text once; a track message sent again
    // (after a load or a lighting change) keeps the pause for reading it.
    const uint32_t pause = screen->welcomeShown ? ConnectWelcomePauseMs : 0;
    std::snprintf(MapName, sizeof(MapName), "%s", SiteTable[site].name);
    const int configs = SiteTable[site].configCount;
    // Clamped to the site's configurations before it is used as an index: 9 at a site with 4 gives
    // 4, which reads reversible[3]. A reversed track is taken only where that configuration allows
    // it.
    TrackConfig = track.config < 1 ? 1 : (track.config > configs ? configs : track.config);
    TrackFlip = track.reversed != 0 && SiteTable[site].reversible[TrackConfig - 1] ? 1 : 0;
    if (track.weather != TrackLighting) {
        TrackLighting = track.weather;
        screen->weatherChanged = 1;
    }
    // InitSkinFetchList reads the flag for online skins from here, after the track message itself
    // is gone.
    screen->trackFlags = track.flags;
    screen->hostWord = track.hostWord;
    MasterHostWord = static_cast<uint16_t>(track.hostWord);
    RenewStamp(screen);
    // A world of the right name that is still loading also goes through the load states, which
    // step it to the end.
    if (!WorldIsTrack(MapName) || WorldIsLoading(CurrentWorld)) {
        screen->state = ConnectLoadTrack;
        return;
    }
    if (CurrentWorld->lightSchemeIndex != WantedLightScheme(CurrentWorld, TrackLighting)) {
        screen->state = ConnectLightingChange;
        return;
    }
    // Set before the branch on purpose: the skin steps also end in ConnectWelcomePause, and the
    // time they take counts towards the reading pause. Without a welcome text the end is now, so
    // that state passes at its first step.
    screen->pauseEnd = screen->now + pause;
    if ((track.flags & TrackFlagPlayersInRace) == 0) {
        screen->state = ConnectWelcomePause;
    } else {
        AskForSkinList(screen);
    }
}

void TakeAdmitted(ConnectScreen *screen, const uint8_t *bytes)
{
    if (screen->state != ConnectWaitAdmission) {
        FailAndClose(screen, "Unexpected guest packet");
        return;
    }
    // The guests before this one and this one must fit the connection table
    // after the host.
    const int guests = bytes[HandshakeNameSize];
    // With a table of 48 entries, 46 earlier guests give this one index 47, the last. A count of
    // 47 is refused before it can become an index.
    if (guests + 1 > LastGuestIndex) {
        FailAndClose(screen, "Number of guests out of bounds");
        return;
    }
    screen->ownConnIndex = guests + 1;
    if (CurrentWorld == nullptr) {
        FailAndClose(screen, "Unknown track error");
        return;
    }
    char trackName[HandshakeNameSize];
    CopyEnded(trackName, bytes + HandshakeNameSize + 4, HandshakeNameSize);
    // The host may have changed track while this guest loaded. The test comes before the
    // configuration, direction and lighting are overwritten with values meant for another track.
    if (!EqualsNoCase(trackName, CurrentWorld->trackName)) {
        FailAndClose(screen, "Unexpected track change");
        return;
    }
    CopyEnded(ShownHostName, bytes, sizeof(ShownHostName));
    // A world with no configuration count is treated as having one, which keeps the upper limit of
    // the clamp from falling below 1.
    const int configs = CurrentWorld->configCount > 0 ? CurrentWorld->configCount : 1;
    // Four single bytes follow the host name: the guest count, the configuration, the reversed
    // mark and the weather. The track name starts right after them.
    const int config = bytes[HandshakeNameSize + 1];
    TrackConfig = config < 1 ? 1 : (config > configs ? configs : config);
    TrackFlip = bytes[HandshakeNameSize + 2] != 0 ? 1 : 0;
    TrackLighting = bytes[HandshakeNameSize + 3];
    SelectConfig(CurrentWorld, TrackConfig, TrackFlip);
    // Both states run StepAdmitted, which brings the lighting into line itself.
    screen->state = CurrentWorld->lightSchemeIndex == WantedLightScheme(CurrentWorld, TrackLighting)
                        ? ConnectAdmitted
                        : ConnectAdmittedLighting;
    RenewStamp(screen);
}

void TakeSkinList(ConnectScreen *screen, const uint8_t *bytes)
{
    if (screen->state != ConnectWaitSkinList || bytes[0] != 0) {
        FailToForm(screen, "Unexpected skin packet");
        return;
    }
    RenewStamp(screen);
    // A packet that would pass the end of the array is left out as a whole, but its last-packet
    // mark below still counts, so an overlong list cannot hold up the join.
    if (screen->skinCount + SkinEntriesPerPacket <= ConnectSkinLimit) {
        for (int i = 0; i < SkinEntriesPerPacket; ++i) {
            const uint8_t *entry = bytes + SkinListHeaderSize + i * SkinEntrySize;
            ConnectSkinEntry &skin = screen->skins[screen->skinCount + i];
            // An entry is a little endian file time of 4 bytes followed by the name field.
            skin.time = ReadLe32(entry);
            std::memcpy(skin.name, entry + 4, SkinEntryNameSize);
            if (std::memchr(skin.name, 0, SkinEntryNameSize) == nullptr) {
                // Not ended within its field: a name too long to be a skin.
                // A control byte keeps the entry in the list for the name
                // check to drop (cutting it would name another skin).
                std::memset(skin.name, 0, SkinEntryNameSize);
                skin.name[0] = RefusedSkinMark;
            }
        }
        screen->skinCount += SkinEntriesPerPacket;
    }
    // A zero here means that more packets follow, so the state stays and the renewed stamp gives
    // the next one the full timeout.
    if (bytes[1] == 0) {
        return;
    }
    if (screen->skinCount == 0 || screen->skins[0].name[0] == 0) {
        screen->state = ConnectWelcomePause;
        return;
    }
    InitSkinFetchList(screen);
    screen->skinIndex = 0;
    // Tested a second time because InitSkinFetchList can drop each entry the host sent, which
    // leaves nothing to load.
    screen->state = screen->skins[0].name[0] != 0 ? ConnectNextSkin : ConnectWelcomePause;
}

// --- Steps of the states ---------------------------------------------------------

void StartMasterRequest(ConnectScreen *screen, int kind, int next)
{
    if (!StartNetworking(false, screen)) {
        screen->backToForm = 1;
        return;
    }
    if (!StartMasterConnectThread(kind)) {
        FailToForm(screen, "Could not create master thread");
        return;
    }
    screen->state = next;
    RenewStamp(screen);
}

void WaitForMaster(ConnectScreen *screen, int next)
{
    SetProgress(screen, "Connecting to master server");
    // A nonzero result ends the attempt. Zero without MasterLinkUp means that the link is still
    // being made, so the state stays for another frame.
    if (ConnectToMaster(screen)) {
        screen->backToForm = 1;
    } else if (MasterLinkUp) {
        screen->state = next;
        RenewStamp(screen);
    }
}

void WaitForMasterReply(ConnectScreen *screen)
{
    SetProgress(screen, "Waiting for host info");
    // Remembered because the poll can run HandleJoinPacket. A join answer moves the state to
    // ConnectInternet, and the wait for it must then not be judged as timed out.
    const int state = screen->state;
    if (!PollMasterLink(HandleJoinPacket)) {
        FailToForm(screen, "Error while waiting for reply");
    } else if (screen->state == state && StampOlderThan(screen, ConnectMasterTimeout)) {
        FailToForm(screen, "No reply from master server");
    }
}

// Used by both ways to a host: step is StepHostAuth for a local network join and StepSendTrack for
// a join through the master server. The link is made on a thread, so this returns at once and
// WaitForTcp watches the slot.
void StartHostLink(ConnectScreen *screen, int step)
{
    if (!StartNetworking(false, screen)) {
        screen->backToForm = 1;
        return;
    }
    screen->threadSlot = GetFreeThreadSlot();
    if (screen->threadSlot < 0) {
        FailToForm(screen, "No connection slots available");
        return;
    }
    if (!StartConnectThread(screen->threadSlot, ConnectAddress, ConnectPortText, 0, 1, static_cast<uint32_t>(step))) {
        ClientConnect(screen, screen->threadSlot);
        screen->backToForm = 1;
        return;
    }
    screen->state = ConnectWaitTcp;
    RenewStamp(screen);
}

void WaitForTcp(ConnectScreen *screen)
{
    ConnectThreadSlot slot;
    {
        // The connect thread shares this slot. Copying it under the lock lets the tests below see
        // one consistent moment without holding the lock during screen work.
        std::lock_guard<std::mutex> lock(NetLock);
        slot = ConnectThreadSlots[screen->threadSlot];
    }
    // A result of 2 means connected. It is tested first, so a connection that arrives after the
    // time limit is still taken.
    if (slot.result == 2) {
        SetProgress(screen, "Waiting for track info");
        screen->state = ConnectWaitTrack;
        RenewStamp(screen);
        return;
    }
    if (slot.state == 0 && slot.error != 0) {
        ClientConnect(screen, screen->threadSlot);
        screen->backToForm = 1;
        return;
    }
    SetProgress(screen, "Connecting to host");
    // A result of 1 keeps the wait going even past the time limit; the cancel below is tried only
    // without it.
    if (slot.result == 1 || !StampOlderThan(screen, ConnectHostTimeout)) {
        return;
    }
    // A thread that finishes at this moment keeps its result: the cancel
    // takes only a slot still busy, and the next frame sees the finish.
    if (!CancelConnectThread(screen->threadSlot)) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(NetLock);
        // Entry 0 is cleared only while no socket counts as connected, and under the lock, so a
        // link made in the meantime is not wiped out.
        if (ConnectedSocketCount.load(std::memory_order_acquire) == 0) {
            SocketTable[0].Clear();
        }
    }
    FailToForm(screen, "Connect timed out");
}

void WaitForTrack(ConnectScreen *screen)
{
    PollHostLink(screen, HandleJoinPacket);
    // The message may have come during this very poll. Without this test a track that arrived at
    // the last moment would still be reported as missing.
    if (screen->state != ConnectWaitTrack || screen->backToForm || screen->closeFlag) {
        return;
    }
    if (HostLinkOpen() && !StampOlderThan(screen, ConnectHostTimeout)) {
        SetProgress(screen, "Waiting for track info");
    } else {
        FailToForm(screen, "Did not receive track info");
    }
}

void StepLoading(ConnectScreen *screen)
{
    PollHostLink(screen, HandleJoinPacket);
    if (screen->backToForm || screen->closeFlag) {
        return;
    }
    // Three cases meet here over several frames. At first the world is another one, so the load is
    // started at the bottom; then the right world is stepped until it has loaded; last, the host
    // is asked for the track message again. After a lighting change the world is already loaded
    // and only the last case applies.
    if (WorldIsTrack(MapName)) {
        if (WorldIsLoading(CurrentWorld)) {
            StepRaceTrackLoad();
            SendAliveIfDue(screen, "loading track");
            // Tested again after the step, because a failed load can take the world away.
            if (CurrentWorld != nullptr) {
                SetProgress(screen, CurrentWorld->progressText);
            }
            return;
        }
        SendHandshake(StepSendTrack, 0);
        screen->state = ConnectWaitTrack;
        RenewStamp(screen);
        return;
    }
    if (screen->trackLoadStarted) {
        // The load ran and the world is gone: it failed.
        FailAndClose(screen, "Could not load track");
        return;
    }
    // Set before the load, so that a later frame without the right world is known as a failure and
    // does not start the load again. ConnectLoadTrack clears it for each new load.
    screen->trackLoadStarted = 1;
    LoadRaceTrack();
    if (CurrentWorld == nullptr) {
        FailAndClose(screen, "Could not load track");
    }
}

// Makes the texture now so that it is ready before the race. A skin that cannot be loaded only
// gives a message, and the join goes on.
void PreloadJoinSkin(ConnectScreen *screen, const ConnectSkinEntry &skin, int kind)
{
    SendAliveIfDue(screen, "preload skin");
    if (!GraphicsEnabled) {
        return;  // nothing is drawn: no texture to make
    }
    // SkinMode is a global that steers the loading. It is changed for this one texture and put
    // back afterwards, whether or not the load worked.
    const int savedMode = SkinMode;
    SkinMode = kind;
    TextureRecord *texture = nullptr;
    if (LoadTextureByName(skin.name, &texture, 0) != 0) {
        PrintMessage2("Could not load skin", skin.name, &MessageColours[ColourSalmon]);
    }
    SkinMode = savedMode;
}

void StepNextSkin(ConnectScreen *screen)
{
    // Copied first, because ChooseSkinStep moves skinIndex on before the progress text is written.
    // The first entry therefore shows as "Skin : 1".
    const int i = screen->skinIndex;
    const ConnectSkinEntry &skin = screen->skins[i];
    if (!screen->skinNeedsDownload[i]) {
        PreloadJoinSkin(screen, skin, screen->skinKind[i]);
        ChooseSkinStep(screen);
        std::snprintf(screen->progress, sizeof(screen->progress), "Skin : %d", i + 1);
        return;
    }
    // A name is a code of three letters, an underscore and the skin: "HEL_RED" gives the code
    // "HEL" and, from index 4, the skin "RED". InitSkinFetchList has already checked this form.
    char code[4] = {skin.name[0], skin.name[1], skin.name[2], 0};
    // The host's "use_master" word comes with its OK, after the skins: here
    // the track message's download flag, which marked this entry, is the
    // host's word that the session's skins may be fetched. A request of the
    // session, which needs the "use_master" word, would be refused.
    QueueSkinDownload(code, skin.name + 4, 0, screen->skinKind[i] == SkinKindLarge ? 1 : 0, 0);
    SendAliveIfDue(screen, "get skin");
    StartNextSkinDownload();
    ++screen->downloadsStarted;
    FormatDownloadProgress(screen->progress, sizeof(screen->progress), screen->downloadsStarted,
                           screen->skinsToDownload);
    screen->state = ConnectSkinDownload;
}

void StepSkinDownload(ConnectScreen *screen)
{
    FormatDownloadProgress(screen->progress, sizeof(screen->progress), screen->downloadsStarted,
                           screen->skinsToDownload);
    if (IsDownloaderBusy()) {
        // The wait slows the frames down while the downloader works. Frames go on all the same, so
        // the alive message can still be sent.
        PlatformSleepMs(100);
        SendAliveIfDue(screen, "download skin");
    } else {
        // Goes on to the next entry whether the download worked or not; the fetched skin is not
        // preloaded here.
        ChooseSkinStep(screen);
    }
    char message[128];
    if (TakeDownloaderMessage(message, sizeof(message))) {
        PrintMessage(message, &MessageColours[ColourLightGrey]);
    }
}

void StepWelcomePause(ConnectScreen *screen)
{
    // The signed difference holds across a wrap of the counter: a now of 0xFFFFFFFB and an end of
    // 5 give -10, so the pause goes on for another 10 ms.
    if (static_cast<int32_t>(screen->now - screen->pauseEnd) < 0) {
        SendAliveIfDue(screen, "welcome pause");
        SetProgress(screen, "Welcome");
        return;
    }
    SendConnectHandshake(StepConnect, 0);
    screen->state = ConnectWaitOk;
    RenewStamp(screen);
}

void WaitForOk(ConnectScreen *screen)
{
    PollHostLink(screen, HandleJoinPacket);
    if (screen->state != ConnectWaitOk || screen->backToForm || screen->closeFlag) {
        return;
    }
    // The time limit is tested before the request below is repeated, so ConnectQueuePeriod has to
    // stay below ConnectHostTimeout or a queued guest would be thrown out.
    if (!HostLinkOpen() || StampOlderThan(screen, ConnectHostTimeout)) {
        FailToForm(screen, "Did not receive OK");
        return;
    }
    if (screen->queuePosition > 0) {
        std::snprintf(screen->progress, sizeof(screen->progress), "Queue position : %d", screen->queuePosition);
        if (screen->now - screen->stamp >= ConnectQueuePeriod) {
            SendConnectHandshake(StepConnect, 0);
            // Each repeat starts the wait afresh. A guest can therefore queue for as long as the
            // link stays open.
            RenewStamp(screen);
        }
    } else {
        SetProgress(screen, "Waiting for OK");
    }
}

// Sends the first four bytes of GameCodeText, both for the first contact and for the repeats.
void SendUdpHello()
{
    SendUdp(GameCodeText, 4);
}

void StartUdpContact(ConnectScreen *screen)
{
    NetAddress host;
    host.port = static_cast<uint16_t>(ParsePort(ConnectPortText));
    if (!ParseDottedIp(ConnectAddress, &host.ip) || !UDPSetup(&host)) {
        FailToForm(screen, "Could not create UDP connection");
        return;
    }
    // UDPSetup can return true without leaving a socket, so the socket is tested separately before
    // the hello.
    if (UdpSocket == NoNetSocket) {
        FailToForm(screen, "Could not send UDP packet");
        return;
    }
    SendUdpHello();
    PrintNetDebug("UDP : Send", &MessageColours[ColourLightGrey]);
    screen->lastHello = screen->now;
    // Cleared for this attempt, so that hellos are repeated until this host's request for
    // checksums arrives.
    screen->scrutineered = 0;
    screen->state = ConnectWaitAdmission;
    RenewStamp(screen);
}

void WaitForAdmission(ConnectScreen *screen)
{
    PollHostLink(screen, HandleJoinPacket);
    if (screen->state != ConnectWaitAdmission || screen->backToForm || screen->closeFlag) {
        return;
    }
    if (!HostLinkOpen()) {
        LostHostLink(screen, "Did not receive guest info");
        return;
    }
    if (StampOlderThan(screen, ConnectHostTimeout)) {
        FailAndClose(screen, "Did not receive guest info");
        return;
    }
    // UDP does not guarantee delivery, so the hello is repeated until the host reacts. The repeat
    // sets lastHello and leaves the stamp alone: renewing the stamp would keep a silent host from
    // ever timing out.
    if (!screen->scrutineered && screen->now - screen->lastHello >= ConnectHelloPeriod) {
        SendUdpHello();
        screen->lastHello = screen->now;
        PrintNetDebug("UDP : Send Again", &MessageColours[ColourLightGrey]);
    }
    SetProgress(screen, "Waiting for guest info");
}

void StepAdmitted(ConnectScreen *screen)
{
    TakeHostLighting();
    // Sent after the lighting has been settled. If it fails, the page closes and the local session
    // is not replaced by an empty one.
    if (!SendReadyForState()) {
        screen->closeFlag = 1;
        return;
    }
    // The session starts empty: the host's records fill the connections,
    // and no batch is kept until the session starts. No car has failed to
    // load in it yet (without the mark the lobby shows "car error").
    CreateRaceObject()->carsOk = 1;
    ResetSession(0, screen->ownConnIndex);
    FrameDelay = OnlineFrameDelayFrames;
    // Must come before the state receives its first records, since JoinStateFrame passes them on
    // from the next states.
    BeginJoinIntake(screen->carReportMode);
    screen->state = ConnectFirstState;
}

void JoinStateFrame(int, int size, const uint8_t *bytes)
{
    ConnectScreen *screen = ConnectScreenPtr;
    if (screen == nullptr || screen->closeFlag) {
        return;
    }
    // Each frame from the host restarts the time limit in ReceiveState, so a long transfer is fine
    // and only a silence ends it.
    RenewStamp(screen);
    if (!HandleJoinStatePacket(bytes, size)) {
        screen->closeFlag = 1;
    }
}

void ReceiveState(ConnectScreen *screen)
{
    PollHostLink(screen, JoinStateFrame);
    if (screen->closeFlag) {
        return;
    }
    // Tested before the link and the time limit: once the session has started, the wait for its
    // records is over.
    if (OnlineFlag != 0) {
        // The session record started the session.
        screen->state = ConnectFirstMessages;
        RenewStamp(screen);
        return;
    }
    SetProgress(screen, JoinIntake.progress);
    if (!HostLinkOpen()) {
        LostHostLink(screen, "Did not receive driver info");
    } else if (StampOlderThan(screen, ConnectHostTimeout)) {
        FailAndClose(screen, "Did not receive driver info");
    }
}

// After MP_TIME_SYNC set the session's start frame (never 0; no session
// frame runs before the page closes): every other connection's stored
// frames run ahead of it.
bool AllConnectionsSent()
{
    if (SessionFrameCount == 0) {
        return false;
    }
    for (int c = 0; c < ConnCount; ++c) {
        // The signed difference must be at least 1. With a start frame of 100, a connection with
        // 100 frames stored is still waited for, and one with 101 passes. The own connection is
        // left out, as nothing is received for it.
        if (c != OwnConnIndex && static_cast<int32_t>(ConnTable[c].framesStored - SessionFrameCount) <= 0) {
            return false;
        }
    }
    return true;
}

void WaitForFirstMessages(ConnectScreen *screen)
{
    // The world may still have loading to do here, so it is stepped alongside the wait.
    if (WorldIsLoading(CurrentWorld)) {
        StepRaceTrackLoad();
    }
    PollHostLink(screen, HandleConnFrame);
    if (!HostLinkOpen()) {
        LostHostLink(screen, "Did not receive messages from all guests");
        return;
    }
    if (AllConnectionsSent()) {
        // The session record told the race kind: a race under way is
        // joined as it runs, with no start to be ready for.
        if (RaceKind == 0) {
            PrintMessage("Ready...", &MessageColours[ColourLightYellow]);
        }
        // Set before the page closes, because LeaveConnectScreen reads it to choose between
        // opening SetupScreen and taking the session down.
        screen->joined = 1;
        ClosePage(screen);
        return;
    }
    SetProgress(screen, "Waiting for first messages");
    if (StampOlderThan(screen, ConnectFirstMessagesTimeout)) {
        FailAndClose(screen, "Did not receive messages from all guests");
    }
}

// Runs at most one state per update. Slow work is split in two: one state sets the progress text,
// which is drawn at the end of that update, and the next state does the work. Merging such a pair
// would leave the old text on screen meanwhile.
void StepConnectState(ConnectScreen *screen)
{
    switch (screen->state) {
    case ConnectForm:
        if (screen->mode == ConnectModeReconnect && !screen->reconnectStarted &&
            screen->now - screen->openedAt >= ConnectReconnectDelay) {
            // Lets the reconnect start by itself only once. Otherwise a failed attempt, which
            // comes back to the form with the delay long over, would start again at once.
            screen->reconnectStarted = 1;
            StartJoin(screen);
        }
        return;
    case ConnectFindUser:
        StartMasterRequest(screen, MasterRequestFindUser, ConnectFindConnecting);
        return;
    case ConnectFindConnecting:
        WaitForMaster(screen, ConnectFindReply);
        return;
    case ConnectJoinByName:
        StartMasterRequest(screen, MasterRequestJoinByName, ConnectJoinConnecting);
        return;
    case ConnectJoinConnecting:
        WaitForMaster(screen, ConnectJoinReply);
        return;
    case ConnectFindReply:
    case ConnectJoinReply:
        WaitForMasterReply(screen);
        return;
    case ConnectLocal:
        SetProgress(screen, "Connecting to host");
        screen->state = ConnectLocalThread;
        return;
    case ConnectLocalThread:
        StartHostLink(screen, StepHostAuth);
        return;
    case ConnectInternet:
        // The host's address has been stored by now, so the master link is closed before
        // networking is started for the host.
        CloseMasterLink();
        screen->state = ConnectInternetThread;
        return;
    case ConnectInternetThread:
        StartHostLink(screen, StepSendTrack);
        return;
    case ConnectWaitTrack:
        WaitForTrack(screen);
        return;
    case ConnectLightingChange:
        SetProgress(screen, "Changing lighting");
        screen->state = ConnectSetLighting;
        return;
    case ConnectSetLighting:
        TakeHostLighting();
        screen->state = ConnectLoading;
        return;
    case ConnectLoadTrack:
        SetProgress(screen, "Loading track");
        screen->trackLoadStarted = 0;
        screen->state = ConnectLoading;
        return;
    case ConnectLoading:
        StepLoading(screen);
        return;
    case ConnectWaitSkinList:
        PollHostLink(screen, HandleJoinPacket);
        if (screen->state == ConnectWaitSkinList && !screen->backToForm && !screen->closeFlag) {
            SetProgress(screen, "Waiting for skin info");
            if (StampOlderThan(screen, ConnectHostTimeout)) {
                FailAndClose(screen, "Did not receive skin info");
            }
        }
        return;
    case ConnectNextSkin:
        StepNextSkin(screen);
        return;
    case ConnectSkinDownload:
        StepSkinDownload(screen);
        return;
    case ConnectWelcomePause:
        StepWelcomePause(screen);
        return;
    case ConnectWaitOk:
        WaitForOk(screen);
        return;
    case ConnectUdpContact:
        StartUdpContact(screen);
        return;
    case ConnectWaitTcp:
        WaitForTcp(screen);
        return;
    case ConnectWaitAdmission:
        WaitForAdmission(screen);
        return;
    case ConnectAdmittedLighting:
    case ConnectAdmitted:
        StepAdmitted(screen);
        return;
    case ConnectFirstState:
        SetProgress(screen, "Waiting for driver info");
        screen->state = ConnectReceivingState;
        RenewStamp(screen);
        return;
    case ConnectReceivingState:
        ReceiveState(screen);
        return;
    case ConnectFirstMessages:
        WaitForFirstMessages(screen);
        return;
    default:
        screen->state = ConnectForm;
        return;
    }
}

// --- The form ----------------------------------------------------------------------

void ButtonPressed(MenuPage *page, intptr_t, intptr_t id)
{
    ConnectScreenButton(page, 0, id);
}

// The yes of "Clear all stored host passwords?".
void AskClearAnswer(MenuPage *page, uint32_t, uint32_t)
{
    ConnectScreenButton(page, 0, ButtonClear);
}

float AddRuleRows(ConnectScreen *screen, float y, float step)
{
    for (const HostRuleRow &row : HostRuleRows) {
        AddInfoRow(screen, row.label, y, (screen->hostFlags & row.bit) != 0 ? "[yes]" : "[no]", nullptr);
        y += step;
    }
    return y;
}

const char *ConnectTitle(const ConnectScreen *screen)
{
    switch (screen->mode) {
    case ConnectModeFindUser:
        return "User Search";
    case ConnectModeReconnect:
        return "Reconnecting...";
    default:
        return "Join Specific Host";
    }
}

// Rebuilds the form each time it is drawn. Rows that do not apply are skipped without moving y, so
// the following ones close up.
void AddFormItems(ConnectScreen *screen)
{
    static const char *const AddressKinds[] = {"local network", "internet"};
    BeginRows(ConnectTitle(screen), ConnectRowLayout, 1);
    const float step = CurrentRowLayout->rowHeight + 0.01f;
    float y = -0.7f;
    if (JoinTargetKnown) {
        AddInfoRow(screen, "Selected host :", y, ShownHostName, nullptr);
        y += step;
    } else {
        AddChoiceRow(screen, "Join host on :", y, &AddressName, 2, AddressKinds, RecallStoredPasswordCb, 0, nullptr);
        y += step;
        // A 1 stands for the internet, where the host is found by name; the other choice needs an
        // IP address and a port.
        if (AddressName == 1) {
            AddTextFieldRow(screen, "Host name :", y, ServerName, sizeof(ServerName), nullptr, RecallStoredPasswordCb);
            y += step;
        } else {
            AddTextFieldRow(screen, "Host IP address :", y, ServerIp, sizeof(ServerIp), nullptr,
                            RecallStoredPasswordCb);
            y += step;
            AddTextFieldRow(screen, "Host port :", y, ServerPort, HostPortLength, nullptr, RecallStoredPasswordCb);
            y += step;
        }
    }
    AddPasswordFieldRow(screen, "Host password :", y, HostPassword, StoredPasswordLength, nullptr, StorePasswordCb);
    // The note needs both: the flags must have been given when the screen was opened, and the
    // private bit must be set.
    if (screen->hostFlagsGiven && (screen->hostFlags & HostFlagPrivate) != 0) {
        AddItem(screen, CurrentRowLayout->helpX0, y, 0.95f, y + CurrentRowLayout->rowHeight, 0,
                ResultText(ResultPasswordRequired), -1, 1, ItemTextLine, &InterfaceColours.textUnselected, nullptr);
    }
    y += step;
    if (StoredPasswords.count > 0) {
        std::snprintf(screen->clearText, sizeof(screen->clearText), "clear all passwords (%d)",
                      StoredPasswords.count);
        AddButtonRow(screen, "", y, screen->clearText, ButtonAskClear, ButtonPressed, nullptr);
        y += step;
    }
    if (screen->hostFlagsGiven) {
        y = AddRuleRows(screen, y, step);
    }
    if (screen->welcome.CountLines() > 0) {
        screen->welcome.AddItems(-0.8f, y + 0.02f, 0.8f, 0.045f, screen);
    }
    AddPlayerNamePanel(screen, -0.4f, 0.4f, 0.62f, 0);
    AddBackButton(screen, ButtonBack, ButtonPressed);
    AddForwardButton(screen, ButtonConnect, ButtonPressed, "connect");
}

void AddProgressItems(ConnectScreen *screen)
{
    BeginRows(ConnectTitle(screen), ConnectRowLayout, 1);
    AddItem(screen, -0.7f, -0.05f, 0.7f, 0.05f, 0, screen->progress, 0, 0, ItemButton,
            &InterfaceColours.textUnselected, nullptr);
    if (screen->welcome.CountLines() > 0) {
        screen->welcome.AddItems(-0.8f, 0.15f, 0.8f, 0.045f, screen);
    }
    // Cancel is offered only in the queue, which is the one wait here without a time limit of its
    // own.
    if (screen->state == ConnectWaitOk && screen->queuePosition > 0) {
        AddBackButton(screen, ButtonCancel, ButtonPressed, "cancel");
    }
}

// Leaving: after the join the session runs in the race setup's lobby;
// otherwise the session goes back to this program alone.
MenuPage *LeaveConnectScreen(ConnectScreen *screen)
{
    // The parent and the joined mark are copied because the screen is deleted before they are
    // used.
    MenuPage *parent = screen->Parent;
    const bool joined = screen->joined != 0;
    // There are three ways out. A joined session keeps its network and world; a failed join puts
    // the whole session back to local; leaving with the back button needs neither, as
    // ConnectScreenButton has already reset the session.
    if (!joined && screen->closeFlag) {
        SetOnline(0);
        // The host's layout objects loaded with its track do not stay in
        // the world this program goes on alone in.
        if (CurrentWorld != nullptr) {
            ClearObjectGrid(CurrentWorld);
        }
        DeleteRaceObject();
        StopNetworking();
        ResetSessionAsHost();
    } else if (!joined && NetworkingStarted) {
        // Closed in the middle of a join (the program exits).
        StopNetworking();
    }
    // Empties only the list in memory. Unlike ButtonClear, no save follows, and OpenConnectScreen
    // loads the list again.
    ClearStoredPasswords();
    // Leaves the pointer alone if it already belongs to another connect screen.
    if (ConnectScreenPtr == screen) {
        ConnectScreenPtr = nullptr;
    }
    delete screen;
    return joined ? SetupScreen(parent) : nullptr;
}

}  // namespace

void SetConnectScreenClock(uint32_t (*clock)())
{
    ConnectClock = clock;
}

MenuPage *ConnectScreenUpdate(MenuPage *page)
{
    ConnectScreen *screen = AsConnect(page);
    if (!page->Active) {
        return LeaveConnectScreen(screen);
    }
    // Read once per update, so that the time tests within one step agree with each other.
    screen->now = ConnectWallTime();
    RunChildPage(page);
    // The join steps on while nothing is drawn (a minimised window).
    const int noDraw = PageHasChild(page);
    // An open dialog stops the join steps and also holds back closeFlag and backToForm, so the
    // player can read the reason before the page changes.
    if (page->Child != nullptr || !page->Active) {
        return page;
    }
    // Comes before backToForm: when both are set, the page closes and the teardown is left to
    // LeaveConnectScreen.
    if (screen->closeFlag) {
        ClosePage(page);
        return page;
    }
    if (screen->backToForm) {
        screen->backToForm = 0;
        screen->state = ConnectForm;
        screen->queuePosition = 0;
        StopNetworking();
    }
    StepConnectState(screen);
    // The step may have closed the page or opened a box, in which case no items are built for this
    // frame.
    if (!page->Active || page->Child != nullptr || noDraw) {
        return page;
    }
    if (screen->state == ConnectForm) {
        AddFormItems(screen);
    } else {
        AddProgressItems(screen);
    }
    return page;
}

// 'H' works in any state. The other keys act only on the form, so Enter cannot start a second join
// and Escape cannot leave in the middle of one.
void ConnectScreenKey(MenuPage *page, int code)
{
    ConnectScreen *screen = AsConnect(page);
    if (code == 'H') {
        ShowMessageHistory = ShowMessageHistory ? 0 : 1;
        return;
    }
    if (screen->state != ConnectForm) {
        return;
    }
    if (code == 13) {
        ConnectScreenButton(page, 0, ButtonConnect);
    } else if (code == VkEscape || code == 'Q' || code == 'X') {
        ConnectScreenButton(page, 0, ButtonBack);
    }
}

void ConnectScreenButton(MenuPage *page, intptr_t, intptr_t id)
{
    ConnectScreen *screen = AsConnect(page);
    switch (id) {
    case ButtonBack:
        ResetSessionAsHost();
        ClosePage(page);
        return;
    case ButtonConnect:
        StartJoin(screen);
        return;
    case ButtonCancel:
        screen->state = ConnectForm;
        screen->queuePosition = 0;
        StopNetworking();
        return;
    case ButtonAskClear:
        OpenMessageBox(page, AskClearAnswer, "Clear all stored host passwords?", nullptr, 0, 0, MessageBoxYesNo);
        return;
    case ButtonClear:
        // The emptied list is saved straight away, so the passwords do not return with the next
        // load. The field on the form is cleared as well.
        ClearStoredPasswords();
        SaveStoredPasswords();
        HostPassword[0] = 0;
        return;
    default:
        return;
    }
}

// Clears what an earlier attempt left behind and sets the first state; the network is not touched
// until the next update. It serves the connect button, the reconnect and the start of the program
// in join mode.
void StartJoin(ConnectScreen *screen)
{
    screen->queuePosition = 0;
    screen->welcome.Init(0);
    screen->welcomeShown = 0;
    screen->weatherChanged = 0;
    screen->skinCount = 0;
    screen->skinsToDownload = 0;
    screen->downloadsStarted = 0;
    RenewStamp(screen);
    if (JoinTargetKnown || AddressName == 1) {
        screen->state = ConnectJoinByName;
        return;
    }
    // A bad address leaves the state at the form, so the player can correct it and try again.
    if (!IsLocalNetworkAddress(ServerIp)) {
        ShowTextBox(screen, "You must enter a valid local network IP address");
        return;
    }
    std::snprintf(ConnectAddress, sizeof(ConnectAddress), "%s", ServerIp);
    // The precision bounds the read at 6 characters of ServerPort, whether or not it has a closing
    // zero.
    std::snprintf(ConnectPortText, sizeof(ConnectPortText), "%.*s", HostPortLength, ServerPort);
    screen->state = ConnectLocal;
}

// The yes to "Join ... at this host?" turns the search into an ordinary join with a known host. It
// does not connect by itself: the form comes back with the host filled in and waits for the
// connect button.
void AcceptHostByName(MenuPage *page, uint32_t, uint32_t)
{
    if (page == nullptr) {
        return;
    }
    ConnectScreen *screen = AsConnect(page);
    screen->mode = ConnectModeJoin;
    JoinTargetKnown = 1;
    AddressName = 1;
    std::snprintf(ServerName, sizeof(ServerName), "%s", ShownHostName);
    RecallStoredPassword();
}

// Called from steps that can keep the guest busy for long, so that the host hears from it. It
// renews the same stamp that the timeouts use, so a state that calls it each frame must not rely
// on that stamp to notice a silent host.
void SendAliveIfDue(ConnectScreen *screen, const char *label)
{
    if (!StampOlderThan(screen, ConnectAlivePeriod)) {
        return;
    }
    PrintNetDebug2("Sent alive packet -", label, &MessageColours[ColourLightGrey]);
    SendShortHandshake(StepAlive);
    RenewStamp(screen);
}

void ChooseSkinStep(ConnectScreen *screen)
{
    // The index moves first, and the limit is tested before the name is read, so a full list does
    // not lead past its end.
    ++screen->skinIndex;
    if (screen->skinIndex >= ConnectSkinLimit || screen->skins[screen->skinIndex].name[0] == 0) {
        screen->state = ConnectWelcomePause;
    } else {
        screen->state = ConnectNextSkin;
    }
}

void InitSkinFetchList(ConnectScreen *screen)
{
    // Names from the host become file names: an entry whose code or skin
    // the check refuses is dropped, and the entries behind it move up.
    int kept = 0;
    for (int i = 0; i < screen->skinCount && i < ConnectSkinLimit && screen->skins[i].name[0] != 0; ++i) {
        const ConnectSkinEntry &skin = screen->skins[i];
        const char code[4] = {skin.name[0], skin.name[1], skin.name[2], 0};
        if (skin.name[3] == '_' && IsSafeSkinCode(code) && IsSafeSkinFileName(skin.name + 4)) {
            // Compacts in place: kept is never greater than i, so an entry still to be checked is
            // not overwritten.
            screen->skins[kept++] = skin;
        }
    }
    // Emptied up to the end of the array, since ChooseSkinStep recognises the end of the list by
    // an empty name.
    for (int i = kept; i < ConnectSkinLimit; ++i) {
        screen->skins[i] = {};
    }
    screen->skinCount = kept;
    screen->skinsToDownload = 0;
    const bool downloadsOn = (screen->trackFlags & TrackFlagSkinsOnline) != 0;
    for (int i = 0; i < kept; ++i) {
        ConnectSkinEntry &skin = screen->skins[i];
        screen->skinNeedsDownload[i] = 0;
        screen->skinKind[i] = SkinKindDefault;
        // A skin that is found here needs no download and keeps the default kind.
        if (SkinFileExists(skin.name)) {
            continue;
        }
        const bool helmet = std::strncmp(skin.name, "HEL", 3) == 0;
        // Names that start with "HEL" follow the helmet setting and others the AutoGetSkins
        // setting; 2 picks the large version and its folder.
        const bool large = (helmet ? HelmetSkins : AutoGetSkins) == 2;
        char path[64];
        std::snprintf(path, sizeof(path), large ? "data\\skins_y\\%s.dds" : "data\\skins_x\\%s.dds", skin.name);
        const uint32_t fileTime = GetFileTimeMinutes(path);
        screen->skinKind[i] = large ? SkinKindLarge : SkinKindNormal;
        if (fileTime != 0) {
            // The wanted time is capped at StartFileTimeMinutes. With a start of 1100 and a host
            // time of 1200, a file of 1000 is fetched again and one of 1150 is kept. Without the
            // cap a host time in the future would cause a fetch on each join.
            const uint32_t wanted = skin.time < StartFileTimeMinutes ? skin.time : StartFileTimeMinutes;
            if (fileTime < wanted && downloadsOn) {
                screen->skinNeedsDownload[i] = 1;
            }
        } else if (downloadsOn) {
            screen->skinNeedsDownload[i] = 1;
        } else {
            screen->skinKind[i] = SkinKindDefault;
            // With no file and no downloads the car's default skin stands in: the code and
            // underscore stay, so "HEL_RED" becomes "HEL_DEFAULT".
            std::snprintf(skin.name + 4, sizeof(skin.name) - 4, "DEFAULT");
        }
        screen->skinsToDownload += screen->skinNeedsDownload[i];
    }
}

// Returns 1 when this screen has taken the text and will close after it. Returns 0 when no connect
// screen is open or it already shows a dialog, so the text was not shown.
int ShowConnectMessage(const char *text)
{
    ConnectScreen *screen = ConnectScreenPtr;
    if (screen == nullptr || screen->Child != nullptr) {
        return 0;
    }
    ShowTextBox(screen, text);
    screen->closeFlag = 1;
    return 1;
}

// Takes messages from both the master server and the host, told apart by size alone, so two kinds
// must not share a size. Once a failure or a return to the form is pending, further messages of
// the same poll are ignored.
void HandleJoinPacket(int, int size, const uint8_t *bytes)
{
    ConnectScreen *screen = ConnectScreenPtr;
    if (screen == nullptr || screen->closeFlag || screen->backToForm || bytes == nullptr) {
        return;
    }
    switch (size) {
    case JoinOkSize:
        TakeJoinOk(screen, bytes);
        return;
    case PasswordRequestSize:
        TakePasswordRequest(screen, bytes);
        return;
    case ScrutineeringSize:
        TakeScrutineering(screen, bytes);
        return;
    case MasterJoinAnswerSize:
        TakeMasterJoinAnswer(screen, bytes);
        return;
    case RejectionSize:
        TakeRejection(screen, bytes);
        return;
    case MasterFindUserAnswerSize:
        TakeFindUserAnswer(screen, bytes);
        return;
    case TrackMessageSize:
    case TrackWelcomeMessageSize:
        TakeTrackMessage(screen, bytes, size);
        return;
    case AdmittedMessageSize:
        TakeAdmitted(screen, bytes);
        return;
    case SkinListPacketSize:
        TakeSkinList(screen, bytes);
        return;
    default:
        // A size not listed here closes the page, whereas most messages that come in the wrong
        // state only lead back to the form.
        FailAndClose(screen, "Unexpected size packet");
        return;
    }
}

MenuPage *OpenConnectScreen(MenuPage *parent, const char *address, const char *hostName, const char *portText,
                            int mode, const uint32_t *hostFlags)
{
    ConnectScreen *screen = CreateScreen<ConnectScreen>(parent, ConnectScreenUpdate, ConnectScreenKey,
                                                        DefaultPageInput, "multi");
    ConnectScreenPtr = screen;
    screen->now = ConnectWallTime();
    screen->stamp = screen->now;
    screen->mode = mode;
    screen->welcome.Init(0);
    // Starts with no limit on the cars. TakeScrutineering replaces this with the host's own rules.
    SetHostCarRules(AllCarsMask, 0);
    LoadStoredPasswords();
    if (hostFlags != nullptr) {
        screen->hostFlags = *hostFlags;
        screen->hostFlagsGiven = 1;
    }
    if (mode == ConnectModeFindUser) {
        // The search starts with the first update, without showing the form first.
        screen->state = ConnectFindUser;
    } else if (mode == ConnectModeReconnect) {
        // The reconnect delay in StepConnectState counts from here.
        screen->openedAt = screen->now;
    }
    if (address != nullptr) {
        JoinTargetKnown = 1;
        AddressName = 1;
        std::snprintf(ConnectAddress, sizeof(ConnectAddress), "%s", address);
        std::snprintf(ShownHostName, sizeof(ShownHostName), "%s", hostName != nullptr ? hostName : "");
        std::snprintf(ConnectPortText, sizeof(ConnectPortText), "%s", portText != nullptr ? portText : "");
        std::snprintf(ServerName, sizeof(ServerName), "%s", ShownHostName);
    } else {
        JoinTargetKnown = 0;
        char plain[sizeof(ServerName)];
        // The name kept from before may hold colour codes. They are removed through a second
        // buffer, as the result goes back into ServerName itself.
        StripColourCodes(plain, ServerName, sizeof(plain) - 1);
        plain[sizeof(plain) - 1] = 0;
        std::snprintf(ServerName, sizeof(ServerName), "%s", plain);
        std::snprintf(ShownHostName, sizeof(ShownHostName), "%s", plain);
    }
    if (address == nullptr && StartMode == StartModeJoin) {
        // Used up at once, so that opening the screen again later shows the form and does not join
        // by itself.
        StartMode = StartModeNormal;
        TakeStartJoinPassword();
        StartJoin(screen);
        // Leaves before the stored password is recalled, so the recall does not touch the one
        // taken for this start.
        return screen;
    }
    RecallStoredPassword();
    return screen;
}
