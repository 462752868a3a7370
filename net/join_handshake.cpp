/*
 * Takes a joining guest on the host from its first message to a place among the connected sockets.
 * Messages are told apart by size; handshake ones pass the ban, version and protocol checks, then
 * a step answers with name, ping, track or queue position. handshakeStep climbs from none through
 * challenged (when a password is set) and track sent to connected. Queue position 0 opens the
 * admission: UDP contact, scrutineering packet, car data checksums, then the move into the
 * connected part. JoinerState lets one guest at a time through that last stretch. Connecting
 * records fill SocketTable downward from SocketLimit, connected ones upward from 0.
 */
#include "net/join_handshake.h"

#include <cstdio>
#include <cstring>

#include "core/checksum.h"
#include "core/colour.h"
#include "core/main_window.h"
#include "core/settings.h"
#include "core/shell_globals.h"
#include "core/text_utils.h"
#include "core/translation_table.h"
#include "net/ban_list.h"
#include "net/car_data_checks.h"
#include "net/conn_frames.h"
#include "net/conn_removal.h"
#include "net/game_batch.h"
#include "net/local_address.h"
#include "net/master_link.h"
#include "net/race_setup_packets.h"
#include "net/session_packets.h"
#include "net/socket_layer.h"
#include "net/track_change.h"
#include "race/game_state.h"
#include "race/mpr_file.h"
#include "race/race_length.h"
#include "race/race_object.h"
#include "ui/message_lines.h"
#include "world/track_code.h"

// Filled from the front by AddPendingAuthorisation. A matched entry is reset in place and not
// taken out, so the count includes used entries until newer ones push them off the front.
PendingAuthorisation PendingAuthorisations[PendingAuthorisationLimit];
int PendingAuthorisationCount = 0;
uint16_t AcceptedVersions[AcceptedVersionLimit];
// While this is 0, IsAcceptedVersion lets every version word through.
int AcceptedVersionCount = 0;
uint32_t AuthorisationNumber = 0;

