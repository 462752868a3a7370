/*
 * Opens a TCP link to the master server, registers a host over it, then carries the host's reports
 * out and the master's packets in. StartLinkThread builds the registration on the game thread and
 * hands it to one detached worker, which connects, sends it and, for a host, waits for the reply.
 * MasterLinkLock guards the link, and a ticket taken at the start tells a worker that its link has
 * been closed or reset since. Once no worker runs, UpdateMasterLink announces an accepted
 * registration, polls, watches for silence and times the reconnects. Outgoing frames are one
 * length byte followed by the payload.
 */
#include "net/master_link.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "core/car_handicaps.h"
#include "core/car_table.h"
#include "core/checksum.h"
#include "core/colour.h"
#include "core/command_interpreter.h"
#include "core/debug_log.h"
#include "core/settings.h"
#include "core/shell_globals.h"
#include "core/translation_table.h"
#include "net/car_data_checks.h"
#include "net/conn_frames.h"
#include "net/game_batch.h"
#include "net/join_handshake.h"
#include "net/join_messages.h"
#include "net/net_session.h"
#include "net/net_update.h"
#include "net/player_changes.h"
#include "net/race_setup_packets.h"
#include "net/session_packets.h"
#include "net/update_config.h"
#include "race/race_length.h"
#include "race/race_links.h"
#include "race/race_object.h"
#include "ui/message_lines.h"
#include "ui/text_box.h"
#include "ui/ui_services.h"
#include "world/track_sites.h"
#include "world/world.h"

int MeetingRoomMode = 0;

// While a registration waits for its answer, status and accepted are both 0. Exactly one of them
// then becomes non-zero: accepted on success, status with the reason on a refusal or failure.
// Running stays 1 until the worker is done.
std::atomic<int> MasterRegistrationStatus{0};
std::atomic<int> MasterRegistrationAccepted{0};
std::atomic<int> MasterRegistrationRunning{0};
char MasterRegistrationText[32];

// State of the host's link step. The registration thread sets only announcePending here; the game
// thread handles the other fields, and reads that one only after the worker has finished.
MasterHostLinkState MasterHost = {};

