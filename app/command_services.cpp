#include "app/command_services.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/colour.h"
#include "core/command_interpreter.h"
#include "core/command_line.h"
#include "core/data_stream.h"
#include "core/debug_log.h"
#include "core/file_handover.h"
#include "core/text_utils.h"
#include "insim/insim.h"
#include "insim/insim_events.h"
#include "net/chat_limits.h"
#include "net/host_commands.h"
#include "net/net_session.h"
#include "net/socket_layer.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "race/driver_names.h"
#include "race/game_session.h"
#include "race/game_state.h"
#include "race/mpr_file.h"
#include "race/race_object.h"
#include "race/spr_file.h"
#include "screens/garage_screen.h"
#include "screens/local_join_command.h"
#include "screens/main_menu.h"
#include "screens/setup_screen.h"
#include "screens/sound_editor_panel.h"
#include "net/game_batch.h"
#include "net/race_setup_packets.h"
#include "screens/track_sites.h"
#include "ui/message_lines.h"
#include "world/layout.h"

namespace {

const char *FindSiteByCode(const char *code, int config, int *configCount, int *reversible)
{
    for (const TrackSite &site : SiteTable) {
        if (site.name && site.code && EqualsNoCase(site.code, code)) {
            *configCount = site.configCount;
            *reversible = config >= 1 && config <= MaxSiteConfigs ? site.reversible[config - 1] : 0;
            return site.name;
        }
    }
    return nullptr;
}

void PrintNotice(const char *text)
{
    PrintMessage(text, &MessageColours[ColourSalmon]);
}

void PrintColoured(const char *text, int colour)
{
    if (colour < 0 || colour >= MessageColourCount) {
        colour = ColourLightGrey;
    }
    PrintMessage(text, &MessageColours[colour]);
}

void PrintHidden(const char *text)
{
    AddMessageLine(text, &MessageColours[ColourGrey], MessageTargetHidden);
}

// The own connection's chat, shown as a chat packet of this program's own
// connection (the host's on a host; on a guest connection 0 is the host).
void PrintChat(const char *text)
{
    uint8_t packet[4 + MessageTextSize] = {};
    CopyString(reinterpret_cast<char *>(packet + 4), text, MessageTextSize);
    PrintPlayerChat(packet, OwnConnIndex);
}

int ChatRateAllows()
{
    return CanSendChatNow() ? 1 : 0;
}

int CurrentNetworkRole()
{
    if (!OnlineFlag) {
        return CommandRoleOffline;
    }
    return IsHost ? CommandRoleHost : CommandRoleGuest;
}

int ReplayPlaying()
{
    return MultiplayerReplayPlaying;
}

void SetFunctionKeyMessage(int index, const char *text)
{
    if (index >= 0 && index < FKeyMessageCount) {
        CopyString(FKeyMessages[index], text, FKeyMessageSize);
    }
}

int StartProcess(const char *program, const char *argument, int wait)
{
    if (wait) {
        return PlatformRunProcess(program, argument) < 0 ? -1 : 0;
    }
    return PlatformStartProcess(program, argument);
}

// A guest's chat line goes to the host as MP_TEXT; the host's to every
// established guest (the interpreter has shown it here already).
void SendChatPacket(const uint8_t *packet, int size)
{
    if (!IsHost) {
        SendReliableToHost(packet, size);
        return;
    }
    if (!OnlineFlag) {
        return;
    }
    for (int i = 0; i < GetEstablishedSocketCount() && i < SocketTableSize; ++i) {
        SendReliable(i, packet, size);
    }
}

// The host's own "/" line that the interpreter does not know: an admin
// command, or chat.
int HostCommandOfInterpreter(const char *text, int source, char *result, int resultSize)
{
    const int handled =
        HandleHostCommand(text, 0, source == CommandSourceOutside ? HostCommandOutside : HostCommandLocal);
    if (handled == HostCommandRefused && result != nullptr && resultSize > 0) {
        CopyString(result, HostCommandReply, resultSize);
    }
    return handled;
}

int CommandRateAllows()
{
    return CanSendCommandNow() ? 1 : 0;
}

// The host log named by "hlog": the file deleted and started again with the
// version line.
void StartHostLog(const char *file)
{
    CopyString(DebugLogPath, file, DebugLogPathSize);
    PlatformRemoveFile(DebugLogPath);
    LogVersion();
}

void RunHostScript(const char *name)
{
    RunScriptFile(name, CommandSourceLocal);
}

// The layout files "<code>_<name>.lyt" of the layout folder, by name.
void ListLayoutsOfTrack(const char *trackCode, void (*each)(const char *name, void *context), void *context)
{
    char folder[48];
    std::snprintf(folder, sizeof(folder), "data\\%s", CommandLineSettings.lytFolder);
    std::vector<PlatformFolderEntry> entries;
    if (!PlatformListFolder(folder, ".lyt", &entries)) {
        return;
    }
    char prefix[16];
    std::snprintf(prefix, sizeof(prefix), "%s_", trackCode);
    const size_t prefixLength = std::strlen(prefix);
    for (const PlatformFolderEntry &entry : entries) {
        if (entry.folder || entry.name.size() <= prefixLength + 4 || !StartsWithNoCase(entry.name.c_str(), prefix)) {
            continue;
        }
        const std::string name = entry.name.substr(prefixLength, entry.name.size() - prefixLength - 4);
        each(name.c_str(), context);
    }
}

void SaveHostLayout(const char *fileName)
{
    SaveLayoutFile(fileName, nullptr);
}

// "save_mpr": what is recorded so far written out and kept under the name;
// the recording goes on. The copy is taken of the file once all that was
// written reached it.
void SaveMprSnapshot(const char *name)
{
    MprFlushFrame();
    if (!MprFlushWritten()) {
        return;
    }
    char temp[96];
    char path[96];
    MprPath(temp, sizeof(temp), "temp_mpr");
    MprPath(path, sizeof(path), name);
    if (CopyFileContents(temp, path)) {
        char text[128];
        std::snprintf(text, sizeof(text), "Saved MP replay - %s", name);
        PrintMessage(text, &MessageColours[ColourLightGrey]);
    }
}

void RegisterHostCommandServices()
{
    InitPlayerCommandWords();
    HostCommandServices host = {};
    host.setupScreenIdle = IsSetupScreenIdle;
    host.inSimRunning = InSimActive;
    host.inSimUserCommand = InSimSendUserCommand;
    host.fileExists = FileExists;
    host.runScript = RunHostScript;
    host.readWelcomeText = ReadWelcomeText;
    host.canAppendToFile = CanAppendToFile;
    host.startHostLog = StartHostLog;
    host.mprRecording = MprRecording;
    host.saveMprAs = SaveMprSnapshot;
    host.listLayouts = ListLayoutsOfTrack;
    host.saveLayout = SaveHostLayout;
    SetHostCommandServices(host);
}

// The own chat packet kept in a multiplayer recording, from the own
// connection at the race tick.
void StashOwnReliablePacket(const uint8_t *packet, int size)
{
    StashReliablePacket(RaceObjectPtr != nullptr ? RaceObjectPtr->tick : 0, OwnConnIndex, size, packet);
}

// "colour" chooses the garage's personal colour file, "view <name>" the
// viewed car's view, "mp" the join of a local host; the race setup page
// takes the other commands.
const char *SessionCommandOfScreens(SessionCommand command, const char *argument, int value)
{
    if (command == SessionColour) {
        GarageSelectColourFile(argument);
        return nullptr;
    }
    if (command == SessionEngineSound) {
        return ToggleEngineSoundPanel();
    }
    if (command == SessionViewSelect) {
        SelectView(value);
        return nullptr;
    }
    if (command == SessionMultiplayer) {
        return LocalJoinCommand(argument);
    }
    if (command == SessionInSimMessage) {
        // "o": the text goes to the InSim guests only.
        InSimSendMessageOut(0, 0, InSimMessageOCommand, 0, argument != nullptr ? argument : "");
        return nullptr;
    }
    return RaceSetupCommand(command, argument, value);
}

int PrefixInUse(int character)
{
    return IsInSimPrefixInUse(static_cast<char>(character));
}

// The "insim" command and start keyword: the port as text, then the start.
void StartInSimOnPort(int port)
{
    std::snprintf(InSimPortText, sizeof(InSimPortText), "%d", port);
    InSimStart();
}

}  // namespace