namespace {

// Handshake progress (SocketRecord::handshakeStep).
constexpr uint8_t ProgressNone = 0;
// The order of the progress values matters: code compares them with < and >=, and a connecting
// guest takes up a place from ProgressTrackSent on.
constexpr uint8_t ProgressChallenged = 1;
constexpr uint8_t ProgressTrackSent = 2;
constexpr uint8_t ProgressConnected = 3;

// UDP-contact states (SocketRecord::udpExpected).
constexpr uint8_t ContactAwaited = 1;
// Set once the scrutineering packet has gone out; checksums that arrive in another contact state
// close the record.
constexpr uint8_t ContactMade = 2;

// JoinerState while the admitted guest's UDP contact and checksums are awaited.
constexpr int JoinerAwaitingContact = 1;

// A new admission waits this long after the last one ended (ms). Before the
// first one (LastJoinTime still 0) nothing is waited for: a host that was
// just started admits its first guest at once.
constexpr uint32_t AdmissionGap = 2000;

// Result texts of the refusals.
constexpr int ResultHostFull = 0;
// These numbers select a text in ResultTextEnglish, so they must stay in step with that table; the
// gaps are texts not used for refusals here.
constexpr int ResultLoadingTrack = 1;
constexpr int ResultUnauthorised = 5;
constexpr int ResultAlreadyOnline = 6;
constexpr int ResultUserNotFound = 8;
constexpr int ResultPasswordMismatch = 9;
constexpr int ResultCarsDiffer = 14;
constexpr int ResultNoDoubleJoin = 15;
constexpr int ResultLostMaster = 16;
constexpr int ResultWrongPassword = 17;
constexpr int ResultRefused = 25;
constexpr int ResultDifferentVersion = 26;

// ReportGuestToMaster results.
constexpr int MasterReportUnverifiedConnect = 1;
constexpr int MasterReportUnverifiedChecksums = 2;

// Indexed by the step number 0 to 5, so the order must follow the step constants. LogHandshakeStep
// checks the range before it reads.
const char *const StepLogTexts[] = {"Connect :", "Send Name :", "Send Ping :", "Send Track :", "Alive :",
                                    "Host Auth :"};

// Used to leave the dedicated host's own connection out of the advertised counts and out of the
// user name search, where it is the first index to look at.
int DedicatedCount()
{
    return DedicatedMode != DedicatedNone ? 1 : 0;
}

int ConnectedCount()
{
    // Pairs with the release store in AdmitNewGuest: whoever reads the raised count also sees the
    // record that was moved in before it.
    return ConnectedSocketCount.load(std::memory_order_acquire);
}

void HandshakeLog(const char *text, const char *address)
{
    char line[96];
    // A longer line is cut at 95 characters.
    std::snprintf(line, sizeof(line), "%s %s", text, address);
    ConnLog(line);
}

// Closes a connecting record; a frame split running on it stops.
void CloseRecord(SocketRecord *record)
{
    record->CloseSocket();
    record->Renew();
}

// "Unknown protocol :" with the address, and the record closes.
void CloseUnknownProtocol(SocketRecord *record)
{
    HandshakeLog("Unknown protocol :", record->ipText);
    CloseRecord(record);
}

// A refusal with result text n, after the debug line.
void RefuseGuest(SocketRecord *record, int n)
{
    const char *text = ResultTextEnglish(n);
    HandshakeLog("Can't add guest -", text);
    SendRejection(record, text);
}

// A framed send to a connecting record: false when it failed (the record
// was then closed by the send).
bool SendToGuest(SocketRecord *record, const uint8_t *bytes, int n)
{
    // sendEnabled doubles as the result. It is raised for the send, a failure clears it, and after
    // a good send it is lowered again so that it does not stay set on a connecting record.
    record->sendEnabled = 1;
    record->SendFramed(bytes, n);
    if (!record->sendEnabled) {
        return false;
    }
    record->sendEnabled = 0;
    return true;
}

// A failed send: its line, and the record closes.
void SendFailed(SocketRecord *record, const char *text)
{
    ConnLog(text);
    CloseRecord(record);
}

// The connecting record at position arg (0 for index 55), or null.
SocketRecord *ConnectingRecord(int arg)
{
    if (arg < 0 || arg >= ConnectingSocketCount) {
        return nullptr;
    }
    // Position 2, for example, is index 53. A slot in range can still be without a socket, hence
    // the second test.
    SocketRecord *record = &SocketTable[SocketLimit - arg];
    return record->socket != NoNetSocket ? record : nullptr;
}

bool IsAcceptedVersion(uint16_t word)
{
    if (AcceptedVersionCount <= 0) {
        return true;
    }
    for (int k = 0; k < AcceptedVersionCount && k < AcceptedVersionLimit; ++k) {
        if (AcceptedVersions[k] == word) {
            return true;
        }
    }
    return false;
}

uint16_t HostVersionWord()
{
    // Bytes 0 and 1 of the stamp are the major version, which HandleGuestHandshake compares
    // separately.
    return ReadLe16(NetVersionStamp + 2);
}

// The rule flags a guest sees: 4 when qualifying is possible, 8 with a game
// password.
uint32_t AdvertisedRuleFlags()
{
    // Works on a copy, so HostRuleFlags keeps its own value. With HostRuleFlags 0, a configured
    // race and a game password, a guest sees 4 + 8 = 12.
    uint32_t flags = HostRuleFlags;
    if (IsRaceConfigured()) {
        flags |= 4;
    }
    if (GamePass[0] != 0) {
        flags |= 8;
    }
    return flags;
}

// A fresh 32-bit number: a frame random step above, the game clock below.
uint32_t FreshHandshakeWord()
{
    // A random 0x1234 with the clock at 0x0001ABCD gives 0x1234ABCD. The number serves as the
    // password challenge and later as the checksum seed.
    return static_cast<uint32_t>(StepFrameRandom() & 0xffff) << 16 | (GameClock & 0xffff);
}

bool IsUserNameConnected(const char *name)
{
    // Case is ignored, so "Bob" and "bob" count as the same user. On a dedicated host the search
    // starts at 1.
    for (int i = DedicatedCount(); i < ConnCount && i < ConnTableSize; ++i) {
        if (EqualsNoCase(ConnTable[i].userName, name)) {
            return true;
        }
    }
    return false;
}

int CountPlayersInRace()
{
    return RaceObjectPtr != nullptr ? RaceObjectPtr->slotCount : 0;
}

// The skins flag goes out only together with the players flag, and needs both a live master link
// and a clear low bit in MasterHostWord.
uint8_t TrackMessageFlags()
{
    if (CountPlayersInRace() <= 0) {
        return 0;
    }
    if (MasterLinkUp && (MasterHostWord & 1) == 0) {
        return TrackFlagPlayersInRace | TrackFlagSkinsOnline;
    }
    return TrackFlagPlayersInRace;
}

// Step 5 on a host with "use_master": the master server is asked about the
// user name and password; its answer comes to HandleMasterAuthorisation.
void AskMasterAboutJoiner(SocketRecord *record, int size, const GuestHandshake &message)
{
    // The user name, seed and check come with this size of message, so a shorter one cannot be put
    // to the master.
    if (size != HostAuthHandshakeSize) {
        CloseUnknownProtocol(record);
        return;
    }
    if (IsUserNameConnected(message.userName)) {
        RefuseGuest(record, ResultNoDoubleJoin);
        return;
    }
    if (!MasterLinkUp) {
        RefuseGuest(record, ResultLostMaster);
        return;
    }
    // Only the low byte travels: a number whose low byte is 0 would match
    // every record that was never asked.
    do {
        // After 255 the next number is 256, whose low byte is 0, so the loop goes on to 257 and
        // the record gets 1.
        ++AuthorisationNumber;
    } while ((AuthorisationNumber & 0xff) == 0);
    // The answer finds its way back through this byte, and the name is stored now because the
    // answer handler sets only the user id.
    record->authNumber = static_cast<uint8_t>(AuthorisationNumber);
    CopyString(record->userName, message.userName, sizeof(record->userName));
    uint8_t request[MasterJoinRequestSize];
    BuildMasterJoinRequest(request, message.userName, record->authNumber, message.seed, message.check);
    SendToMaster(request, sizeof(request));
}

// Steps 0 and 3: who the guest is, then the track or the queue.
void HandleConnectOrTrack(SocketRecord *record, int size, const GuestHandshake &message)
{
    if (size == ShortHandshakeSize) {
        SendRejection(record, HostVersionText());
        return;
    }
    // Without the master the name is taken from the message as given. With it, a record that has
    // no user id yet must first show an id and ticket that the master announced, and may do so
    // only with a Send Track message; later messages skip this part.
    if (!ConnToMaster) {
        if (size == HostAuthHandshakeSize) {
            CopyString(record->userName, message.userName, sizeof(record->userName));
        }
    } else if (record->masterUserId == 0) {
        if (size != ConnectHandshakeSize || message.step != StepSendTrack) {
            CloseUnknownProtocol(record);
            return;
        }
        const int found = FindPendingJoiner(message);
        if (found < 0) {
            RefuseGuest(record, ResultUnauthorised);
            return;
        }
        PendingAuthorisation &entry = PendingAuthorisations[found];
        record->masterUserId = entry.masterUserId;
        CopyString(record->userName, entry.userName, sizeof(record->userName));
        // Resetting the entry makes the ticket good for one use; a second record showing it finds
        // no match.
        entry = PendingAuthorisation{};
    }
    if (message.step == StepSendTrack) {
        SendHostTrack(record, message.argument);
    } else {
        SendOkToNewGuest(record);
    }
}

// Runs the checks in a fixed order, each ending the call when it fails: step range, name and bans,
// major version, version word, protocol word. Only then does the step decide the answer, so even a
// name or ping request needs a matching version.
void HandleGuestHandshake(SocketRecord *record, int size, const uint8_t *bytes)
{
    GuestHandshake message;
    if (!ParseGuestHandshake(bytes, size, &message)) {
        return;
    }
    int step = message.step;
    // Short name and ping requests are left out of the log. Everything else is logged, and an
    // unknown step closes the record there.
    if (size != ShortHandshakeSize || (step != StepSendName && step != StepSendPing)) {
        if (LogHandshakeStep(record, step)) {
            return;
        }
    }
    if (size == HostAuthHandshakeSize) {
        // The user name must end inside its field.
        if (bytes[35] != 0) {
            CloseUnknownProtocol(record);
            return;
        }
        if (IsUserBanned(message.userName) || IsAddressBanned(record->ipText)) {
            RefuseGuest(record, ResultRefused);
            return;
        }
    }
    // A different major version gets a fixed refusal text, while a version word that is not
    // accepted gets the host's version text, so the guest can see what the host runs.
    if (message.major[0] != NetVersionStamp[0] || message.major[1] != NetVersionStamp[1]) {
        RefuseGuest(record, ResultDifferentVersion);
        return;
    }
    record->versionWord = message.versionWord;
    if (!IsAcceptedVersion(message.versionWord)) {
        SendRejection(record, HostVersionText());
        return;
    }
    if (message.protocolWord != NetProtocolWord) {
        HandshakeLog("Wrong game code :", record->ipText);
        CloseRecord(record);
        return;
    }
    // 0 means not considered yet, 1 due with the next track message, 2 sent. This keeps a guest
    // that asks for the track again from getting the welcome twice.
    if (record->welcomeFlag == 0 && WelcomeText[0] != 0) {
        record->welcomeFlag = 1;
    }
    if (step == StepHostAuth) {
        // Host Auth is taken from local network addresses only; others are closed without a reply.
        if (!IsLocalNetworkAddress(record->ipText)) {
            CloseRecord(record);
            return;
        }
        if (ConnToMaster) {
            AskMasterAboutJoiner(record, size, message);
            return;
        }
        // A local host without the master: the guest goes on as Send Track.
        step = StepSendTrack;
        // HandleConnectOrTrack reads the step from the message and not from the local copy, so
        // both have to change.
        message.step = StepSendTrack;
    }
    switch (step) {
    case StepSendName:
        SendHostName(record);
        return;
    case StepSendPing:
        SendHostPing(record);
        return;
    case StepAlive:
        ConnLog("Connecting guest still alive");
        // An Alive message restarts the stamp and leaves phase and progress as they are.
        record->stamp = GameClock;
        return;
    case StepConnect:
    case StepSendTrack:
        HandleConnectOrTrack(record, size, message);
        return;
    default:
        return;
    }
}

// The last check before admission: compares the guest's car data sums with the host's own, then
// admits the guest, sends it back to the queue or turns it away.
void HandleCarDataChecksums(SocketRecord *record, const uint8_t *bytes)
{
    if (record->udpExpected != ContactMade) {
        ConnLog("Unexpected reply");
        CloseRecord(record);
        return;
    }
    // The seed must be the number sent in the scrutineering packet and must be set before the sums
    // are computed, or the two sides would differ with equal data.
    CarDataChecksumSeed = record->requestWord;
    uint32_t sums[4] = {};
    ComputeCarDataChecksums(sums);
    // Four sums are computed but three compared, read at byte offsets 0, 4 and 8.
    for (int k = 0; k < 3; ++k) {
        if (ReadLe32(bytes + 4 * k) != sums[k]) {
            RefuseGuest(record, ResultCarsDiffer);
            return;
        }
    }
    record->stamp = GameClock;
    record->udpExpected = 0;
    if (IsAnyConnLeaving() || IsTrackNotReady()) {
        // The guest asks again: it is back in the queue at the front.
        record->phase = PhaseQueued;
        // SendScrutineering passes over a record that already has a UDP address, so without this
        // the guest's next contact would go unanswered. handshakeStep stays at connected, which
        // keeps guests behind it waiting.
        record->udpAddress = NetAddress{};
        JoinerState = JS_NONE;
        uint8_t ok[JoinOkSize];
        BuildJoinOk(ok, 0, 1);
        if (SendToGuest(record, ok, sizeof(ok))) {
            ConnLog("Last second delay");
        } else {
            SendFailed(record, "Send delay failed");
        }
        return;
    }
    if (ConnToMaster && (record->masterUserId == 0 || record->userName[0] == 0)) {
        ReportGuestToMaster(record, MasterReportUnverifiedChecksums);
        HandshakeLog("Could not accept incomplete guest :", record->ipText);
        // The contact state is already 0, so the close does not end the
        // admission by itself.
        JoinerState = JS_NONE;
        CloseRecord(record);
        return;
    }
    // Must come before AdmitNewGuest, which moves the record to another slot and clears this one;
    // the index passed here is the connecting slot's.
    record->SendUdp(static_cast<int>(record - SocketTable), GameCodeText, sizeof(GameCodeText));
    AdmitNewGuest(record);
}

}  // namespace

