/*
 * Fills the tables of function pointers through which the vehicle, world and network code reach
 * the race object, the session and each other. The small functions ahead of the two Register
 * functions are adapters for those tables: they look up the race or session through its global
 * pointer at the moment of the call, and those that need one answer 0, -1 or null when there is
 * none. RegisterRaceObjectServices installs the race's entries and calls RegisterRaceNetworkLinks
 * on the way, which can also run alone. Both add to tables that other code fills too, so the order
 * of fetching, changing and storing a table matters.
 */
#include "app/race_object_services.h"

#include <cstdio>

#include "audio/interface_sound.h"
#include "core/colour.h"
#include "core/shell_globals.h"
#include "core/translation_table.h"
#include "insim/insim_events.h"
#include "insim/insim_packets.h"
#include "net/ban_list.h"
#include "net/car_data_checks.h"
#include "net/conn_frames.h"
#include "net/host_commands.h"
#include "net/conn_removal.h"
#include "net/game_batch.h"
#include "net/game_packets.h"
#include "net/guest_time_sync.h"
#include "net/host_query.h"
#include "net/host_supervision.h"
#include "net/join_handshake.h"
#include "net/joiner_packets.h"
#include "net/host_controls.h"
#include "net/kick_votes.h"
#include "net/lag_monitor.h"
#include "net/master_link.h"
#include "net/player_changes.h"
#include "net/reliable_packets.h"
#include "net/race_setup_packets.h"
#include "net/rule_packets.h"
#include "net/session_packets.h"
#include "net/session_skin_poll.h"
#include "net/skin_queue.h"
#include "net/socket_layer.h"
#include "net/state_checksum.h"
#include "net/take_over.h"
#include "net/track_change.h"
#include "screens/garage_screen.h"
#include "screens/setup_screen.h"
#include "race/race_requests.h"
#include "net/net_session.h"
#include "net/net_update.h"
#include "race/game_session.h"
#include "race/session_clock.h"
#include "race/game_state.h"
#include "race/race_length.h"
#include "race/race_links.h"
#include "race/session_links.h"
#include "race/session_skins.h"
#include "world/sprites.h"
#include "race/race_object.h"
#include "race/race_progress.h"
#include "net/race_packet_handlers.h"
#include "render/standard_textures.h"
#include "scene/human_file.h"
#include "scene/hud.h"
#include "ui/menu_page.h"
#include "ui/message_lines.h"
#include "ui/text_box.h"
#include "vehicle/car_network_services.h"
#include "vehicle/car_object.h"
#include "vehicle/car_race_services.h"
#include "vehicle/race_hooks.h"
#include "world/layout.h"
#include "world/layout_packets.h"
#include "world/path_follower.h"
#include "world/start_lights.h"
#include "world/world.h"
#include "world/world_state_packet.h"
#include "race/ai_driver.h"