void RegisterCommandServices()
{
    InitCommandKeywords();
    CommandLineServices line = {};
    line.findTrackSite = FindSiteByCode;
    line.printNotice = PrintNotice;
    line.readWelcomeText = ReadWelcomeText;
    line.inSimStart = StartInSimOnPort;
    SetCommandLineServices(line);

    FileHandOverServices files = {};
    files.canAcceptExternalFile = CanMainMenuTakeFile;
    files.refreshSetupList = GarageRefreshLists;
    SetFileHandOverServices(files);

    CommandServices commands = {};
    commands.printMessage = PrintColoured;
    commands.printHiddenMessage = PrintHidden;
    commands.printPlayerChat = PrintChat;
    commands.canSendChatNow = ChatRateAllows;
    commands.networkRole = CurrentNetworkRole;
    commands.replayPlaying = ReplayPlaying;
    commands.inSimStart = StartInSimOnPort;
    commands.inSimStop = InSimStop;
    commands.printInSimStatus = FormatInSimStatus;
    commands.isInSimPrefixInUse = PrefixInUse;
    commands.setFunctionKeyMessage = SetFunctionKeyMessage;
    commands.startProcess = StartProcess;
    commands.sessionCommand = SessionCommandOfScreens;
    commands.sendChatPacket = SendChatPacket;
    commands.handleHostCommand = HostCommandOfInterpreter;
    commands.canSendCommandNow = CommandRateAllows;
    commands.sprRecordText = SprRecordText;
    commands.stashReliablePacket = StashOwnReliablePacket;
    SetCommandServices(commands);
    RegisterHostCommandServices();
}