// --- Counts ---

int CountGuestsIncludingJoiners()
{
    // The 1 is the host itself. With three connected guests and two connecting, one of which has
    // been sent the track, the result is 3 + 1 + 1 = 5.
    int count = ConnectedCount() + 1;
    for (int arg = 0; arg < ConnectingSocketCount; ++arg) {
        if (SocketTable[SocketLimit - arg].handshakeStep >= ProgressTrackSent) {
            ++count;
        }
    }
    return count;
}

int CountFreeAdminSlots()
{
    int free = AdminSlots;
    const int connected = ConnectedCount();
    for (int i = 0; i < connected && i < SocketTableSize; ++i) {
        if (SocketTable[i].adminFlag) {
            --free;
        }
    }
    // Admins may outnumber the reserved slots: one slot and two connected admins give -1, returned
    // as 0.
    return free > 0 ? free : 0;
}

// Leaves the list empty, which accepts every version until it is filled again.
void ClearAcceptedVersions()
{
    std::memset(AcceptedVersions, 0, sizeof(AcceptedVersions));
    AcceptedVersionCount = 0;
}

// --- Messages of a connecting guest ---

void HandleNewGuestPacket(int arg, int size, const uint8_t *bytes)
{
    SocketRecord *record = ConnectingRecord(arg);
    if (record == nullptr || bytes == nullptr) {
        return;
    }
    // The size alone tells the kind of message, so the sizes of the cases must stay distinct.
    switch (size) {
    case SkinListRequestSize:
        if (bytes[0] == 1) {
            SendSkinLists(record);
        }
        return;
    case CarDataChecksumsSize:
        HandleCarDataChecksums(record, bytes);
        return;
    case ShortHandshakeSize:
    case ConnectHandshakeSize:
    case HostAuthHandshakeSize:
        HandleGuestHandshake(record, size, bytes);
        return;
    default:
        // Not a handshake message: the phase time-outs end a guest that
        // sends nothing else.
        return;
    }
}