namespace {

// The default behind MasterLinkClock. Its values are compared by signed difference, so the
// deadlines survive a wrap of the 32-bit counter.
uint32_t GameClockNow()
{
    return GameClock;
}

// One worker thread of the link at a time: the registration thread or the
// master connect thread.
std::atomic<int> LinkThreadBusy{0};

constexpr int RegistrationHeaderWord = 4;
// Set beside the request kind in byte 6, whose low four bits hold the kind: kind 3 goes out as
// 0x83.
constexpr uint8_t RegistrationKindFlag = 0x80;
constexpr uint8_t RegistrationFlagPassword = 1;
constexpr uint8_t RegistrationFlagModifiedCars = 4;
constexpr uint8_t RegistrationFlagHidden = 128;
constexpr uint8_t RegistrationClient = 25;
constexpr uint8_t RegistrationDedicated = 27;

constexpr int HostInfoSize = 20;
// A 4-byte tag and 24 or 48 user ids of 4 bytes: 4 + 24 x 4 = 100 and 4 + 48 x 4 = 196.
constexpr int ConnectionIdsSmall = 100;
constexpr int ConnectionIdsLarge = 196;
constexpr int MasterTextSize = 32;
constexpr int MasterLongTextSize = 68;
constexpr int UserMessageSize = 72;
// The text starts at byte 8 of the 72-byte message, so 63 characters fill bytes 8 to 70 and byte
// 71 stays 0 as the terminator.
constexpr int UserMessageTextLimit = 63;
// A text addressed to this id is run as a command instead of being shown, see HandleMasterText.
constexpr uint32_t MasterCommandId = 0xFFFFFFFFu;
constexpr uint8_t LeaveKickedByMaster = 3;

// Type bytes of the typed reports, written to byte 4 by SendMasterTyped. Split times use 13 to 15,
// which SendMasterTimeReport works out from the line number.
constexpr int ReportLap = 1;
constexpr int ReportQualifying = 6;
constexpr int ReportPresence = 8;
constexpr int ReportWhere = 20;
constexpr int ReportResult = 32;

const Colour *Salmon()
{
    return &MessageColours[ColourSalmon];
}

const Colour *LightGrey()
{
    return &MessageColours[ColourLightGrey];
}

void MasterLog(const char *text)
{
    LogLine(text);
    PrintNetDebug(text, LightGrey());
}

// Writes a three-letter tag and a zero, so four bytes of the buffer must be free. HasTag is the
// matching test and also insists on the zero.
void PutTag(uint8_t *out, const char *tag)
{
    out[0] = static_cast<uint8_t>(tag[0]);
    out[1] = static_cast<uint8_t>(tag[1]);
    out[2] = static_cast<uint8_t>(tag[2]);
    out[3] = 0;
}

bool HasTag(const uint8_t *bytes, const char *tag)
{
    return bytes[0] == static_cast<uint8_t>(tag[0]) && bytes[1] == static_cast<uint8_t>(tag[1]) &&
           bytes[2] == static_cast<uint8_t>(tag[2]) && bytes[3] == 0;
}

// Copies at most size - 1 characters of text, zero-padding the field.
void PutText(uint8_t *out, const char *text, int size)
{
    std::memset(out, 0, static_cast<size_t>(size));
    if (text != nullptr) {
        // The copy stops at size - 1, so the zero from the memset remains as terminator even when
        // the text is too long; a null text leaves the field all zeros.
        std::memcpy(out, text, strnlen(text, static_cast<size_t>(size - 1)));
    }
}

// Checks the fixed table size as well as the connection count, so that an index which passes can
// be used on ConnTable directly.
bool IsConnIndex(int c)
{
    return c >= 0 && c < ConnCount && c < ConnTableSize;
}

// Combines the host's flags for the registration and for the later flag update: a password gives
// 1, modified cars 4, hidden 128, so a hidden host with a password sends 129.
uint8_t HostFlags()
{
    uint8_t flags = 0;
    if (GamePass[0] != 0) {
        flags |= RegistrationFlagPassword;
    }
    if (HasModifiedCarData()) {
        flags |= RegistrationFlagModifiedCars;
    }
    if (ConnToMaster == 2) {
        flags |= RegistrationFlagHidden;
    }
    return flags;
}

bool IsDedicated()
{
    return DedicatedMode != DedicatedNone;
}

// The site index, configuration and reversed flag of the current track, or
// false when the site is not in the table.
bool CurrentSite(int *site)
{
    *site = TrackSiteIndex(MapName);
    // The upper limit is there because the reports carry the index in one byte. The index is
    // stored even when the answer is false, so callers must test the answer before using it.
    return *site >= 0 && *site < 256;
}

// Laps and results are reported on sites whose times the master keeps (the
// site at index 3 only from configuration 3 on).
bool SiteKeepsTimes()
{
    int records = 0;
    const int site = FindTrackSite(MapName, &records);
    if (site < 0 || records == 0) {
        return false;
    }
    // A site without records has already been turned down, so this only narrows the site at index
    // 3: configuration 2 is refused there, 3 is accepted.
    return site != 3 || TrackConfig >= 3;
}

// --- The link's worker threads -------------------------------------------------------

// Publishes the connected socket as the link, unless the link was closed or
// reset since the thread started.
bool PublishLink(NetSocket socket, NetAddress address, uint32_t ticket)
{
    std::lock_guard<std::recursive_mutex> lock(MasterLinkLock);
    // The ticket is compared under the lock, so the link cannot be reset between this test and the
    // assignments below. On false the socket still belongs to the caller, which has to close it.
    if (MasterLinkTicket.load() != ticket) {
        return false;
    }
    MasterLink.Clear();
    MasterLink.socket = socket;
    MasterLink.peer = address;
    FormatDottedIp(address.ip, MasterLink.ipText);
    MasterLink.sendEnabled = 1;
    MasterLink.connIndex = 0;
    return true;
}

// Records an error only for the link this worker was started for. Without the ticket test a late
// worker could mark a newer link as down.
void FailLink(int error, uint32_t ticket)
{
    std::lock_guard<std::recursive_mutex> lock(MasterLinkLock);
    if (MasterLinkTicket.load() == ticket) {
        MasterLinkUp = 0;
        MasterLinkError = error;
    }
}

// Only opens the link and sends the request. Reading the answer is left to whoever polls the link
// afterwards.
void MasterConnectThreadProc(const uint8_t *registration, uint32_t ticket)
{
    OpenMasterLink(registration, false, ticket);
    LinkThreadBusy = 0;
}

void MasterRegistrationThreadProc(const uint8_t *registration, uint32_t ticket)
{
    // When the link cannot be opened the registration status stays 0; the reason is in
    // MasterLinkError, set by FailLink or by the failed send.
    if (!OpenMasterLink(registration, true, ticket)) {
        MasterRegistrationRunning = 0;
        LinkThreadBusy = 0;
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        {
            // The lock is held for one round only and released before the sleep, so the game
            // thread can close the link or stop networking while this loop waits.
            std::lock_guard<std::recursive_mutex> lock(MasterLinkLock);
            if (MasterLinkTicket.load() != ticket) {
                // Closed under the thread (networking stopped).
                if (MasterRegistrationStatus == 0) {
                    // Gives whoever watches the status a final result, since no reply can arrive
                    // on a link that is gone.
                    MasterRegistrationStatus = MasterStatusWaitError;
                }
                break;
            }
            // The reply may arrive in the same poll that finds the link closed. Both results are
            // therefore tested before the lost link is counted as an error, and a received answer
            // wins.
            if (!PollMasterLink(MasterRegistrationReply) && MasterRegistrationStatus == 0 &&
                MasterRegistrationAccepted == 0) {
                MasterRegistrationStatus = MasterStatusWaitError;
            }
            if (MasterRegistrationStatus != 0) {
                // A refused registration has no use for the link. An accepted one leaves the loop
                // with the link open, for UpdateMasterLink to carry on with.
                CloseMasterLink();
                break;
            }
            if (MasterRegistrationAccepted != 0) {
                // The game thread sends what follows an acceptance in its
                // next pass: it owns the session's state.
                MasterHost.announcePending = 1;
                break;
            }
            const auto waited = std::chrono::steady_clock::now() - start;
            if (waited > std::chrono::milliseconds(MasterRegistrationTimeoutMs)) {
                MasterRegistrationStatus = MasterStatusNoReply;
                CloseMasterLink();
                break;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Cleared before LinkThreadBusy: a new registration can start as soon as that one is 0, and in
    // the other order this thread could wipe out the running flag the new one has just set.
    MasterRegistrationRunning = 0;
    LinkThreadBusy = 0;
}

// The registration handed to a thread: built on the game thread, owned by
// the thread.
struct ThreadPacket {
    uint8_t bytes[MasterRegistrationSize];
};

// Starts the single worker, or returns false if one is running or the thread cannot be created.
// The registration is built here because it reads game settings and draws from the game's random
// numbers, which the worker should not touch.
bool StartLinkThread(int kind, bool registration)
{
    int expected = 0;
    // Test and claim are one atomic step, so two callers cannot both start a worker.
    if (!LinkThreadBusy.compare_exchange_strong(expected, 1)) {
        return false;
    }
    // The reset comes before the ticket is read. A ticket taken earlier could already be outdated
    // when the worker compares it, and its link would never be published.
    ResetMasterLink();
    const uint32_t ticket = MasterLinkTicket.load();
    auto *packet = new ThreadPacket;
    BuildMasterRegistration(packet->bytes, kind, static_cast<uint16_t>(StepFrameRandom()));
    try {
        std::thread([packet, ticket, registration] {
            if (registration) {
                MasterRegistrationThreadProc(packet->bytes, ticket);
            } else {
                MasterConnectThreadProc(packet->bytes, ticket);
            }
            // The worker owns the packet and frees it on both paths. Only when the thread could
            // not be created does the catch block free it instead.
            delete packet;
        }).detach();
    } catch (...) {
        delete packet;
        // No thread exists to clear the claim, so it is given back here; otherwise all later
        // starts would be refused.
        LinkThreadBusy = 0;
        return false;
    }
    return true;
}

// --- The host's reports ----------------------------------------------------------

void SendTypedForConn(const uint8_t *data, int type, int n, int connIndex)
{
    SendMasterTyped(data, type, n, connIndex);
}

bool AnyLinkThread()
{
    return LinkThreadBusy.load() != 0;
}

// Tells the user and the log, then restarts the retry count, so the first reconnect comes after 30
// to 90 seconds. It does not close the link: callers make sure that has happened.
void LostLink(const char *prefix)
{
    PrintMessage2(prefix, Tx(Text_3a_lostmast), Salmon());
    LogLine(prefix);
    ResetMasterRetries();
}

void PresenceReports(uint32_t now)
{
    for (int c = 0; c < ConnCount && c < ConnTableSize; ++c) {
        Conn &conn = ConnTable[c];
        // The signed difference keeps the test right across a clock wrap: with now = 5 and a
        // deadline of 0xFFFFFFF0 it is 21, so the report is due. Connections without a master id
        // are passed over.
        if (conn.masterUserId == 0 || static_cast<int32_t>(now - conn.nextMasterReport) < 0) {
            continue;
        }
        // Tested for each connection because a failed send in this loop closes the link. The
        // deadline is moved here by hand; on the normal path SendMasterTyped moves it.
        if (!IsMasterLinkUp()) {
            conn.nextMasterReport = now + MasterPresencePeriodMs;
            continue;
        }
        uint8_t report[4];
        WriteLe32(report, conn.masterUserId);
        SendMasterTyped(report, ReportPresence, sizeof(report), c);
    }
}

// The 68-byte text addressed by user id.
void HandleMasterText(const uint8_t *bytes)
{
    // The id selects the receiver: the command id runs the text as a command, 0 sends it to all
    // connections, this program's own id shows it here, and other ids go to the connections that
    // carry them.
    const uint32_t id = ReadLe32(bytes);
    char text[MasterLongTextSize - 4];
    std::memcpy(text, bytes + 4, sizeof(text));
    // The text comes from the network and may fill all 64 bytes, so its end is forced before it is
    // used as a string.
    text[sizeof(text) - 1] = 0;
    if (id == MasterCommandId) {
        ExecuteCommand(CommandSourceOutside, text, 0);
        return;
    }
    uint8_t packet[MessagePacketSize] = {MP_MESSAGE, 0, 0, 0};
    std::memcpy(packet + MessageTextAt, text, sizeof(text));
    if (id == 0) {
        SendReliableToAll(packet, sizeof(packet));
        return;
    }
    if (id == OwnMasterUserId) {
        // A text starting with a colon is shown as it stands. Others are looked up in the
        // translations first and, if not found, printed as Latin text.
        if (text[0] == ':') {
            PrintMessage(text, LightGrey());
        } else {
            int found = 0;
            const char *translated = TranslateResultTextEx(text, &found);
            if (found) {
                PrintMessage(translated, LightGrey());
            } else {
                PrintLatinMessage(text, LightGrey());
            }
        }
        if (UiLink.playInterfaceSound != nullptr) {
            UiLink.playInterfaceSound(2);
        }
        return;
    }
    // The loop does not stop at the first match, so if several connections carry the id, all of
    // them with a socket get the text.
    for (int c = 1; c < ConnCount && c < ConnTableSize; ++c) {
        if (ConnTable[c].masterUserId == id) {
            const int socket = FindSocketByConnId(c);
            if (socket >= 0) {
                SendReliable(socket, packet, sizeof(packet));
            }
        }
    }
}

// Stores a player the master announces, so that the join can be matched later, and answers with
// the same id and the result of storing it. The 32 bytes are the name, the id at 24 and two 16-bit
// ticket words at 28 and 30.
void HandleJoinerFromMaster(const uint8_t *bytes)
{
    PendingAuthorisation entry = {};
    std::memcpy(entry.userName, bytes, sizeof(entry.userName));
    entry.userName[sizeof(entry.userName) - 1] = 0;
    entry.masterUserId = ReadLe32(bytes + 24);
    entry.ticket[0] = static_cast<uint16_t>(bytes[28] | bytes[29] << 8);
    entry.ticket[1] = static_cast<uint16_t>(bytes[30] | bytes[31] << 8);
    const int result = AddPendingAuthorisation(entry);
    uint8_t answer[12] = {};
    PutTag(answer, "JOK");
    WriteLe32(answer + 4, entry.masterUserId);
    WriteLe16(answer + 8, static_cast<uint16_t>(result));
    SendToMaster(answer, sizeof(answer));
}

void HandleHandicapsFromMaster(const uint8_t *bytes)
{
    uint8_t packet[4 + HandicapBlockSize] = {MP_HANDICAPS, 0, 0, 0};
    std::memcpy(packet + 4, bytes + 4, HandicapBlockSize);
    // A restriction above 100 % would turn the engine's torque negative.
    for (int car = 0; car < CarModelCount; ++car) {
        uint8_t &restriction = packet[4 + 2 * car + 1];
        // Two bytes per car follow the 4-byte header, the restriction second: for car 3 it is byte
        // 4 + 6 + 1 = 11. A received 130 is passed on as 100.
        restriction = std::min<uint8_t>(restriction, 100);
    }
    QueueGamePacketChecked(packet, sizeof(packet));
}

void HandleHostWord(const uint8_t *bytes)
{
    // Only the low 16 bits are kept: 0x00011234 becomes 0x1234 and is queued as the bytes 0x34,
    // 0x12. With a single connection the word is stored but not queued.
    MasterHostWord = static_cast<uint16_t>(ReadLe32(bytes + 4));
    if (ConnCount > 1) {
        const uint8_t packet[4] = {MP_HOST_WORD, 0, static_cast<uint8_t>(MasterHostWord),
                                   static_cast<uint8_t>(MasterHostWord >> 8)};
        QueueGamePacket(packet, sizeof(packet));
    }
}

void UnexpectedMasterPacket()
{
    PrintMessage(Tx(Text_3a_unexmstr), Salmon());
}

// --- Race entries -------------------------------------------------------------------

int MasterLinkUpEntry()
{
    return IsMasterLinkUp() ? 1 : 0;
}

void ReportJoinOfConn(int connIndex)
{
    if (IsConnIndex(connIndex)) {
        ReportJoinToMaster(ConnTable[connIndex].masterUserId);
    }
}

}  // namespace

// MasterLinkClock is called without a null test and must always point to a function.
// MasterRegistrationStarter may be null, in which case ScheduleMasterReconnect only counts the try
// and sets the next time.
uint32_t (*MasterLinkClock)() = GameClockNow;
bool (*MasterRegistrationStarter)() = StartMasterRegistrationThread;

// --- Errors and the address ----------------------------------------------------------

const char *MasterErrorText(int code)
{
    // Unknown codes, 0 among them, give null; ConnectToMaster then falls back to the general
    // connect message.
    switch (code) {
    case MasterErrorLookup:
        return "Could not resolve address of master server";
    case MasterErrorSocket:
        return "ConnectToMaster : Error opening socket";
    case MasterErrorConnect:
        return "Could not connect to master server";
    case MasterErrorEventSelect:
        return "ConnectToMaster : WSAEventSelect failed";
    case MasterErrorSend:
        return "ConnectToMaster : failed to send data";
    case MasterErrorBind:
        return "ConnectToMaster : bind failed";
    default:
        return nullptr;
    }
}

const char *MasterErrorHelp(int code)
{
    return code == MasterErrorLookup || code == MasterErrorConnect ? "master_help" : nullptr;
}

// Takes host:port from the environment variable if it is set, else the built-in name and port. A
// malformed setting makes the call fail instead of falling back to the built-in server. The output
// is written only on success.
bool ResolveMasterAddress(NetAddress *address)
{
    char name[256];
    int port = MasterPort;
    const char *given = std::getenv("KZV_MASTER_SERVER");
    if (given != nullptr && given[0] != 0) {
        // Splits at the last colon, which must have a name before it that fits the buffer with its
        // terminator.
        const char *colon = std::strrchr(given, ':');
        if (colon == nullptr || colon == given || static_cast<size_t>(colon - given) >= sizeof(name)) {
            return false;
        }
        std::memcpy(name, given, static_cast<size_t>(colon - given));
        name[colon - given] = 0;
        char *end = nullptr;
        const long value = std::strtol(colon + 1, &end, 10);
        // Rejects an empty port, trailing characters and values outside 1 to 65535: "host:80x"
        // fails because parsing stops at the x.
        if (end == colon + 1 || *end != 0 || value < 1 || value > 65535) {
            return false;
        }
        port = static_cast<int>(value);
    } else {
        std::snprintf(name, sizeof(name), "%s", MasterServerName);
    }
    if (port < 1 || port > 65535 || IsReservedInvalidName(name)) {
        return false;
    }
    uint32_t ip = 0;
    // A numeric address is used directly; only other names go to the resolver.
    if (!ParseDottedIp(name, &ip) && !NetSockets().Resolve(name, &ip)) {
        return false;
    }
    address->ip = ip;
    address->port = static_cast<uint16_t>(port);
    return true;
}

// --- The registration packet ----------------------------------------------------------

int BuildMasterRegistration(uint8_t out[MasterRegistrationSize], int kind, uint16_t seed)
{
    // Clearing first makes the unused fields zero for every request kind. The 32 bytes from offset
    // 8 depend on the kind; the user name at 40 and the fields from 64 on are shared, apart from
    // bytes 65 and 72, which only some kinds fill.
    std::memset(out, 0, MasterRegistrationSize);
    PutTag(out, "KZV");
    out[4] = RegistrationHeaderWord;
    out[6] = static_cast<uint8_t>((kind & 0x0F) | RegistrationKindFlag);
    uint8_t *data = out + 8;
    switch (kind) {
    case MasterRequestHostList:
        std::memcpy(data, NetVersionStamp, sizeof(NetVersionStamp));
        WriteLe32(data + 4, RulesY);
        WriteLe32(data + 8, RulesN);
        WriteLe32(data + 12, FlagsY);
        WriteLe32(data + 16, FlagsN);
        WriteLe32(data + 20, MpFilter);
        out[65] = static_cast<uint8_t>(UpdateSetting);
        break;
    case MasterRequestJoinByName:
        PutText(data, ServerName, 32);
        break;
    case MasterRequestHostRegistration:
        out[7] = HostFlags();
        PutText(data, GameName, 32);
        WriteLe16(out + 72, static_cast<uint16_t>(GetGamePort()));
        break;
    case MasterRequestFindUser:
        PutText(data, FindUser, 24);
        break;
    case MasterRequestMeetingRoom:
        out[65] = static_cast<uint8_t>(MeetingRoomMode);
        break;
    case MasterRequestDownloadReports:
        std::memcpy(data, NetVersionStamp, sizeof(NetVersionStamp));
        out[65] = static_cast<uint8_t>(UpdateSetting);
        break;
    default:
        break;
    }
    PutText(out + 40, UserName, UserNameSize);
    out[64] = IsDedicated() ? RegistrationDedicated : RegistrationClient;
    WriteLe16(out + 66, seed);
    // The password itself is not sent, only a checksum of it started from the seed, which travels
    // at 66 so the receiver can repeat the sum. Without a password both fields are 0.
    if (MasterPassword[0] != 0) {
        // One byte longer than the copied field, so the string is terminated even when the
        // password fills it completely.
        char password[UserNameSize + 1] = {};
        std::memcpy(password, MasterPassword, UserNameSize);
        WriteLe32(out + 68, CrcAddString(seed, password));
    } else {
        WriteLe16(out + 66, 0);
    }
    WriteLe16(out + 74, NetProtocolWord);
    return MasterRegistrationSize;
}

// --- Opening, sending, polling ---------------------------------------------------------

bool OpenMasterLink(const uint8_t registration[MasterRegistrationSize], bool bind, uint32_t ticket)
{
    NetAddress address;
    if (!ResolveMasterAddress(&address)) {
        FailLink(MasterErrorLookup, ticket);
        return false;
    }
    NetSocketService &net = NetSockets();
    NetError error = NetError::None;
    const NetSocket socket = net.OpenTcp(&error);
    if (socket == NoNetSocket) {
        FailLink(MasterErrorSocket, ticket);
        return false;
    }
    if (bind) {
        const NetAddress local = GameBindAddress(0);
        // A local address of 0 means no particular one is set, so the bind is skipped and the
        // system chooses.
        if (local.ip != 0 && !net.Bind(socket, local, false, &error)) {
            net.Close(socket);
            FailLink(MasterErrorBind, ticket);
            return false;
        }
    }
    net.SetNoDelay(socket);
    if (!net.ConnectTcp(socket, address, NetConnectTimeoutMs, &error)) {
        net.Close(socket);
        FailLink(MasterErrorConnect, ticket);
        return false;
    }
    if (!PublishLink(socket, address, ticket)) {
        net.Close(socket);
        return false;
    }
    std::lock_guard<std::recursive_mutex> lock(MasterLinkLock);
    // The lock was free for a moment after PublishLink, so the link may have been reset in
    // between; the ticket is tested again before anything is sent on it.
    if (MasterLinkTicket.load() != ticket) {
        return false;
    }
    uint8_t frame[MasterRegistrationSize + 1];
    frame[0] = MasterRegistrationSize;
    std::memcpy(frame + 1, registration, MasterRegistrationSize);
    const NetIoResult sent = net.Send(socket, frame, sizeof(frame));
    // A short send counts as a failure, because the receiver would take the next frame's bytes for
    // the rest of this one.
    if (sent.error != NetError::None || sent.bytes != static_cast<int>(sizeof(frame))) {
        CloseMasterLink();
        MasterLinkError = MasterErrorSend;
        return false;
    }
    MasterLinkError = 0;
    // Set last: until then SendToMaster and PollMasterLink refuse to work, so the registration is
    // sure to be the first frame on the link.
    MasterLinkUp = 1;
    return true;
}

bool MasterThreadRunning()
{
    return AnyLinkThread();
}

bool StartMasterConnectThread(int kind)
{
    return StartLinkThread(kind, false);
}

// Shows the last link error on the page and returns 1, or returns 0 when there is none. It opens
// no connection; StartMasterConnectThread does that.
int ConnectToMaster(MenuPage *page)
{
    const int code = MasterLinkError.load();
    if (code == 0) {
        return 0;
    }
    const char *text = MasterErrorText(code);
    ShowTextBoxHelp(page, text != nullptr ? text : "Could not connect to master server", MasterErrorHelp(code));
    return 1;
}

// Sends one frame, the length byte and then n bytes: 8 bytes of payload go out as 9. False means
// that nothing was accepted for sending or that the send failed, and in the second case the link
// is closed as well.
bool SendToMaster(const uint8_t *bytes, int n)
{
    std::lock_guard<std::recursive_mutex> lock(MasterLinkLock);
    if (MasterLinkUp == 0 || MasterLink.socket == NoNetSocket || bytes == nullptr || n <= 0 ||
        n >= MaxFrameSize) {
        return false;
    }
    uint8_t frame[MaxFrameSize];
    frame[0] = static_cast<uint8_t>(n);
    std::memcpy(frame + 1, bytes, static_cast<size_t>(n));
    const NetIoResult sent = NetSockets().Send(MasterLink.socket, frame, n + 1);
    if (sent.error == NetError::None && sent.bytes == n + 1) {
        return true;
    }
    // Part of a frame may already be in the stream, which cannot be taken back, so the link is
    // given up.
    CloseMasterLink();
    return false;
}

// Wraps the data in a four-byte tag and a type byte before framing it: 4 bytes of data make a
// packet of 9 and a send of 10. A connIndex of -1 means the report belongs to no connection.
bool SendMasterTyped(const uint8_t *data, int type, int n, int connIndex)
{
    if (n < 0 || n + 5 >= MaxFrameSize || (n > 0 && data == nullptr)) {
        return false;
    }
    if (IsConnIndex(connIndex)) {
        // A typed report about a connection also counts as its sign of presence, so the next
        // periodic one is put off by a full period. This happens before the link is tested, so it
        // holds for failed sends too.
        ConnTable[connIndex].nextMasterReport = MasterLinkClock() + MasterPresencePeriodMs;
    }
    uint8_t packet[MaxFrameSize];
    PutTag(packet, "KVP");
    packet[4] = static_cast<uint8_t>(type);
    if (n > 0) {
        std::memcpy(packet + 5, data, static_cast<size_t>(n));
    }
    std::lock_guard<std::recursive_mutex> lock(MasterLinkLock);
    if (MasterLinkUp == 0 || MasterLink.socket == NoNetSocket) {
        return false;
    }
    uint8_t frame[MaxFrameSize];
    frame[0] = static_cast<uint8_t>(n + 5);
    std::memcpy(frame + 1, packet, static_cast<size_t>(n + 5));
    NetIoResult sent = NetSockets().Send(MasterLink.socket, frame, n + 6);
    if (sent.error == NetError::None && sent.bytes == n + 6) {
        return true;
    }
    if (sent.error == NetError::None) {
        // A short send carries no error of its own, so it is given one here for ReportWsaError to
        // report.
        sent = {0, NetError::WouldBlock};
    }
    ReportWsaError(sent, &MasterLink.lastError, true, "NET ERROR :");
    CloseMasterLink();
    return false;
}

bool SendMasterByte(uint8_t b)
{
    return SendToMaster(&b, 1);
}

bool PollMasterLink(FrameHandler handler)
{
    // Held while the handler runs. Handlers answer through SendToMaster, which takes the lock
    // again on the same thread, and that works only because the mutex is recursive.
    std::lock_guard<std::recursive_mutex> lock(MasterLinkLock);
    if (MasterLinkUp == 0 || MasterLink.socket == NoNetSocket) {
        return false;
    }
    // A few reads a pass: the master's packets are small and few.
    for (int reads = 0; reads < 8; ++reads) {
        const int room = ReceiveBufferSize - static_cast<int>(MasterLink.fill);
        // A full buffer would leave the next read no space, and the frames in it could never be
        // completed, so the link is closed.
        if (room <= 0) {
            CloseMasterLink();
            return false;
        }
        uint8_t *at = MasterLink.receiveBuffer + MasterLink.fill;
        const NetIoResult got = NetSockets().Receive(MasterLink.socket, at, room);
        if (got.error == NetError::WouldBlock) {
            break;
        }
        // On a TCP socket a read of 0 bytes without an error means that the other side has closed
        // the connection.
        if (got.error != NetError::None || got.bytes <= 0) {
            CloseMasterLink();
            return false;
        }
        if (SplitFramedPackets(&MasterLink, 0, got.bytes, handler)) {
            CloseMasterLink();
            return false;
        }
        // The handler may have closed the link itself, for instance when an answer could not be
        // sent; reading on would use a dead socket.
        if (MasterLinkUp == 0) {
            return false;
        }
    }
    return MasterLinkUp != 0;
}

// --- Registration -----------------------------------------------------------------------

bool StartMasterRegistrationThread()
{
    if (AnyLinkThread()) {
        return false;
    }
    MasterRegistrationStatus = 0;
    MasterRegistrationAccepted = 0;
    MasterRegistrationText[0] = 0;
    MasterRegistrationRunning = 1;
    if (!StartLinkThread(MasterRequestHostRegistration, true)) {
        MasterRegistrationRunning = 0;
        return false;
    }
    return true;
}

int MapMasterReplyByte(uint8_t code)
{
    switch (code) {
    case 0:
        return 0;
    case 1:
        return MasterStatusNameInUse;
    default:
        return MasterStatusUnexpected;
    }
}

// Handler for the frames that arrive during a registration, told apart by size alone. The first
// one decides: once a status or an acceptance is set, later frames are ignored.
void MasterRegistrationReply(int, int size, const uint8_t *bytes)
{
    if (MasterRegistrationStatus != 0 || MasterRegistrationAccepted != 0) {
        return;
    }
    switch (size) {
    case 4: {
        OwnMasterUserId = 0;
        const int status = MapMasterReplyByte(bytes[0]);
        if (status == 0) {
            MasterRegistrationAccepted = 1;
        } else {
            MasterRegistrationStatus = status;
        }
        return;
    }
    case 8: {
        OwnMasterUserId = 0;
        // The 8-byte reply carries a user id, which is accepted only by a program that is not
        // dedicated. The 4-byte reply leaves the own id at 0.
        if (IsDedicated()) {
            MasterRegistrationStatus = MasterStatusUnexpected;
            return;
        }
        const int status = MapMasterReplyByte(bytes[0]);
        if (status == 0) {
            OwnMasterUserId = ReadLe32(bytes + 4);
            MasterRegistrationAccepted = 1;
        } else {
            MasterRegistrationStatus = status;
        }
        return;
    }
    case MasterTextSize:
        std::memcpy(MasterRegistrationText, bytes, MasterTextSize);
        MasterRegistrationText[MasterTextSize - 1] = 0;
        // Set after the text is complete and terminated, since the game thread reads the text as
        // soon as it sees this status.
        MasterRegistrationStatus = MasterStatusText;
        return;
    default:
        MasterRegistrationStatus = MasterStatusUnexpectedSize;
        return;
    }
}

// Returns 1 after showing the reason for a failed registration, 0 when there is nothing to show,
// as while it is still waiting or after an acceptance.
int ShowMasterRegistrationStatus(MenuPage *page)
{
    const char *text = nullptr;
    switch (MasterRegistrationStatus.load()) {
    case MasterStatusWaitError:
        text = "Error while waiting for reply";
        break;
    case MasterStatusNameInUse:
        text = Tx(Text_3a_gmnmused);
        break;
    case MasterStatusUnexpected:
        text = Tx(Text_3a_unexrepl);
        break;
    case MasterStatusText:
        text = TranslateResultText(MasterRegistrationText);
        break;
    case MasterStatusUnexpectedSize:
        text = "Unexpected size packet";
        break;
    case MasterStatusNoReply:
        text = Tx(Text_3a_mnoreply);
        break;
    default:
        return 0;
    }
    ShowTextBox(page, text);
    return 1;
}

// Runs on the game thread after an acceptance and starts the silence count afresh. It sends the
// version first, then the host information, then on request the ids of the connections already
// present.
void AnnounceMasterRegistration(bool withConnections)
{
    MasterHost.announcePending = 0;
    MasterHost.silenceMs = 0;
    MasterHost.keepAliveSent = 0;
    uint8_t version[8];
    PutTag(version, "HVP");
    std::memcpy(version + 4, NetVersionStamp, sizeof(NetVersionStamp));
    SendToMaster(version, sizeof(version));
    // Forgets the last information sent, so that SendMasterHostInfo sends it again even if nothing
    // changed since the previous link.
    MasterHost.hostInfoValid = 0;
    SendMasterHostInfo();
    if (withConnections) {
        uint8_t ids[ConnectionIdsLarge];
        const int n = BuildMasterConnectionIds(ids);
        if (n > 0) {
            SendToMaster(ids, n);
        }
    }
}

// --- The host's reports -------------------------------------------------------------------

bool IsMasterLinkUp()
{
    return IsOnlineHost() && MasterLinkUp != 0 && MasterLink.socket != NoNetSocket;
}

int BuildMasterHostInfo(uint8_t out[HostInfoSize])
{
    std::memset(out, 0, HostInfoSize);
    PutTag(out, "HIP");
    int site = 0;
    if (CurrentSite(&site)) {
        out[4] = static_cast<uint8_t>(site);
        // Configurations count from 1 here and from 0 in the packet. When the site is not known,
        // bytes 4 to 6 all stay 0.
        out[5] = static_cast<uint8_t>(TrackConfig - 1);
        out[6] = static_cast<uint8_t>(TrackFlip);
    }
    // A dedicated host takes one connection itself, so it reports one place fewer: with MaxConns
    // at 12 it sends 11.
    out[7] = static_cast<uint8_t>(MaxConns - (IsDedicated() ? 1 : 0));
    WriteLe32(out + 8, AllowedCarsMask);
    WriteLe32(out + 12, HostRuleFlags | (IsRaceConfigured() ? 4u : 0u) | (GamePass[0] != 0 ? 8u : 0u));
    out[16] = CurrentWorld != nullptr && CurrentWorld->layoutObjectCount > 0 ? 1 : 0;
    out[17] = static_cast<uint8_t>(CarsInRace);
    return HostInfoSize;
}

// Lists the master ids of the connections, leaving out connection 0 on a dedicated host. It
// returns the size to send, 0 for an empty list; 24 ids still fit the small packet, 25 need the
// large one, and those beyond 48 are left out.
int BuildMasterConnectionIds(uint8_t out[ConnectionIdsLarge])
{
    std::memset(out, 0, ConnectionIdsLarge);
    const int first = IsDedicated() ? 1 : 0;
    int count = 0;
    for (int c = first; c < ConnCount && c < ConnTableSize && count < 48; ++c) {
        WriteLe32(out + 4 + 4 * count, ConnTable[c].masterUserId);
        ++count;
    }
    if (count == 0) {
        return 0;
    }
    if (count <= 24) {
        PutTag(out, "HP2");
        return ConnectionIdsSmall;
    }
    PutTag(out, "HP3");
    return ConnectionIdsLarge;
}

void SendMasterHostInfo()
{
    uint8_t info[HostInfoSize];
    BuildMasterHostInfo(info);
    // Called on nearly every pass, so it sends only when the information differs from what last
    // went out. The copy is updated only after a successful send, and a failed one is therefore
    // tried again.
    if (MasterHost.hostInfoValid && std::memcmp(info, MasterHost.lastHostInfo, HostInfoSize) == 0) {
        return;
    }
    if (SendToMaster(info, HostInfoSize)) {
        std::memcpy(MasterHost.lastHostInfo, info, HostInfoSize);
        MasterHost.hostInfoValid = 1;
    }
}

void SendConnMasterReport(int connIndex, int type)
{
    if (!IsMasterLinkUp() || !IsConnIndex(connIndex) || ConnTable[connIndex].masterUserId == 0) {
        return;
    }
    uint8_t report[4];
    WriteLe32(report, ConnTable[connIndex].masterUserId);
    SendMasterTyped(report, type, sizeof(report), connIndex);
}

void ReportJoinToMaster(uint32_t userId)
{
    if (!IsMasterLinkUp()) {
        return;
    }
    uint8_t packet[8];
    PutTag(packet, "JOJ");
    WriteLe32(packet + 4, userId);
    SendToMaster(packet, sizeof(packet));
}

void ReportLeaveToMaster(uint32_t masterUserId)
{
    if (!IsMasterLinkUp()) {
        return;
    }
    uint8_t packet[12] = {};
    PutTag(packet, "JOL");
    WriteLe32(packet + 4, masterUserId);
    SendToMaster(packet, sizeof(packet));
}

void SendMasterRaceStart(int a, int b)
{
    if (!IsMasterLinkUp()) {
        return;
    }
    uint8_t packet[8] = {};
    PutTag(packet, "HRS");
    packet[4] = static_cast<uint8_t>(a);
    packet[5] = static_cast<uint8_t>(b);
    SendToMaster(packet, sizeof(packet));
}

void SendMasterHostClear()
{
    if (!IsMasterLinkUp()) {
        return;
    }
    uint8_t packet[8] = {};
    PutTag(packet, "HCL");
    SendToMaster(packet, sizeof(packet));
}

void SendMasterHostFlags()
{
    if (!IsMasterLinkUp()) {
        return;
    }
    uint8_t packet[8] = {};
    PutTag(packet, "HUF");
    WriteLe32(packet + 4, HostFlags());
    SendToMaster(packet, sizeof(packet));
}

// Cuts the text to 63 characters and fills the rest with zeros, so the packet has a fixed size and
// a terminated text.
int BuildMasterUserMessage(uint8_t out[UserMessageSize], uint32_t userId, const char *text)
{
    std::memset(out, 0, UserMessageSize);
    PutTag(out, "UMP");
    WriteLe32(out + 4, userId);
    if (text != nullptr) {
        std::memcpy(out + 8, text, strnlen(text, UserMessageTextLimit));
    }
    return UserMessageSize;
}

void SendMasterUserMessage(int connIndex, const char *text)
{
    if (!IsMasterLinkUp() || !IsConnIndex(connIndex) || ConnTable[connIndex].masterUserId == 0) {
        return;
    }
    uint8_t packet[UserMessageSize];
    BuildMasterUserMessage(packet, ConnTable[connIndex].masterUserId, text);
    SendToMaster(packet, sizeof(packet));
}

void SendMasterWhereReport(int connIndex, int site, int config, int reversed, int car, const char *text)
{
    if (!IsMasterLinkUp() || !IsConnIndex(connIndex) || ConnTable[connIndex].masterUserId == 0) {
        return;
    }
    // The id takes 4 bytes, the four single values bytes 4 to 7, and the text the remaining 64, of
    // which the last stays 0.
    uint8_t report[72] = {};
    WriteLe32(report, ConnTable[connIndex].masterUserId);
    report[4] = static_cast<uint8_t>(site);
    report[5] = static_cast<uint8_t>(config);
    report[6] = static_cast<uint8_t>(reversed);
    report[7] = static_cast<uint8_t>(car);
    if (text != nullptr) {
        std::memcpy(report + 8, text, strnlen(text, UserMessageTextLimit));
    }
    SendTypedForConn(report, ReportWhere, sizeof(report), connIndex);
}

void SendMasterTimeReport(uint8_t playerId, int line, uint32_t time)
{
    RaceObject *race = RaceObjectPtr;
    if (!IsMasterLinkUp() || race == nullptr || !SiteKeepsTimes()) {
        return;
    }
    int index = -1;
    const PlayerSlot *slot = race->SlotByPlayerId(playerId, &index);
    if (slot == nullptr) {
        return;
    }
    const int car = FindCarByName(slot->carName);
    const int c = slot->info.connection;
    // Computer drivers and players without a valid connection are reported under id 0.
    const uint32_t userId = slot->info.kind >= KindLocalAi || !IsConnIndex(c) ? 0u : ConnTable[c].masterUserId;
    const int connIndex = IsConnIndex(c) ? c : -1;
    if (line == 1) {
        int site = 0;
        if (car < 0 || !CurrentSite(&site)) {
            return;
        }
        uint8_t report[12];
        WriteLe32(report, userId);
        report[4] = static_cast<uint8_t>(site);
        report[5] = static_cast<uint8_t>(TrackConfig - 1);
        report[6] = static_cast<uint8_t>(TrackFlip);
        report[7] = static_cast<uint8_t>(car);
        SplitLapTime(report + 8, time);
        SendMasterTyped(report, ReportLap, sizeof(report), connIndex);
        return;
    }
    const int type = std::clamp(line + 11, 13, 15);
    uint8_t report[8];
    WriteLe32(report, userId);
    SplitLapTime(report + 4, time);
    SendMasterTyped(report, type, sizeof(report), connIndex);
}

// Fills the 20 bytes for one result, or returns false with nothing usable in out when the index,
// the site or the car is not valid.
bool BuildMasterResultReport(uint8_t out[20], int resultIndex)
{
    const RaceObject *race = RaceObjectPtr;
    int site = 0;
    if (race == nullptr || resultIndex < 0 || resultIndex >= race->resultCount || resultIndex >= MaxRaceResults ||
        !SiteKeepsTimes() || !CurrentSite(&site)) {
        return false;
    }
    const RaceResult &result = race->results[resultIndex];
    // The car word is four characters without a terminator; the fifth byte supplies it for the
    // lookup.
    char code[5] = {};
    std::memcpy(code, &result.carWord, 4);
    const int car = FindCarByCode(code);
    if (car < 0) {
        return false;
    }
    std::memset(out, 0, 20);
    WriteLe32(out, result.identity);
    out[4] = static_cast<uint8_t>(site);
    out[5] = static_cast<uint8_t>(TrackConfig - 1);
    out[6] = static_cast<uint8_t>(TrackFlip);
    out[7] = static_cast<uint8_t>(car);
    constexpr uint8_t NotPlaced = 4 | 8 | 64;
    // The position counts from 1, so index 0 is sent as 1. A result with one of the three flags is
    // sent as 0, without a place.
    out[8] = (result.flags & NotPlaced) != 0 ? 0 : static_cast<uint8_t>(resultIndex + 1);
    out[9] = race->slotCount;
    out[10] = race->raceLength;
    // Ticks are hundredths of a second.
    SplitLongTime(out + 11, result.raceTime);
    WriteLe16(out + 16, result.laps);
    out[18] = result.flags;
    out[19] = result.pitStops;
    return true;
}

void SendMasterResult(int resultIndex)
{
    uint8_t report[20];
    if (!IsMasterLinkUp() || !BuildMasterResultReport(report, resultIndex)) {
        return;
    }
    SendMasterTyped(report, ReportResult, sizeof(report), -1);
}

void ReportQualifyingToMaster()
{
    RaceObject *race = RaceObjectPtr;
    if (!IsMasterLinkUp() || race == nullptr || !IsRaceConfigured()) {
        return;
    }
    const int count = std::min<int>(race->resultCount, MaxRaceResults);
    // The field is the larger of the two counts: 3 results with 5 slots in use are reported as
    // positions out of 5.
    const int field = std::max<int>(count, race->slotCount);
    for (int r = 0; r < count; ++r) {
        RaceResult &result = race->results[r];
        if ((result.flags & ResultFinal) != 0) {
            continue;
        }
        // Marked before sending, so a second call skips this result. A report that fails to go out
        // is not repeated.
        result.flags = static_cast<uint8_t>((result.flags & ~ResultAnnounced) | ResultFinal);
        uint8_t report[8] = {};
        WriteLe32(report, result.identity);
        report[4] = static_cast<uint8_t>(r + 1);
        report[5] = static_cast<uint8_t>(field);
        SendMasterTyped(report, ReportQualifying, sizeof(report), -1);
    }
}

bool SendMasterSkinReport(const char *skinName)
{
    uint8_t record[24] = {'S', 'K', '2', 0};
    if (skinName != nullptr) {
        // At most 19 characters from byte 4 on, which leaves the last of the 24 bytes as the
        // terminator.
        std::memcpy(record + 4, skinName, strnlen(skinName, sizeof(record) - 5));
    }
    return SendToMaster(record, sizeof(record));
}

void ReportCarToMaster(int connIndex, int carIndex)
{
    if (!IsConnIndex(connIndex) || carIndex < 0 || carIndex > 255) {
        return;
    }
    constexpr int MasterReportCar = 19;
    uint8_t report[8] = {};
    WriteLe32(report, ConnTable[connIndex].masterUserId);
    report[4] = static_cast<uint8_t>(carIndex);
    // There is no test for an online host here; SendMasterTyped itself refuses when the link is
    // down.
    SendMasterTyped(report, MasterReportCar, sizeof(report), connIndex);
}

void ReportGuestToMaster(const SocketRecord *record, int result)
{
    constexpr int MasterReportGuest = 39;
    uint8_t report[68] = {};
    PutText(report, GameName, 32);
    if (record != nullptr) {
        // The address's four bytes in network order.
        report[32] = static_cast<uint8_t>(record->peer.ip >> 24);
        report[33] = static_cast<uint8_t>(record->peer.ip >> 16);
        report[34] = static_cast<uint8_t>(record->peer.ip >> 8);
        report[35] = static_cast<uint8_t>(record->peer.ip);
        WriteLe32(report + 36, record->masterUserId);
        PutText(report + 40, record->userName, 24);
    }
    report[64] = static_cast<uint8_t>(result);
    SendMasterTyped(report, MasterReportGuest, sizeof(report), -1);
}

// --- What the master sends the host --------------------------------------------------------

void HandleMasterPacket(int, int size, const uint8_t *bytes)
{
    MasterHost.silenceMs = 0;
    MasterHost.keepAliveSent = 0;
    if (bytes == nullptr) {
        return;
    }
    switch (size) {
    case 1:
        PrintNetDebug("Got master packet", LightGrey());
        return;
    case 4: {
        const uint32_t id = ReadLe32(bytes);
        if (id == 0) {
            return;
        }
        MasterLog("Guest must be kicked");
        // The search starts at 1, so connection 0 is never marked. Setting leaving only requests
        // the removal; it is not carried out here.
        for (int c = 1; c < ConnCount && c < ConnTableSize; ++c) {
            if (ConnTable[c].masterUserId == id) {
                ConnTable[c].leaving = LeaveKickedByMaster;
            }
        }
        return;
    }
    case 8:
        if (HasTag(bytes, "MGS")) {
            HandleHostWord(bytes);
        } else if (bytes[2] == 0) {
            HandleMasterAuthorisation(bytes);
        } else {
            UnexpectedMasterPacket();
        }
        return;
    case MasterTextSize:
        HandleJoinerFromMaster(bytes);
        return;
    case 36:
        if (!HasTag(bytes, "HAV")) {
            UnexpectedMasterPacket();
            return;
        }
        // The new list replaces the old one. Zero words are skipped and the others closed up, so
        // 5, 0, 7 leaves a count of 2.
        AcceptedVersionCount = 0;
        for (int i = 0; i < AcceptedVersionLimit; ++i) {
            const uint16_t word = static_cast<uint16_t>(bytes[4 + 2 * i] | bytes[5 + 2 * i] << 8);
            if (word != 0) {
                AcceptedVersions[AcceptedVersionCount++] = word;
            }
        }
        return;
    case 60:
        if (!HasTag(bytes, "MHC")) {
            UnexpectedMasterPacket();
            return;
        }
        HandleHandicapsFromMaster(bytes);
        return;
    case MasterLongTextSize:
        HandleMasterText(bytes);
        return;
    default:
        UnexpectedMasterPacket();
        return;
    }
}

// --- The host's link step -------------------------------------------------------------------

void ResetMasterRetries()
{
    MasterHost.tries = 0;
    const uint32_t r = StepFrameRandom() & 0xFFFFu;
    // Waits between half and one and a half minutes at random: r = 0 gives 32768 x 60000 / 65536 =
    // 30000 ms, r = 65535 gives 89999. The spread keeps hosts that lost the master together from
    // all returning at once. The product needs 64 bits.
    MasterHost.nextReconnect = MasterLinkClock() + static_cast<uint32_t>((uint64_t{r + 32768u} * 60000u) >> 16);
}

void ScheduleMasterReconnect(uint32_t period)
{
    if (MasterRegistrationStarter != nullptr) {
        MasterRegistrationStarter();
    }
    const uint32_t r = StepFrameRandom() & 0xFFFFu;
    // Counted whether or not the registration could be started, so repeated failures also move on
    // to the longer periods.
    ++MasterHost.tries;
    MasterHost.nextReconnect = MasterLinkClock() + static_cast<uint32_t>((uint64_t{r + 32768u} * period) >> 16);
    PrintNetDebug(Tx(Text_3g_autoreco), LightGrey());
}

// The link step of the game thread. While a worker runs it does nothing at all, because the worker
// polls the same link with a different handler.
void UpdateMasterLink()
{
    const uint32_t now = MasterLinkClock();
    const bool threadRuns = AnyLinkThread() || MasterRegistrationRunning != 0;
    if (threadRuns) {
        return;
    }
    if (MasterLinkUp != 0) {
        if (MasterHost.announcePending) {
            // Comes before the poll, so the master has the version and the host information before
            // answers to its packets go out.
            AnnounceMasterRegistration(true);
        }
        if (!PollMasterLink(HandleMasterPacket)) {
            LostLink("Listen :");
        } else {
            // Adds this pass's time; HandleMasterPacket sets it back to 0 during the poll. A
            // negative frame time is taken as 0, since it would turn into a huge unsigned number
            // and time the link out at once.
            MasterHost.silenceMs += static_cast<uint32_t>(std::max(FrameElapsed, 0));
            if (MasterHost.silenceMs < MasterKeepAliveSilenceMs) {
                SendMasterHostInfo();
            } else if (MasterHost.silenceMs < MasterTimeOutSilenceMs) {
                bool sent = true;
                // One byte is sent per silence, not one per pass; any packet from the master
                // clears the mark again.
                if (!MasterHost.keepAliveSent) {
                    MasterHost.keepAliveSent = 1;
                    sent = SendMasterByte(0);
                }
                if (!sent) {
                    LostLink("Send :");
                } else {
                    SendMasterHostInfo();
                }
            } else {
                // Closed explicitly here, unlike in the two branches above, where the failed poll
                // or send has already dealt with the link.
                CloseMasterLink();
                LostLink("Time out :");
            }
        }
    }
    // Tested again because the steps above may have lost the link. In that case LostLink has just
    // set a reconnect time at least 30 seconds ahead, so the rest of this pass does nothing.
    if (MasterLinkUp != 0) {
        PresenceReports(now);
        return;
    }
    if (static_cast<int32_t>(now - MasterHost.nextReconnect) < 0) {
        return;
    }
    const int tries = MasterHost.tries;
    // The waits grow with the number of tries: around 1 minute for the first ten, 5 minutes up to
    // twenty, 20 minutes up to sixty, then an hour up to the limit.
    if (tries < 10) {
        ScheduleMasterReconnect(60000);
    } else if (tries < 20) {
        ScheduleMasterReconnect(300000);
    } else if (tries < 60) {
        ScheduleMasterReconnect(1200000);
    } else if (tries < MasterReconnectTryLimit) {
        ScheduleMasterReconnect(3600000);
    } else {
        PrintMessage(Tx(Text_3a_lostmast), Salmon());
        // From here on no more registrations are started; the message is only repeated every hour,
        // since tries no longer changes until ResetMasterRetries clears it.
        MasterHost.nextReconnect = now + 3600000u;
    }
}

void RegisterMasterLink()
{
    RaceLinks.masterLinkUp = MasterLinkUpEntry;
    RaceLinks.masterTimeReport = SendMasterTimeReport;
    RaceLinks.sendMasterResult = SendMasterResult;
    RaceLinks.reportQualifyingToMaster = ReportQualifyingToMaster;
    RaceLinks.masterRaceStart = SendMasterRaceStart;
    // The race code passes only the connection, so the report type is filled in here.
    RaceLinks.masterPlayerLeft = [](int c) { SendConnMasterReport(c, MasterReportLeftRace); };
    SessionPacketLinks.reportGuestToMaster = ReportGuestToMaster;
    SessionPacketLinks.reportJoinToMaster = ReportJoinOfConn;
    NetUpdate.updateMasterLink = UpdateMasterLink;
}