namespace {

// Read afresh at each call, so the adapters can be installed before a race exists and follow
// RaceObjectPtr whenever it changes.
RaceObject *Race()
{
    return RaceObjectPtr;
}

// --- The vehicle's race hooks ---

int SlotCount()
{
    return Race() != nullptr ? Race()->slotCount : 0;
}

// The range test comes before the indexing, so a slot of -1, as OrderSlot gives, yields null. A
// slot in range may hold no car, which also gives null.
CarObject *SlotCar(int slot)
{
    RaceObject *race = Race();
    return race != nullptr && slot >= 0 && slot < race->slotCount ? race->slots[slot].car : nullptr;
}

uint32_t RaceTick()
{
    return Race() != nullptr ? Race()->tick : 0;
}

int HotLapMode()
{
    return Race() != nullptr ? Race()->hotLapMode : 0;
}

void InvalidateHotLap(int reason)
{
    if (Race() != nullptr) {
        Race()->InvalidateHotLap(reason);
    }
}

// --- The vehicle's race services ---
// A car outside any race (the garage, a tool, a test car) has no slot: every
// slot question then answers as for no player.

PlayerSlot *SlotRecord(int slot)
{
    // The result points into the race's slots and is no copy: it must not be kept after the race
    // is gone.
    RaceObject *race = Race();
    return race != nullptr && slot >= 0 && slot < race->slotCount ? &race->slots[slot] : nullptr;
}

// Takes the null of SlotRecord directly, so callers can chain the two calls; 0 then stands for no
// player.
uint8_t PlayerId(const PlayerSlot *slot)
{
    return slot != nullptr ? slot->info.playerId : 0;
}

int LapsToRace()
{
    return Race() != nullptr ? Race()->LapsToRace() : 0;
}

uint8_t RaceCountdownSeconds()
{
    return Race() != nullptr ? Race()->countdownSeconds : 0;
}

// The same field that RaceCountdownSeconds gives, widened to int, so a change to countdownSeconds
// reaches the car through both entries.
int RaceStartOffset()
{
    return Race() != nullptr ? Race()->countdownSeconds : 0;
}

int RaceDistanceDone(int laps, uint32_t time, CarObject *car)
{
    return IsRaceDistanceDone(laps, time, car);
}

int AnyResultRecorded()
{
    return Race() != nullptr && Race()->resultCount > 0 ? 1 : 0;
}

// Taken from the global RaceKind and not from the race object, so it can answer 1 while no race
// object exists.
int IsQualifying()
{
    return RaceKind == 2 ? 1 : 0;
}

int QualifyingOver()
{
    return Race() != nullptr ? Race()->IsQualifyingOver() : 0;
}

void StartNextHotLap()
{
    if (Race() != nullptr) {
        Race()->StartNextHotLap();
    }
}

uint32_t HotLapValidity()
{
    return Race() != nullptr ? Race()->lapValid : 0;
}

void SetNextHotLapValidity(uint32_t validity)
{
    // The car passes 1 (valid) or 2 (invalid); the flag form is 2 - validity.
    if (Race() != nullptr) {
        // Validity 1 becomes flag 1 and validity 2 becomes flag 0. The cast comes before the
        // subtraction to keep it signed.
        Race()->SetNextHotLapValid(2 - static_cast<int>(validity));
    }
}

// A lapNumber of 0 marks hudTimes as empty. On a return of 0 the caller's record is left
// untouched, so the result must be tested before the record is read.
int GetBestLap(RaceBestLap *best)
{
    if (Race() == nullptr || Race()->hudTimes.lapNumber == 0) {
        return 0;
    }
    *best = Race()->hudTimes;
    return 1;
}

// Replaces the whole record, lap number included: storing one with lapNumber 0 makes GetBestLap
// report no lap again.
void SetBestLap(const RaceBestLap &best)
{
    if (Race() != nullptr) {
        Race()->hudTimes = best;
    }
}

// The elements of info.fuel hold different things: 1 is the refuel percentage, 2 the tyre wear
// percentage, and bit 0 of 3 the repair flag. The three adapters here must agree with whatever
// fills them.
int SlotRefuelPercent(const PlayerSlot *slot)
{
    return slot != nullptr ? slot->info.fuel[1] : 0;
}

int SlotTyreWearPercent(const PlayerSlot *slot)
{
    return slot != nullptr ? slot->info.fuel[2] : 0;
}

// Only the lowest bit counts: a value of 3 gives 1, a value of 2 gives 0.
int SlotRepairFlag(const PlayerSlot *slot)
{
    return slot != nullptr ? slot->info.fuel[3] & 1 : 0;
}

int OrderCount()
{
    return Race() != nullptr ? Race()->orderCount : 0;
}

// Places count from 0 and the result is a slot number, not a player id. With an orderCount of 3,
// places 0 to 2 are answered and place 3 gives -1, which SlotCar and SlotRecord turn into null.
int OrderSlot(int place)
{
    RaceObject *race = Race();
    return race != nullptr && place >= 0 && place < race->orderCount ? race->runningOrder[place] : -1;
}

// --- The vehicle's network services ---

uint8_t SlotKind(const PlayerSlot *slot)
{
    return slot != nullptr ? slot->info.kind : 0;
}

// 0 is also an index that ConnectionName accepts, so the result alone does not tell a missing slot
// from connection 0; test the slot first where that matters.
int SlotConnection(const PlayerSlot *slot)
{
    return slot != nullptr ? slot->info.connection : 0;
}

int HasSlotOfConnection()
{
    return Race() != nullptr ? Race()->HasSlotOfConnection() : 0;
}

// --- The world ---

void ClearRaceResults()
{
    if (Race() != nullptr) {
        Race()->ClearResults();
    }
}

// --- The race's links ---

// The replay speed as the session's centre message for 4 s.
void ShowReplaySpeedNotice(float speed)
{
    char text[48];
    // The translated text is itself the format, so every translation must keep exactly one
    // floating-point conversion to match the double. A longer result is cut to 47 characters.
    std::snprintf(text, sizeof(text), Tx(Text_3a_timetmsx), static_cast<double>(speed));
    ShowHudMessage(text, &MessageColours[ColourWhite]);
}

// Every kind other than the warning is light grey, and only RaceMessageInfoBeep makes a sound, so
// a warning is shown silently.
void PrintRaceMessage(const char *text, int kind)
{
    const int colour = kind == RaceMessageWarning ? ColourSalmon : ColourLightGrey;
    PrintMessage(text, &MessageColours[colour]);
    if (kind == RaceMessageInfoBeep) {
        PlayInterfaceSound(SoundMessage);
    }
}

void ShowRaceDialog(MenuPage *owner, const char *title, const char *text)
{
    ShowTextBox2(owner, title, text);
}

// --- The network's session loop ---

void FlushBatch()
{
    // The race's link has no parameter, so the flag is fixed at 0 here; the vehicle's entry passes
    // its own through FlushBatchFlag.
    FlushGameBatch(0);
}

void FlushBatchFlag(int flag)
{
    FlushGameBatch(flag);
}

// Turns the overflow test round: 1 means that a packet of this length still fits.
int HasRingRoom(int length)
{
    return WouldOverflowOwnRing(length) ? 0 : 1;
}

uint32_t NetworkFrame()
{
    return SessionFrameCount;
}

int OwnConnectionIndex()
{
    return OwnConnIndex;
}

int ConnectionCount()
{
    return ConnCount;
}

// Null for an index outside 0 to ConnCount - 1, so the result must be tested before it is printed.
const char *ConnectionName(int connection)
{
    return connection >= 0 && connection < ConnCount ? ConnTable[connection].name : nullptr;
}

int ConnectionVote(int connection)
{
    return connection >= 0 && connection < ConnCount ? ConnTable[connection].gameVote : 0;
}

void SetConnectionVote(int connection, int vote)
{
    // An unchanged vote stops here, so InSim hears of each change once and not of repeats. The
    // vote is compared as an int but stored in a byte, so it must lie in 0 to 255 for this
    // comparison to work.
    if (connection >= 0 && connection < ConnCount && ConnTable[connection].gameVote != vote) {
        ConnTable[connection].gameVote = static_cast<uint8_t>(vote);
        InSimSendVote(connection, vote);
    }
}

// MP_REQUEST: carried out in the session.
void HandleRequestPacket(int connection, const uint8_t *packet, int)
{
    // With a session the whole packet goes to it. Without one, the only request with an effect is
    // RequestVoteEnd while GameState is 1; others are dropped.
    if (GameSessionPtr != nullptr) {
        HandleRaceRequest(*GameSessionPtr, connection, packet);
    } else if (GameState == 1 && packet[1] == RequestVoteEnd) {
        // A start still pending is called off.
        RaceKind = 0;
    }
}

// The layout and world-state packets, as the dispatcher hands them over.
void HandleLayoutEdit(int connection, const uint8_t *packet, int length)
{
    // The packet dispatcher gives the connection first, the layout code takes it last; the same
    // holds for the next handler.
    HandleLayoutObjectPacket(packet, length, connection);
}

void HandleLayoutObjects(int connection, const uint8_t *packet, int length)
{
    ReceiveLayoutPacket(packet, length, connection);
    // Must follow the receiving call, so that the follow-up work sees the objects this packet
    // brought.
    AfterLayoutObjects();
}

void HandleWorldState(int, const uint8_t *packet, int length)
{
    StartRaceView view;
    FillStartRaceView(&view);
    // The view is filled in either way, but null is passed in its place when there is no race. It
    // lives on this function's stack, so its address is good only during the call.
    ApplyWorldStatePacket(CurrentWorld, packet, length, RaceObjectPtr != nullptr ? &view : nullptr);
}

// Whether session frames run to carry game packets: in a game session, and
// online also in the lobby, whose frames run there.
bool SessionPacketLoopRuns()
{
    return GameSessionPtr != nullptr || OnlineFlag;
}

// Layout packets: through the session's packet loop while it runs, so that
// every program of an online session gets them, else through the world's
// local hand-off. What the hand-off still holds goes first.
void QueueLayoutPacket(const uint8_t *bytes, int length)
{
    if (SessionPacketLoopRuns()) {
        // A packet queued before the loop began to run may still wait in the hand-off. Without
        // this flush, a later packet could be applied ahead of it, for example an edit before the
        // objects it concerns.
        FlushLocalGameBatch();
        QueueGamePacket(bytes, length);
    } else {
        QueueLocalGamePacket(bytes, length);
    }
}

// What the local hand-off carries besides layout objects (the track-loaded
// and race-length packets of a layout load outside a session) goes to the
// game packet handlers, as it would through the session's packet loop.
void HandleLocalOtherPacket(const uint8_t *bytes, int length, int connection)
{
    HandleGamePacket(connection, bytes, length);
}

void FlushLayoutBatch()
{
    // The hand-off is emptied even while the session loop runs, and before the session's batch,
    // which keeps the order set up by QueueLayoutPacket.
    FlushLocalGameBatch();
    if (SessionPacketLoopRuns()) {
        FlushGameBatch(0);
    }
}

// The race's part of the world's AI reset: every car's path follower and
// every local computer driver.
void ResetRaceAiDrivers()
{
    RaceObject *race = RaceObjectPtr;
    if (race == nullptr) {
        return;
    }
    for (int i = 0; i < race->slotCount; ++i) {
        PlayerSlot &slot = race->slots[i];
        if (slot.car != nullptr && slot.car->pathFollower != nullptr) {
            slot.car->pathFollower->Reset();
        }
        // Tested apart from the car, so a driver is reset even in a slot that has no car or whose
        // car has no path follower.
        if (slot.ai != nullptr) {
            slot.ai->Reset(0);
        }
    }
}

void ClearGameVotes()
{
    // The votes are cleared directly in the table and not through SetConnectionVote, which would
    // send a packet for each. Three votes set thus give one cancel packet, and none set give no
    // packet. The old value must be read before it is zeroed.
    bool anySet = false;
    for (int i = 0; i < ConnCount; ++i) {
        anySet = anySet || ConnTable[i].gameVote != 0;
        ConnTable[i].gameVote = 0;
    }
    if (anySet) {
        InSimSendTiny(0, InSimTinyVotesCancelled);
    }
}

int IsHostProgram()
{
    return IsHost;
}

int ConnsCaughtUp()
{
    return AllConnsCaughtUp() ? 1 : 0;
}

int IsReplayPlayback()
{
    return GameState == 3 ? 1 : 0;
}

// Compares the objects themselves, so another car of the same type does not count as the driven
// one.
int IsDrivenCar(const CarObject *car)
{
    return GameSessionPtr != nullptr && GameSessionPtr->drivenCar == car ? 1 : 0;
}

const char *OwnerBackground(MenuPage *owner)
{
    return owner != nullptr ? owner->Background : nullptr;
}

// Keeps the pointer and not the text, so the name must stay valid for as long as the page may use
// it.
void SetOwnerBackground(MenuPage *owner, const char *name)
{
    if (owner != nullptr) {
        owner->Background = name;
    }
}

void RestoreBackgroundPicture(MenuPage *owner)
{
    // An empty name counts as no picture, just like null. GraphicsEnabled is tested first, so a
    // program without graphics never sets a picture.
    if (GraphicsEnabled && owner != nullptr && owner->Background != nullptr && owner->Background[0] != 0) {
        SetBackgroundPicture(owner->Background);
    }
}

// A page is open over the session's owner: the driving keys wait.
int OwnerHasChild()
{
    return GameSessionPtr != nullptr && GameSessionPtr->owner != nullptr && GameSessionPtr->owner->Child != nullptr
               ? 1
               : 0;
}

// The human system's type of a driver figure: 0 male, 1 female, else
// unknown (also a figure it does not have).
int FigureRecordType(int figure)
{
    return static_cast<int>(Humans.GetRecordType(figure));
}

}  // namespace