// Returns 1 when the step was out of range and the record has been closed; the caller must then
// stop working on it.
int LogHandshakeStep(SocketRecord *record, int step)
{
    if (step < 0 || step > StepHostAuth) {
        CloseUnknownProtocol(record);
        return 1;
    }
    HandshakeLog(StepLogTexts[step], record->ipText);
    return 0;
}

// --- The host's answers ---

void SendHostName(SocketRecord *record)
{
    uint8_t reply[HostNameReplySize];
    // On a dedicated host both numbers drop by one: MaxConns 10 with four guests reads as 4 of 9.
    BuildHostNameReply(reply, CountGuestsIncludingJoiners() - DedicatedCount(), MaxConns - DedicatedCount(),
                       static_cast<uint16_t>(AdvertisedRuleFlags()), GameName);
    if (!SendToGuest(record, reply, sizeof(reply))) {
        SendFailed(record, "Send name failed");
        return;
    }
    record->phase = PhaseHandshaking;
    record->stamp = GameClock;
}

// Like the name reply, this sets the phase back to handshaking and restarts the stamp, but only
// after a good send, because a failed one has closed the record.
void SendHostPing(SocketRecord *record)
{
    char code[8] = {};
    GetTrackCode(code, sizeof(code), MapName);
    uint8_t reply[HostPingReplySize];
    BuildHostPingReply(reply, code, HostVersionWord(), CountFreeAdminSlots(), AllowedCarsMask);
    if (!SendToGuest(record, reply, sizeof(reply))) {
        SendFailed(record, "Send ping failed");
        return;
    }
    record->phase = PhaseHandshaking;
    record->stamp = GameClock;
}

