#include "screens/update_screen.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "core/checksum.h"
#include "core/colour.h"
#include "core/main_window.h"
#include "core/text_utils.h"
#include "core/translation_table.h"
#include "core/update_files.h"
#include "insim/insim.h"
#include "net/downloader.h"
#include "net/master_link.h"
#include "net/socket_layer.h"
#include "net/update_config.h"
#include "net/update_records.h"
#include "platform/file_system.h"
#include "platform/presence_lock.h"
#include "platform/process.h"
#include "platform/timer.h"
#include "screens/host_list_screen.h"
#include "screens/screen_pattern.h"
#include "ui/interface_colours.h"
#include "ui/interface_items.h"
#include "ui/message_lines.h"
#include "ui/row_builders.h"
#include "ui/text_box.h"

int UpdateDeclineState = UpdateOpen;
UpdateScreen *CurrentUpdateScreen = nullptr;

namespace {

constexpr int UpdateRowLayout = 5;
constexpr int KeyEnter = 13;
constexpr int KeyEscape = 27;
constexpr size_t PathSize = 512;
// The file list's rows: the list fills the lower part of the screen.
constexpr float FileListTop = 0.05f;
constexpr float FileListBottom = 0.78f;
constexpr float FileRowHeight = 0.05f;
// The progress bar: from x 0.3 over 0.7 of the whole.
constexpr float BarLeft = 0.3f;
constexpr float BarWidth = 0.7f;
constexpr float BarTop = -0.35f;
constexpr float BarBottom = -0.27f;
// The mirrors (or the chosen one) below the message lines; the rows shrink
// to fit above the file list.
constexpr float MirrorTop = -0.5f;
constexpr float MirrorBottom = -0.02f;
// A refused record's text: the master listed a name that is not a plain
// name inside the program folder.
constexpr const char *UnsafeUpdateText = "The update lists a file outside the program folder";
// A staged file that could not be moved into place.
constexpr const char *NotInstalledText = "Could not install the update";

UpdateScreen *AsUpdate(MenuPage *page)
{
    return static_cast<UpdateScreen *>(page);
}

int OthersRunning()
{
    return PlatformPresenceOthers(PresenceLockName);
}

bool RestarterBesideProgram(char *out, size_t size)
{
    char folder[PathSize];
    if (!PlatformExecutableFolder(folder, sizeof(folder))) {
        return false;
    }
    const int n = std::snprintf(out, size, "%s/%s", folder, RestarterProgramName);
    return n > 0 && static_cast<size_t>(n) < size;
}

int StartProgram(const char *path, const char *argument)
{
    return PlatformStartProcess(path, argument);
}

bool ListsExpected()
{
    const bool filesExpected = UpdateOffer.files != nullptr && UpdateOffer.files[0].fileCount != 0;
    return filesExpected || UpdateOffer.expectedMirrors > 0;
}

bool UpdateFinished()
{
    return UpdateReportState != UpdateReportIdle;
}

// A failure that ends the update: the lists go, the text shows in a box
// and the screen closes once the box is gone.
void FailUpdate(UpdateScreen *screen, const char *text)
{
    FreeUpdateLists();
    UpdateDeclineState = UpdateFailed;
    screen->closeRequest = 1;
    screen->startRestarter = 0;
    ShowTextBox(screen, text);
}

// The other-instance check: null when no other program of the folder runs,
// else the text to show.
const char *OtherInstanceProblem()
{
    const int others = UpdateScreenLinks.othersRunning();
    if (others < 0) {
        return Tx(Text_3h_noenumwi);
    }
    if (others > 0) {
        return Tx(Text_3h_anotherl);
    }
    return nullptr;
}

// The listed file's path in the staging folder, with "/" between folders,
// its folders made. False when it does not fit or a folder cannot be made.
bool PrepareStagedPath(const char *name, char *out, size_t size)
{
    if (!StagedUpdatePath(name, out, size)) {
        return false;
    }
    for (char *c = out; *c != 0; ++c) {
        if (*c == '\\') {
            *c = '/';
        }
    }
    for (char *c = out; *c != 0; ++c) {
        if (*c != '/') {
            continue;
        }
        *c = 0;
        const bool made = PlatformMakeDirectory(out);
        *c = '/';
        if (!made) {
            return false;
        }
    }
    return true;
}

// Whether the listed file is installed already: exactly the record's size
// and its check value. A file shorter than 4 bytes has no check value and
// never counts as present.
bool InstalledAndCorrect(const UpdateFileRecord &record)
{
    if (record.size < 4) {
        return false;
    }
    FILE *file = PlatformOpenFile(record.fileName, "rb");
    if (file == nullptr) {
        return false;
    }
    std::vector<uint8_t> bytes(record.size + 1u);
    const size_t n = std::fread(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    return n == record.size && CrcOfBlock(bytes.data(), static_cast<int>(n)) == record.check;
}

void StartFile(UpdateScreen *screen);
void RestartStep(UpdateScreen *screen);

// The current file is done: the next one starts, or after the last the
// update is finished and the restart step follows.
void FileDone(UpdateScreen *screen)
{
    const UpdateFileRecord &record = UpdateOffer.files[screen->currentFile];
    UpdateOffer.finishedBytes += record.size;
    PrintMessageLatinTail(Tx(Text_3h_dl_colon), record.fileName, &MessageColours[ColourWhite]);
    ++screen->currentFile;
    if (screen->currentFile < UpdateOffer.fileCount) {
        screen->mirrorUsed = 1;
        StartFile(screen);
        return;
    }
    UpdateReportState = UpdateReportWanted;
    RestartStep(screen);
}

// Starting file n: an installed correct copy is not fetched; otherwise the
// file goes into the staging folder from the chosen mirror (the first
// attempt, when the master named mirrors) or the default update server.
void StartFile(UpdateScreen *screen)
{
    const UpdateFileRecord &record = UpdateOffer.files[screen->currentFile];
    if (InstalledAndCorrect(record)) {
        screen->state = UpdateFilePresent;
        return;
    }
    const bool viaMirror = screen->mirrorUsed != 0 && ExpectedUpdateMirrors() != 0 && screen->chosenMirror >= 0 &&
                           screen->chosenMirror < UpdateOffer.mirrorCount;
    screen->mirrorUsed = viaMirror ? 1 : 0;
    const char *prefix = viaMirror ? UpdateOffer.mirrors[screen->chosenMirror].prefix : DefaultUpdatePrefix();
    CopyString(screen->attemptPrefix, prefix, static_cast<int>(sizeof(screen->attemptPrefix)));
    char address[DownloadServerSize + DownloadPathSize + 8];
    char staged[PathSize];
    std::snprintf(address, sizeof(address), "%s%s", prefix, record.fileName);
    if (!IsSafeUpdateFileName(record.fileName, RestartEntryNameSize) ||
        !PrepareStagedPath(record.fileName, staged, sizeof(staged))) {
        FailUpdate(screen, UnsafeUpdateText);
        return;
    }
    const char *error = StartFileDownload(address, staged, record.size, record.check);
    if (error != nullptr) {
        FailUpdate(screen, error);
        return;
    }
    screen->state = UpdateDownloading;
}

// After the last file: the restart data file, and the request to start the
// restarter once the master link has reported the downloads.
void RestartStep(UpdateScreen *screen)
{
    PrintMessage(Tx(Text_3h_restartn), &MessageColours[ColourWhite]);
    screen->startRestarter = 1;
    if (!WriteRestartFile(RestartFileName)) {
        FreeUpdateLists();
        screen->startRestarter = 0;
        UpdateDeclineState = UpdateFailed;
        screen->closeRequest = 1;
        PrintMessage(Tx(Text_3h_noresdat), &MessageColours[ColourSalmon]);
    }
}

// The downloaded files that need no restarter, moved into place by the
// program itself (all checked before any moves). False (shown) when one
// could not be.
bool InstallStagedFiles(UpdateScreen *screen)
{
    std::vector<RestartEntry> entries;
    for (int index : screen->staged) {
        if (index < 0 || index >= UpdateOffer.fileCount || UpdateOffer.files[index].restart != 0) {
            continue;
        }
        RestartEntry entry = {};
        std::memcpy(entry.fileName, UpdateOffer.files[index].fileName, sizeof(entry.fileName));
        entries.push_back(entry);
    }
    if (CheckStagedUpdates(entries) && MoveStagedUpdates(entries)) {
        return true;
    }
    FailUpdate(screen, NotInstalledText);
    return false;
}

// The start-restarter request, once the master link has reported: the
// checks, the program's own moves, InSim stopped, the restarter started and
// the program ended without the credits.
void StartRestarterStep(UpdateScreen *screen)
{
    screen->startRestarter = 0;
    char restarter[PathSize];
    if (const char *problem = OtherInstanceProblem()) {
        FailUpdate(screen, problem);
        return;
    }
    if (!UpdateScreenLinks.restarterPath(restarter, sizeof(restarter)) ||
        PlatformGetFileKind(restarter) != PlatformFileKind::Regular) {
        FailUpdate(screen, Tx(Text_3h_noopenrs));
        return;
    }
    if (PlatformGetFileKind(RestartFileName) != PlatformFileKind::Regular) {
        FailUpdate(screen, Tx(Text_3h_noresdat));
        return;
    }
    if (!InstallStagedFiles(screen)) {
        return;
    }
    InSimStop();
    if (UpdateScreenLinks.startProgram(restarter, RestartFileName) != 0) {
        UpdateDeclineState = UpdateFailed;
        screen->closeRequest = 1;
        ShowTextBox(screen, Tx(Text_3h_nostrtrs));
        return;
    }
    UpdateScreenLinks.sleepMs(UpdateRestarterSleepMs);
    screen->closeRequest = 1;
    StartProgramExit(0);
    HostRestartState = -1;
}

// The list records while they come: the mirrors asked for once every file
// record has come, the master link closed when all are there or none has
// come for 20 s.
void StepListRecords()
{
    if (!ListsExpected()) {
        return;
    }
    if (UpdateOffer.expectedMirrors == -1 && UpdateOffer.fileRecordsSeen >= UpdateOffer.fileCapacity) {
        UpdateOffer.files[0].fileCount = 0;
        UpdateOffer.expectedMirrors = ExpectedUpdateMirrors();
        if (UpdateOffer.expectedMirrors == 0) {
            AddDefaultUpdateMirror(UpdateScreenLinks.now());
            CloseMasterLink();
        } else {
            static const uint8_t request[4] = {'M', 'I', 'R', 0};
            SendToMaster(request, sizeof(request));
        }
        return;
    }
    if (UpdateOffer.expectedMirrors > 0 &&
        (UpdateOffer.mirrorRecordsSeen >= UpdateOffer.expectedMirrors || UpdateOffer.mirrorCount >= UpdateMirrorLimit)) {
        UpdateOffer.expectedMirrors = 0;
        CloseMasterLink();
        return;
    }
    if (UpdateScreenLinks.now() - UpdateOffer.lastRecordTime > UpdateRecordTimeoutMs) {
        CloseMasterLink();
    }
}

void AddText(float x0, float y0, float x1, float y1, const char *text, int align, const Colour *colour)
{
    AddItem(nullptr, x0, y0, x1, y1, 0, text, 0, align, ItemButton, colour, nullptr);
}

void AddLatinText(float x0, float y0, float x1, float y1, const char *text, int align, const Colour *colour)
{
    AddItemLatin(nullptr, x0, y0, x1, y1, 0, text, 0, align, ItemButton, colour, nullptr);
}

// A mirror row or "start download" clicked: a button hands its callback the
// click and then the item's value, the row's mirror (-1 for "start
// download").
void MirrorClicked(MenuPage *page, intptr_t, intptr_t mirror)
{
    UpdateScreen::OnMirror(page, mirror, 0);
}

// State 0: the mirrors, each clickable.
void DrawMirrors(UpdateScreen *screen)
{
    if (UpdateOffer.expectedMirrors == -1) {
        return;
    }
    const Colour *text = &InterfaceColours.textUnselected;
    const float row = 0.05f;
    float y = MirrorTop;
    AddText(-0.9f, y, 0.2f, y + row, "Download mirror", 1, &InterfaceColours.textSelected);
    AddText(0.25f, y, 0.9f, y + row, "Country", 1, &InterfaceColours.textSelected);
    const int rows = UpdateOffer.mirrorCount + 2;
    const float step = rows * row > MirrorBottom - MirrorTop ? (MirrorBottom - MirrorTop) / static_cast<float>(rows) : row;
    y += step;
    for (int i = 0; i < UpdateOffer.mirrorCount; ++i, y += step) {
        const UpdateMirrorRecord &mirror = UpdateOffer.mirrors[i];
        AddItemLatin(screen, -0.9f, y, 0.2f, y + step, i, mirror.webAddress, 0, 1, ItemButton, text, MirrorClicked);
        AddLatinText(0.25f, y, 0.9f, y + step, mirror.country, 1, text);
    }
    if (UpdateOffer.mirrorCount >= 2) {
        AddItem(screen, -0.3f, y + 0.02f, 0.3f, y + 0.02f + row, -1, Tx(Text_3h_start_dl), 0, 0, ItemButton,
                &InterfaceColours.buttonGreen, MirrorClicked);
    }
}

// States 1 and 2: the mirror, the bar and the progress of the file under
// way.
void DrawDownload(UpdateScreen *screen)
{
    const Colour *text = &InterfaceColours.textUnselected;
    const bool chosen = screen->chosenMirror >= 0 && screen->chosenMirror < UpdateOffer.mirrorCount;
    AddLatinText(-0.9f, MirrorTop, 0.2f, MirrorTop + 0.05f, chosen ? UpdateOffer.mirrors[screen->chosenMirror].webAddress
                                                   : DefaultUpdateWebAddress, 1, text);
    AddLatinText(0.25f, MirrorTop, 0.9f, MirrorTop + 0.05f, chosen ? UpdateOffer.mirrors[screen->chosenMirror].country
                                                   : DefaultUpdateCountry, 1, text);
    if (UpdateOffer.totalSize != 0) {
        double done = UpdateOffer.finishedBytes;
        if (IsDownloaderBusy()) {
            done += Downloader.received.load(std::memory_order_acquire);
        }
        double fraction = done / UpdateOffer.totalSize;
        fraction = fraction < 0.0 ? 0.0 : fraction > 1.0 ? 1.0 : fraction;
        AddText(BarLeft, BarTop, BarLeft + BarWidth, BarBottom, "", 0, &InterfaceColours.buttonAlt);
        if (fraction > 0.0) {
            AddText(BarLeft, BarTop, static_cast<float>(BarLeft + BarWidth * fraction), BarBottom, "", 0,
                    &InterfaceColours.buttonGreen);
        }
    }
    AddText(-0.9f, BarTop, BarLeft - 0.05f, BarBottom, screen->progress, 1, text);
}

// The file list: up to 25 rows (the file under way highlighted), then the
// total size.
void DrawFiles(UpdateScreen *screen)
{
    const int rows = UpdateOffer.fileCount < UpdateDisplayNameLimit ? UpdateOffer.fileCount : UpdateDisplayNameLimit;
    for (int i = screen->displayNameCount; i < rows; ++i) {
        char *name = screen->displayNames[i];
        CopyString(name, UpdateOffer.files[i].fileName, UpdateDisplayNameSize);
        if (char *dot = std::strrchr(name, '.')) {
            *dot = 0;
        }
        screen->displayNameCount = i + 1;
    }
    const float step = rows + 1 > 14 ? (FileListBottom - FileListTop) / static_cast<float>(rows + 1) : FileRowHeight;
    float y = FileListTop;
    for (int i = 0; i < rows; ++i, y += step) {
        const bool current = screen->state != UpdateChoosing && i == screen->currentFile;
        const Colour *colour = current ? &InterfaceColours.textSelected : &InterfaceColours.textUnselected;
        AddLatinText(-0.9f, y, -0.35f, y + step, screen->displayNames[i], 1, colour);
        AddLatinText(-0.3f, y, 0.55f, y + step, UpdateOffer.files[i].description, 1, colour);
        char *size = screen->sizeTexts[i];
        FormatUpdateSize(size, static_cast<int>(sizeof(screen->sizeTexts[i])), UpdateOffer.files[i].size);
        AddText(0.6f, y, 0.9f, y + step, size, 2, colour);
    }
    char *total = screen->sizeTexts[rows];
    FormatUpdateSize(total, static_cast<int>(sizeof(screen->sizeTexts[rows])), UpdateOffer.totalSize);
    AddText(0.6f, y, 0.9f, y + step, total, 2, &InterfaceColours.textSelected);
}

// The end of a transfer: its report, then the retry on the default server,
// the failure, or the file done.
void TransferEnded(UpdateScreen *screen)
{
    UpdateScreen &s = *screen;
    const UpdateFileRecord &record = UpdateOffer.files[s.currentFile];
    s.state = UpdateChoosing;
    char message[sizeof(DownloaderMessageState::pending)];
    const bool failed = TakeDownloaderMessage(message, static_cast<int>(sizeof(message)));
    if (s.cancelRequested != 0) {
        UpdateDeclineState = UpdateFailed;
        s.closeRequest = 1;
        return;
    }
    AddUpdateReport(s.attemptPrefix, record.fileName, failed ? Downloader.result.load(std::memory_order_acquire) : UpdateResultDownloaded);
    if (!failed) {
        s.staged.push_back(s.currentFile);
        if (record.restart != 0) {
            AddRestartEntry(record);
        }
        FileDone(screen);
        return;
    }
    if (s.mirrorUsed != 0) {
        char line[256];
        std::snprintf(line, sizeof(line), "%s : ^L%s", message, record.fileName);
        PrintMessage(line, &MessageColours[ColourSalmon]);
        PrintMessage(Tx(Text_3h_trykzvnt), &MessageColours[ColourWhite]);
        s.mirrorUsed = 0;
        StartFile(screen);
        return;
    }
    // Both servers failed: nothing is installed and no restarter starts;
    // what was staged stays for a later attempt, and the reports still go
    // to the master.
    UpdateReportState = UpdateReportWanted;
    UpdateOffer.restartCount = 0;
    UpdateDeclineState = UpdateFailed;
    s.closeRequest = 1;
    ShowTextBox(screen, message);
}

// States 1 and 2, each frame.
void StepDownload(UpdateScreen *screen)
{
    if (screen->state == UpdateFilePresent) {
        screen->state = UpdateChoosing;
        AddUpdateReport("", UpdateOffer.files[screen->currentFile].fileName, UpdateResultAlreadyCorrect);
        FileDone(screen);
        return;
    }
    UpdateScreenLinks.sleepMs(UpdateFrameSleepMs);
    ShowDownloaderMessage();
    if (IsDownloaderBusy()) {
        const int length = Downloader.length.load(std::memory_order_acquire);
        if (length <= 0) {
            CopyString(screen->progress, Tx(Text_3h_connectn), static_cast<int>(sizeof(screen->progress)));
        } else {
            const long long received = Downloader.received.load(std::memory_order_acquire);
            std::snprintf(screen->progress, sizeof(screen->progress), Tx(Text_3h_dl_perce),
                          static_cast<int>(received * 100 / length));
        }
        return;
    }
    TransferEnded(screen);
}

}  // namespace

UpdateScreenServices UpdateScreenLinks = {PlatformSleepMs, OthersRunning, RestarterBesideProgram, StartProgram,
                                          HostListWallTime};

void ResetUpdateScreenServices()
{
    UpdateScreenLinks = {PlatformSleepMs, OthersRunning, RestarterBesideProgram, StartProgram, HostListWallTime};
}

void FormatUpdateSize(char *out, int size, uint32_t bytes)
{
    const double mb = bytes / 1048576.0;
    if (mb >= 4.95) {
        std::snprintf(out, static_cast<size_t>(size), Tx(Text_3h_mb_0_val), mb);
    } else if (mb < 0.45) {
        std::snprintf(out, static_cast<size_t>(size), Tx(Text_3h_kb_0_val), mb * 1024.0);
    } else {
        std::snprintf(out, static_cast<size_t>(size), Tx(Text_3h_mb_1_val), mb);
    }
}

MenuPage *UpdateScreen::Run(MenuPage *page)
{
    UpdateScreen *screen = AsUpdate(page);
    if (!page->Active) {
        if (UpdateDeclineState == UpdateDeclined) {
            UpdateSetting = 0;
        }
        CurrentUpdateScreen = nullptr;
        ClearUpdateFileList();
        FreeUpdateLists();
        delete screen;
        return nullptr;
    }
    RunChildPage(page);
    if (page->Child != nullptr) {
        return page;
    }
    // The screen stays while the master link reports what was downloaded:
    // the host list keeps the link only while a page is open over it.
    if (screen->closeRequest != 0 && !UpdateFinished()) {
        ClosePage(page);
        return page;
    }
    if (NoDrawFlag == 0) {
        BeginRows(Tx(Text_3h_newupdat), UpdateRowLayout, 0);
    }
    if (ListsExpected() && UpdateOffer.files != nullptr) {
        if (MasterLinkUp.load() == 0) {
            UpdateDeclineState = UpdateFailed;
            ClosePage(page);
            PrintMessage(Tx(Text_3h_norecaui), &MessageColours[ColourSalmon]);
            return page;
        }
        StepListRecords();
    }
    if (screen->startRestarter != 0 && !UpdateFinished() && screen->closeRequest == 0) {
        StartRestarterStep(screen);
        if (page->Child != nullptr || screen->closeRequest != 0) {
            return page;
        }
    }
    if (screen->closeRequest == 0 && screen->state != UpdateChoosing) {
        StepDownload(screen);
        if (page->Child != nullptr) {
            return page;
        }
    }
    if (NoDrawFlag != 0 || UpdateOffer.files == nullptr) {
        return page;
    }
    if (screen->state == UpdateChoosing && screen->currentFile == 0 && !UpdateFinished() && screen->closeRequest == 0) {
        DrawMirrors(screen);
    } else {
        DrawDownload(screen);
    }
    DrawFiles(screen);
    AddItem(screen, -1.0f, 0.85f, -0.7f, 1.0f, 0, Tx(Text_3a_cancelbt), 0, 0, ItemButton, &InterfaceColours.buttonRed,
            [](MenuPage *owner, intptr_t, intptr_t) { UpdateScreen::OnKey(owner, KeyEscape); });
    return page;
}

void UpdateScreen::OnMirror(MenuPage *page, intptr_t mirror, intptr_t)
{
    UpdateScreen *screen = AsUpdate(page);
    if (screen->state != UpdateChoosing || screen->currentFile != 0 || screen->closeRequest != 0 || UpdateFinished() ||
        UpdateOffer.files == nullptr) {
        return;
    }
    const int index = static_cast<int>(mirror);
    if (index < 0 || index >= UpdateOffer.mirrorCount) {
        ShowTextBox(page, Tx(Text_3h_plsselmr));
        return;
    }
    if (const char *problem = OtherInstanceProblem()) {
        ShowTextBox(page, problem);
        return;
    }
    // A record the master listed with an unsafe name was not taken: the
    // update is refused as a whole rather than installed without that file.
    if (UpdateOffer.fileCount < UpdateOffer.fileRecordsSeen) {
        FailUpdate(screen, UnsafeUpdateText);
        return;
    }
    FILE *file = std::fopen(RestartFileName, "wb");
    if (file == nullptr) {
        ShowTextBox(page, Tx(Text_3h_noresdat));
        return;
    }
    std::fclose(file);
    FreeUpdateLists();
    UpdateOffer.reports = new UpdateReportRecord[UpdateReportsPerFile * UpdateOffer.fileCount]();
    UpdateOffer.reportCapacity = UpdateReportsPerFile * UpdateOffer.fileCount;
    UpdateOffer.restart = new RestartEntry[UpdateOffer.fileCount]();
    UpdateOffer.restartCapacity = UpdateOffer.fileCount;
    screen->staged.clear();
    screen->currentFile = 0;
    screen->chosenMirror = index;
    screen->mirrorUsed = 1;
    StartFile(screen);
}

void UpdateScreen::OnKey(MenuPage *page, int key)
{
    UpdateScreen *screen = AsUpdate(page);
    if (UpdateFinished()) {
        return;
    }
    switch (key) {
    case KeyEnter:
        if (screen->state == UpdateChoosing && screen->currentFile == 0 && UpdateOffer.expectedMirrors == 0) {
            OnMirror(page, UpdateOffer.mirrorCount == 1 ? 0 : -1, 0);
        }
        break;
    case KeyEscape:
    case 'Q':
    case 'X':
        if (screen->state == UpdateChoosing && screen->currentFile == 0) {
            UpdateDeclineState = UpdateDeclined;
            ClosePage(page);
        } else if (screen->state == UpdateDownloading) {
            screen->cancelRequested = 1;
            CancelTransfer();
        }
        break;
    case 'H':
        ShowMessageHistory = ShowMessageHistory ? 0 : 1;
        break;
    default:
        break;
    }
}

int UpdateScreen::OnMouse(MenuPage *page, MouseEvent *event)
{
    if (UpdateFinished()) {
        return 0;
    }
    return HandleItemInput(page, event);
}

MenuPage *CreateUpdateScreen(MenuPage *parent)
{
    UpdateScreen *screen =
        CreateScreen<UpdateScreen>(parent, UpdateScreen::Run, UpdateScreen::OnKey, UpdateScreen::OnMouse, nullptr);
    UpdateDeclineState = UpdateOpen;
    CurrentUpdateScreen = screen;
    return screen;
}