void RegisterRaceNetworkLinks()
{
    InstallConnFrameLinks();
    // Set after InstallConnFrameLinks, so that nothing installed there can replace it.
    ConnFrameLinks.pollSkinDownloads = PollSkinDownloads;
    RaceLinks.refreshSkinStep = RefreshSkinStep;
    SessionLinks.flushSkinCache = FlushSkinCache;
    RaceLinks.queueGamePacket = QueueGamePacket;
    RaceLinks.updateSprites = UpdateSprites;
    RaceLinks.flushGameBatch = FlushBatch;
    RaceLinks.hasRingRoom = HasRingRoom;
    RaceLinks.networkFrame = NetworkFrame;
    RaceLinks.ownConnection = OwnConnectionIndex;
    RaceLinks.connectionCount = ConnectionCount;
    RaceLinks.connectionName = ConnectionName;
    RaceLinks.pushRecentId = PushRecentId;
    RaceLinks.connectionVote = ConnectionVote;
    RaceLinks.clearGameVotes = ClearGameVotes;
    RaceLinks.setConnectionVote = SetConnectionVote;
    // These four packet types are handled by the adapters above; the Register calls further down
    // look after their own.
    SetGamePacketHandler(MP_REQUEST, HandleRequestPacket);
    SetGamePacketHandler(MP_LAYOUT_EDIT, HandleLayoutEdit);
    SetGamePacketHandler(MP_LAYOUT_OBJECTS, HandleLayoutObjects);
    SetGamePacketHandler(MP_WORLD_STATE, HandleWorldState);
    // Starts from the services now in force, so entries set elsewhere, such as clearRaceResults,
    // survive. The changes to this copy take effect only with SetLayoutServices.
    LayoutServices layout = GetLayoutServices();
    layout.queueGamePacket = QueueLayoutPacket;
    layout.flushGameBatch = FlushLayoutBatch;
    layout.handleOtherGamePacket = HandleLocalOtherPacket;
    layout.ownConnectionIndex = OwnConnectionIndex;
    SetLayoutServices(layout);
    RegisterRaceSetupPackets();
    RegisterPlayerChangePackets();
    RegisterTakeOverPacket();
    // -1 says that the figures are not loaded, which a count of 0 could not tell from a loaded but
    // empty set.
    PlayerPacketLinks.figureCount = [] { return Humans.loaded ? Humans.recordCount : -1; };
    RegisterTrackChangePackets();
    RegisterRacePacketHandlers();
    RegisterSessionPackets();
    RegisterStateChecksumPackets();
    RegisterGuestTimeSync();
    RegisterBanList();
    RegisterHostSupervision();
    RegisterKickVotes();
    RegisterLagMonitor();
    RegisterMasterLink();
    RegisterReliablePackets();
    RegisterRulePackets();
    RaceLinks.figureType = FigureRecordType;
    RaceLinks.carCheckWord = OwnCarCheckWord;
    SetResetAiDriversHook(ResetRaceAiDrivers);
    RaceLinks.setSyncDeadline = SetSyncDeadline;
    RaceLinks.isHost = IsHostProgram;
    RaceLinks.leaveHost = LeaveHost;
    RaceLinks.runSessionFrame = RunSessionFrame;
    RaceLinks.allConnsCaughtUp = ConnsCaughtUp;
    RaceLinks.updateNetSession = UpdateNetSession;
    SocketLinks.cancelJoin = CancelJoin;
    SocketLinks.handleNewGuestPacket = HandleNewGuestPacket;
    InstallJoinerPackets();
    SocketLinks.sendScrutineering = SendScrutineering;
    SocketLinks.answerHostQuery = AnswerHostQuery;
    SessionPacketLinks.reportGuestToMaster = ReportGuestToMaster;

    // The same function as in RaceLinks.queueGamePacket, so packets from the cars and from the
    // race share one queue and keep their order.
    RaceServices.queueGamePacket = QueueGamePacket;
    RaceServices.flushGameBatch = FlushBatchFlag;
    RaceServices.sendReliableToHost = SendReliableToHost;
    RaceServices.queueGamePacketRec = QueueGamePacketRec;
    RaceServices.isReplayPlayback = IsReplayPlayback;
    RaceServices.isDrivenCar = IsDrivenCar;
    RaceServices.isStartAllowed = IsStartAllowed;
    RaceServices.isSessionBusy = IsSessionBusy;
    RaceServices.setJumpStartFlag = SetJumpStartFlag;
    RaceServices.getRemoteCarView = GetRemoteCarView;
    VehicleRaceHooks.reportObjectHit = ReportObjectHit;
}