// Puts a new guest through the capacity and password checks, then sends the track and queues it.
// Answer 0 means no password answer yet; it comes from the guest or from
// HandleMasterAuthorisation, and with a password set it yields a challenge instead of the track.
// From ProgressTrackSent on the checks are skipped, so a guest may ask for the track again.
void SendHostTrack(SocketRecord *record, uint32_t answer)
{
    record->stamp = GameClock;
    if (record->handshakeStep < ProgressTrackSent) {
        if (CountGuestsIncludingJoiners() >= MaxConns) {
            RefuseGuest(record, ResultHostFull);
            return;
        }
        // An admin password alone also calls for the challenge, since the answer is how an admin
        // is recognised.
        if (GamePass[0] != 0 || GameAdmin[0] != 0) {
            if (answer == 0) {
                if (record->handshakeStep != ProgressNone) {
                    // Asked twice without an answer.
                    CloseRecord(record);
                    return;
                }
                // The low bit tells whether a game password is set. 0x1234ABCD goes out as it is
                // with one, and as 0x1234ABCC when there is only an admin password.
                const uint32_t challenge = (FreshHandshakeWord() & ~1u) | (GamePass[0] != 0 ? 1u : 0u);
                record->requestWord = challenge;
                uint8_t request[PasswordRequestSize];
                BuildPasswordRequest(request, challenge);
                if (!SendToGuest(record, request, sizeof(request))) {
                    SendFailed(record, "Send request failed");
                    return;
                }
                record->handshakeStep = ProgressChallenged;
                return;
            }
            if (record->handshakeStep != ProgressChallenged) {
                CloseUnknownProtocol(record);
                return;
            }
            // The expected answer is a checksum of the password started from this record's
            // challenge, so it changes with the challenge. A match skips both the reserved slot
            // test and the game password below.
            if (GameAdmin[0] != 0 && answer == CrcAddString(record->requestWord, GameAdmin)) {
                record->adminFlag = 1;
            }
            if (!record->adminFlag) {
                if (AdminSlots > 0) {
                    int others = 0;
                    const int connected = ConnectedCount();
                    for (int i = 0; i < connected && i < SocketTableSize; ++i) {
                        others += SocketTable[i].adminFlag ? 0 : 1;
                    }
                    for (int arg = 0; arg < ConnectingSocketCount; ++arg) {
                        const SocketRecord &other = SocketTable[SocketLimit - arg];
                        others += other.handshakeStep >= ProgressTrackSent && !other.adminFlag ? 1 : 0;
                    }
                    // The 1 is the host's own place. With MaxConns 12 and two admin slots the
                    // limit is 9: an ordinary guest gets in beside eight others and is refused
                    // beside nine. The asking record is still at challenged and does not count
                    // itself.
                    if (others >= MaxConns - AdminSlots - 1) {
                        RefuseGuest(record, ResultHostFull);
                        return;
                    }
                }
                // Without a game password a wrong answer is no refusal; the guest goes on as an
                // ordinary one.
                if (GamePass[0] != 0 && answer != CrcAddString(record->requestWord, GamePass)) {
                    RefuseGuest(record, ResultWrongPassword);
                    return;
                }
            }
        }
    }
    uint8_t message[TrackWelcomeMessageSize];
    const bool welcome = record->welcomeFlag == 1;
    const int n = BuildTrackMessage(message, TrackMessageFlags(), TrackConfig, TrackFlip, TrackLighting,
                                    MasterHostWord, HostRuleFlags, MapName, welcome ? WelcomeText : nullptr);
    if (!SendToGuest(record, message, n)) {
        SendFailed(record, "Send track failed");
        return;
    }
    // Marked as sent only after the send succeeded.
    if (welcome) {
        record->welcomeFlag = 2;
    }
    record->phase = PhaseQueued;
    // A guest that already reached connected keeps that progress when it asks for the track again.
    if (record->handshakeStep < ProgressTrackSent) {
        record->handshakeStep = ProgressTrackSent;
    }
}