// The assignments below only store function addresses, so no race need exist yet, but they must be
// in place before the first car or race step calls through the tables.
void RegisterRaceObjectServices()
{
    InstallRaceProgress();
    InstallAiPitServices();
    VehicleRaceHooks.slotCount = SlotCount;
    VehicleRaceHooks.slotCar = SlotCar;
    VehicleRaceHooks.raceTick = RaceTick;
    VehicleRaceHooks.hotLapMode = HotLapMode;
    VehicleRaceHooks.invalidateHotLap = InvalidateHotLap;

    RaceServices.slotRecord = SlotRecord;
    RaceServices.playerId = PlayerId;
    RaceServices.isTimedOrLappedRace = IsTimedOrLappedRace;
    RaceServices.lapsToRace = LapsToRace;
    RaceServices.startCountdown = RaceCountdownSeconds;
    RaceServices.raceStartOffset = RaceStartOffset;
    RaceServices.isRaceDistanceDone = RaceDistanceDone;
    RaceServices.anyResultRecorded = AnyResultRecorded;
    RaceServices.isQualifying = IsQualifying;
    RaceServices.isQualifyingOver = QualifyingOver;
    RaceServices.startNextHotLap = StartNextHotLap;
    RaceServices.hotLapValidity = HotLapValidity;
    RaceServices.setNextHotLapValidity = SetNextHotLapValidity;
    RaceServices.getBestLap = GetBestLap;
    RaceServices.setBestLap = SetBestLap;
    RaceServices.slotRefuelPercent = SlotRefuelPercent;
    RaceServices.slotTyreWearPercent = SlotTyreWearPercent;
    RaceServices.slotRepairFlag = SlotRepairFlag;
    RaceServices.raceOrderCount = OrderCount;
    RaceServices.raceOrderSlot = OrderSlot;

    CarNetwork.slotKind = SlotKind;
    CarNetwork.autoKick = AutoKickInForce;
    CarNetwork.slotConnection = SlotConnection;
    CarNetwork.hasSlotOfConnection = HasSlotOfConnection;
    // Reads CarReportMode at each call, so a later change of the setting is seen without
    // registering again.
    CarNetwork.startSettingWord = [] { return CarReportMode; };
    CarNetwork.addSessionSkinName = [](const char *carCode, const char *skinName) {
        AddSessionSkinName(carCode, skinName);
    };
    // The cars' skin requests are the session's: they need its "use_master"
    // word.
    CarNetwork.queueSkinDownload = [](const char *carCode, const char *skinName, int, int secondFormat) {
        // The caller's third argument is ignored and 1 is passed in its position; the last
        // argument is fixed at 0.
        return QueueSkinDownload(carCode, skinName, 1, secondFormat, 0);
    };
    CarNetwork.takeCachedSkin = TakeCachedSkin;
    CarNetwork.skinDownloadPermission = SkinDownloadPermission;
    // Every mode except DedicatedNone counts, so the console host and the invisible host both
    // answer 1.
    CarNetwork.isDedicatedHost = [] { return DedicatedMode != DedicatedNone ? 1 : 0; };

    LayoutServices layout = GetLayoutServices();
    layout.clearRaceResults = ClearRaceResults;
    // Stored before RegisterRaceNetworkLinks runs, which fetches the services again and so keeps
    // this entry. Storing this copy after that call would put back the old layout packet entries.
    SetLayoutServices(layout);

    RaceLinks.printMessage = PrintRaceMessage;
    RaceLinks.withdrawMessage = RemoveMessageLinesShowing;
    RaceLinks.showDialog = ShowRaceDialog;
    RaceLinks.playInterfaceSound = PlayInterfaceSound;
    RaceLinks.ownerBackground = OwnerBackground;
    RaceLinks.setOwnerBackground = SetOwnerBackground;
    RaceLinks.restoreBackgroundPicture = RestoreBackgroundPicture;
    RegisterRaceNetworkLinks();
    RaceLinks.ownerHasChild = OwnerHasChild;
    RaceLinks.showReplaySpeed = ShowReplaySpeedNotice;
    RegisterSetupScreen();
    RegisterGarageScreen();
}