// Answers a guest that is ready to join with its queue position, where 0 starts its admission. The
// guest repeats the request while it waits, and the position is worked out afresh each time.
void SendOkToNewGuest(SocketRecord *record)
{
    if (record->handshakeStep < ProgressTrackSent) {
        ConnLog("Rejected unverified guest");
        CloseRecord(record);
        return;
    }
    if (ConnToMaster && (record->masterUserId == 0 || record->userName[0] == 0)) {
        ReportGuestToMaster(record, MasterReportUnverifiedConnect);
        HandshakeLog("Rejected incomplete guest :", record->ipText);
        CloseRecord(record);
        return;
    }
    if (IsTrackChanging()) {
        RefuseGuest(record, ResultLoadingTrack);
        return;
    }
    record->stamp = GameClock;
    record->handshakeStep = ProgressConnected;
    // Only guests that came in earlier (higher in the table) count, so a
    // guest keeps its place while it asks again.
    int position = 1;
    bool earlierConnected = false;
    // A connecting record further up the table is older. Two such guests with the track sent give
    // position 3, but only one that has itself reached connected blocks this guest, so a guest
    // still loading does not hold up the queue.
    for (SocketRecord *other = record + 1; other <= &SocketTable[SocketLimit]; ++other) {
        if (other->socket != NoNetSocket && other->handshakeStep >= ProgressTrackSent) {
            ++position;
            earlierConnected = earlierConnected || other->handshakeStep >= ProgressConnected;
        }
    }
    // Position 0 needs the admission free, no departure under way and the track ready. The gap
    // must be exceeded: exactly 2000 ms after the last admission the guest still waits.
    if (!earlierConnected && JoinerState == JS_NONE && GuestConnectingFlag == 0 &&
        (LastJoinTime == 0 || GameClock - LastJoinTime > AdmissionGap) && !IsAnyConnLeaving() &&
        !IsTrackNotReady()) {
        position = 0;
    }
    uint8_t ok[JoinOkSize];
    BuildJoinOk(ok, ConnToMaster, position);
    if (!SendToGuest(record, ok, sizeof(ok))) {
        SendFailed(record, "Send OK failed");
        return;
    }
    // The admission is opened only once the OK is out. From here JoinerState keeps other guests
    // off position 0, and SendScrutineering accepts this guest's UDP contact.
    if (position == 0) {
        ConnLog("Sent OK to new guest");
        record->phase = PhaseHandshaking;
        JoinerState = JoinerAwaitingContact;
        record->udpExpected = ContactAwaited;
        return;
    }
    char line[48];
    std::snprintf(line, sizeof(line), "Queue position %d", position);
    ConnLog(line);
}

void SendSkinLists(SocketRecord *record)
{
    SkinListEntry list[64] = {};
    int count = RaceObjectPtr != nullptr ? RaceObjectPtr->ListSkins(list) : 0;
    count = count < 0 ? 0 : (count > 64 ? 64 : count);
    int sent = 0;
    // The body runs at least once, so a race without skins still sends one empty packet marked as
    // the last, and the guest learns that the list is complete.
    do {
        const int left = count - sent;
        const int here = left < SkinEntriesPerPacket ? left : SkinEntriesPerPacket;
        uint8_t packet[SkinListPacketSize];
        BuildSkinListPacket(packet, list + sent, here, sent + here >= count);
        if (!SendToGuest(record, packet, sizeof(packet))) {
            SendFailed(record, "Send skin info failed");
            return;
        }
        sent += here;
    } while (sent < count);
}

// Handles the first UDP datagram of the guest being admitted: ties its address to the record and
// sends the seed for the car data checksums.
void SendScrutineering(NetAddress from)
{
    if (JoinerState != JoinerAwaitingContact) {
        return;
    }
    // The newest record waiting for its contact: one guest is admitted at a
    // time, so there is at most one.
    SocketRecord *record = nullptr;
    for (int arg = ConnectingSocketCount - 1; arg >= 0; --arg) {
        SocketRecord *candidate = &SocketTable[SocketLimit - arg];
        if (candidate->socket != NoNetSocket && candidate->udpExpected == ContactAwaited) {
            record = candidate;
            break;
        }
    }
    // The datagram must come from the IP address of the guest's connection; its port may differ
    // and is taken from the datagram. Once an address is stored, repeated datagrams do nothing.
    if (record == nullptr || record->udpAddress.ip != 0 || record->udpAddress.port != 0 ||
        from.ip != record->peer.ip) {
        return;
    }
    record->udpAddress = from;
    // Replaces the password challenge, which is no longer needed; HandleCarDataChecksums reads the
    // seed from the same field.
    record->requestWord = FreshHandshakeWord();
    uint8_t packet[ScrutineeringSize];
    BuildScrutineering(packet, AllowedCarsMask, HostRuleFlags, OnlineFlag != 0 ? 1 : 0, record->requestWord);
    if (!SendToGuest(record, packet, sizeof(packet))) {
        SendFailed(record, "Send scrutineering packet failed");
        return;
    }
    ConnLog("Sent scrutineering packet");
    record->stamp = GameClock;
    record->udpExpected = ContactMade;
    record->SendUdp(static_cast<int>(record - SocketTable), GameCodeText, sizeof(GameCodeText));
}

// Moves the record from the connecting to the connected part of SocketTable and tells the session.
// The caller's pointer refers to a cleared slot afterwards.
void AdmitNewGuest(SocketRecord *record)
{
    record->phase = PhaseHandshaking;
    record->stamp = GameClock;
    {
        std::lock_guard<std::mutex> lock(NetLock);
        const int connected = ConnectedCount();
        // Connection 0 is the host's, so connection indexes run one ahead of the slots: with three
        // guests connected the new one takes slot 3 and connection 4.
        record->connIndex = static_cast<uint8_t>(connected + 1);
        record->fill = 0;
        SocketRecord &moved = SocketTable[connected];
        moved = *record;
        moved.Renew();
        // The connecting slot gives up the socket and the store it held; the
        // poll takes the empty slot out of the connecting part.
        record->Clear();
        // Stored last and with release order, so a thread that sees the new count finds the slot
        // already filled.
        ConnectedSocketCount.store(connected + 1, std::memory_order_release);
    }
    JoinerState = JoinerAdmittedState;
    // The new joiner's session state starts from its first block.
    ResetJoinSendStep();
    const uint8_t packet[4] = {MP_GUEST_CONNECTING, 0, 0, 0};
    QueueGamePacket(packet, sizeof(packet));
    ConnLog("Told guests about new guest");
}

// --- The master server's part ---

int FindPendingJoiner(const GuestHandshake &message)
{
    // An id of 0 means no user. Refusing it here also keeps a message from matching an entry that
    // was reset after use.
    if (message.masterUserId == 0) {
        return -1;
    }
    for (int k = 0; k < PendingAuthorisationCount && k < PendingAuthorisationLimit; ++k) {
        const PendingAuthorisation &entry = PendingAuthorisations[k];
        if (entry.masterUserId == message.masterUserId && entry.ticket[0] == message.ticket[0] &&
            entry.ticket[1] == message.ticket[1]) {
            return k;
        }
    }
    return -1;
}

// Returns 0 when the entry was stored, 1 for a banned user and 2 for a full host.
int AddPendingAuthorisation(const PendingAuthorisation &entry)
{
    PendingAuthorisation added = entry;
    // The name comes from outside, so its end is forced before the ban check reads it as a string.
    added.userName[HandshakeUserNameSize - 1] = 0;
    if (IsUserBanned(added.userName)) {
        return 1;
    }
    if (CountGuestsIncludingJoiners() >= MaxConns) {
        return 2;
    }
    if (PendingAuthorisationCount >= PendingAuthorisationLimit) {
        // A full list drops its oldest entry. The ranges overlap, which is why this is memmove.
        std::memmove(PendingAuthorisations, PendingAuthorisations + 1,
                     sizeof(PendingAuthorisation) * (PendingAuthorisationLimit - 1));
        PendingAuthorisationCount = PendingAuthorisationLimit - 1;
    }
    PendingAuthorisations[PendingAuthorisationCount++] = added;
    return 0;
}

// Byte 0 of the answer is the number the question carried, byte 1 the result, and bytes 4 to 7
// hold the user id when the result is 0.
void HandleMasterAuthorisation(const uint8_t answer[MasterAuthorisationSize])
{
    SocketRecord *record = nullptr;
    // Number 0 marks records with no open question, so an answer carrying 0 is matched to none of
    // them.
    for (int arg = 0; arg < ConnectingSocketCount && answer[0] != 0; ++arg) {
        SocketRecord *candidate = &SocketTable[SocketLimit - arg];
        if (candidate->socket != NoNetSocket && candidate->authNumber == answer[0]) {
            record = candidate;
            break;
        }
    }
    if (record == nullptr) {
        PrintNetDebug("Master authorisation : joiner not found", &MessageColours[ColourGrey]);
        return;
    }
    // One answer a question.
    record->authNumber = 0;
    int result = ResultUnknownError;
    switch (answer[1]) {
    case 0:
        // With the id set, the guest's later messages need no ticket. It goes on as if it had
        // asked for the track without an answer, so a password set on the host still leads to a
        // challenge.
        record->masterUserId = ReadLe32(answer + 4);
        SendHostTrack(record, 0);
        return;
    case 1:
        result = ResultAlreadyOnline;
        break;
    case 2:
        result = ResultPasswordMismatch;
        break;
    case 3:
        result = ResultUserNotFound;
        break;
    default:
        break;
    }
    RefuseGuest(record, result);
}
