/*
 * Runs a window that offers to fetch the skins a replay lacks and then works through the downloads
 * one step per call of Run. Button clicks and keys meet in OnChoice, which records the answer in
 * state and closing; Run acts on it in a later pass, moving from the question through one queueing
 * pass to the download passes. Whatever ends the window sets closing, so there is a single way
 * out: Run closes the page, and once it finds Active cleared it gives back the network slot and
 * deletes the object. Downloader messages are shared state, read under DownloaderMessageLock.
 */
#include "screens/skin_download_window.h"

#include <cstring>
#include <mutex>

#include "core/colour.h"
#include "core/main_window.h"
#include "core/settings.h"
#include "core/shell_globals.h"
#include "core/skin_name_check.h"
#include "core/text_utils.h"
#include "core/translation_table.h"
#include "net/downloader.h"
#include "net/skin_queue.h"
#include "net/socket_layer.h"
#include "platform/timer.h"
#include "race/session_skins.h"
#include "screens/screen_pattern.h"
#include "ui/interface_colours.h"
#include "ui/interface_items.h"
#include "ui/message_lines.h"
#include "ui/row_builders.h"

namespace {

constexpr int SkinWindowRowLayout = 5;
// The first text line; the others follow two rows apart.
constexpr float SkinWindowTextTop = -0.66f;
constexpr float SkinWindowTextLeft = -0.95f;
constexpr float SkinWindowTextRight = 0.95f;

constexpr int SkinWindowKeyEscape = 27;

// The cast is unchecked, so Run, OnKey and OnChoice may only be installed on pages created as a
// SkinDownloadWindow.
SkinDownloadWindow *AsSkinWindow(MenuPage *page)
{
    return static_cast<SkinDownloadWindow *>(page);
}

// The null page and null handler make this plain text that answers no click. It is reached only
// while NoDrawFlag is 0, after BeginRows in the same pass.
void SkinWindowTextLine(float y, const char *text, const Colour *colour)
{
    AddItem(nullptr, SkinWindowTextLeft, y, SkinWindowTextRight, y + CurrentRowLayout->rowHeight, 0, text, 0, 0,
            ItemButton, colour, nullptr);
}

void SkinWindowButton(SkinDownloadWindow *window, float x0, float y0, float x1, float y1, int choice,
                      const char *text, const Colour *colour)
{
    AddItem(window, x0, y0, x1, y1, choice, text, 0, 0, ItemButton, colour, SkinDownloadWindow::OnChoice);
}

// State 0: the question, the window option and the four answers.
void SkinWindowAsk(SkinDownloadWindow *window)
{
    const float row = CurrentRowLayout->rowHeight;
    // A total of 1 picks the singular texts; other totals, 0 included, take the plural ones.
    const bool one = window->total == 1;
    const Colour *text = &InterfaceColours.textUnselected;
    float y = SkinWindowTextTop;
    SkinWindowTextLine(y, Tx(one ? Text_3g_one_notf : Text_3g_sev_notf), text);
    y += 2.0f * row;
    SkinWindowTextLine(y, Tx(one ? Text_3g_one_down : Text_3g_sev_down), text);
    y += 2.0f * row;
    // Static, so the array handed to the cycle row stays valid after this function returns; the
    // two texts are looked up again on each call.
    static const char *noYes[2];
    noYes[0] = Tx(Text_3a_smlnobrk);
    noYes[1] = Tx(Text_3a_smlysbrk);
    AddCycleRow(window, Tx(Text_3a_windocon), y, &WindowedLink, 2, noYes, nullptr, "con_wind");
    AddItem(nullptr, -0.65f, 0.85f, 0.65f, 0.95f, 0, Tx(Text_3a_shf4togg), 0, 0, ItemButton, &InterfaceColours.bigText,
            nullptr);
    SkinWindowButton(window, -1.0f, 0.85f, -0.7f, 1.0f, SkinWindowNo, Tx(Text_3a_small_no), &InterfaceColours.buttonRed);
    SkinWindowButton(window, -1.0f, 0.675f, -0.7f, 0.825f, SkinWindowNever, Tx(Text_3h_smallnev),
                     &InterfaceColours.buttonAlt);
    SkinWindowButton(window, 0.7f, 0.85f, 1.0f, 1.0f, SkinWindowYes, Tx(Text_3a_smallyes),
                     &InterfaceColours.buttonGreen);
    SkinWindowButton(window, 0.7f, 0.675f, 1.0f, 0.825f, SkinWindowAlways, Tx(Text_3h_smallalw),
                     &InterfaceColours.buttonAlt);
}

// State 1, one frame: every missing skin goes into the queue. The queue
// refuses a kind whose download option is off, so both options count as on
// while the window queues; the size asked for follows what the user chose.
void SkinWindowQueue(SkinDownloadWindow *window)
{
    // The slot is taken before the options are touched, so this early return has nothing to
    // restore. The state stays at queueing, but closing makes the next Run close the page before
    // it reaches the switch.
    if (!SkinWindowLinks.acquireNetwork(WinsockUserSkinWindow)) {
        window->closing = 1;
        return;
    }
    const int carSkins = AutoGetSkins;
    const int helmetSkins = HelmetSkins;
    if (AutoGetSkins == 0) {
        AutoGetSkins = 1;
    }
    if (HelmetSkins == 0) {
        HelmetSkins = 1;
    }
    // The limit keeps the loop inside the entry table even when the count is larger.
    int count = SessionSkins.count;
    if (count > SessionSkinLimit) {
        count = SessionSkinLimit;
    }
    for (int i = 0; i < count; ++i) {
        // The names come from a replay file: one that could name anything
        // but a skin is never fetched.
        char code[4];
        char skin[MaxSkinNameLength + 1];
        if (!SplitSessionSkinName(SessionSkins.entries[i].name, code, skin)) {
            continue;
        }
        // The saved values are used here, not the raised globals. A car option of 0 counts as 1
        // for the queue but still passes 0 as the fourth argument; only a saved 2 passes 1.
        const int chosen = EqualsNoCase(code, "HEL") ? helmetSkins : carSkins;
        QueueSkinDownload(code, skin, 0, chosen == 2 ? 1 : 0, 0);
    }
    // Every path through the loop arrives here, so the user's own settings are back before the
    // window goes on.
    AutoGetSkins = carSkins;
    HelmetSkins = helmetSkins;
    window->state = SkinWindowDownloading;
}

// The downloader's pending message, taken with the last not-found pair
// under its lock and printed after the lock is let go.
void SkinWindowShowResult()
{
    char text[sizeof(DownloaderMessageState::pending)];
    {
        const std::lock_guard<std::mutex> lock(DownloaderMessageLock);
        DownloaderMessageState &state = DownloaderMessages;
        // With no message waiting the not-found pair is left as it is. Clearing the pending text
        // below makes each message print once.
        if (state.pending[0] == 0) {
            return;
        }
        CopyString(text, state.pending, static_cast<int>(sizeof(text)));
        state.pending[0] = 0;
        std::memset(state.notFoundCode, 0, sizeof(state.notFoundCode));
        std::memset(state.notFoundSkin, 0, sizeof(state.notFoundSkin));
    }
    PrintMessage(text, &MessageColours[ColourSalmon]);
}

// State 2, each frame: the skins one after the other until the queue has
// run dry; a server that cannot be reached stops the whole series.
void SkinWindowDownload(SkinDownloadWindow *window)
{
    SkinWindowLinks.sleepMs(SkinWindowFrameSleepMs);
    ShowDownloaderMessage();
    if (IsDownloaderBusy()) {
        // The skin loading now is still counted in the queue.
        const int done = static_cast<int>(window->total) - QueuedSkinTotal() + 1;
        // With 5 skins missing and all 5 still counted in the queue this shows 5 - 5 + 1 = 1; with
        // one left it shows 5 - 1 + 1 = 5.
        FormatDownloadProgress(window->progress, static_cast<int>(sizeof(window->progress)), done,
                               static_cast<int>(window->total));
        if (NoDrawFlag == 0) {
            SkinWindowTextLine(SkinWindowTextTop, window->progress, &InterfaceColours.textUnselected);
        }
    } else if (QueuedSkinTotal() == 0 || Downloader.connectFailed.load(std::memory_order_acquire) != 0) {
        window->closing = 1;
    } else {
        SkinWindowLinks.startNextDownload();
    }
    // Comes after the branches, so a message left by the last transfer is still printed in the
    // pass that sets closing.
    SkinWindowShowResult();
}

}  // namespace

SkinWindowServices SkinWindowLinks = {PlatformSleepMs, WinsockAcquire, StartNextSkinDownload};

void ResetSkinWindowServices()
{
    SkinWindowLinks = {PlatformSleepMs, WinsockAcquire, StartNextSkinDownload};
}

MenuPage *SkinDownloadWindow::Run(MenuPage *page)
{
    SkinDownloadWindow *window = AsSkinWindow(page);
    // Must come first: a closed page is only cleaned up. The null return tells the caller that the
    // page is gone, and nothing may use window after the delete.
    if (!page->Active) {
        WinsockRelease(WinsockUserSkinWindow);
        // Full screen is asked for only if this window left it and the program is still windowed,
        // so a switch back made in the meantime is not requested twice.
        if (window->windowRestore != 0 && StartWindowed != 0) {
            FullScreenModeRequest = FullScreenModeIndex;
        }
        delete window;
        return nullptr;
    }
    RunChildPage(page);
    if (page->Child != nullptr) {
        return page;
    }
    // Leaving the program takes the same way out as an answer of "no", whatever the state.
    if (ExitState != 0) {
        window->closing = 1;
    }
    if (window->closing != 0) {
        ClosePage(page);
        return page;
    }
    if (NoDrawFlag == 0) {
        BeginRows(Tx(Text_3g_re_sk_dl), SkinWindowRowLayout, 0);
    }
    switch (window->state) {
    case SkinWindowAsking:
        if (NoDrawFlag == 0) {
            SkinWindowAsk(window);
        }
        break;
    case SkinWindowQueueing:
        SkinWindowQueue(window);
        break;
    default:
        SkinWindowDownload(window);
        break;
    }
    return page;
}

void SkinDownloadWindow::OnKey(MenuPage *page, int key)
{
    // Once the question is answered, keys no longer do anything here, so Escape cannot stop a
    // running download. "Never" and "always" have no key.
    if (AsSkinWindow(page)->state != SkinWindowAsking) {
        return;
    }
    switch (key) {
    case SkinWindowKeyEscape:
    case 'N':
    case 'Q':
    case 'X':
        OnChoice(page, 0, SkinWindowNo);
        break;
    case 'Y':
        OnChoice(page, 0, SkinWindowYes);
        break;
    default:
        break;
    }
}

void SkinDownloadWindow::OnChoice(MenuPage *page, intptr_t, intptr_t choice)
{
    SkinDownloadWindow *window = AsSkinWindow(page);
    // An answer counts once: a second click or key of the same frame finds
    // the window closing or queueing.
    if (window->state != SkinWindowAsking || window->closing != 0 || !page->Active) {
        return;
    }
    switch (choice) {
    case SkinWindowNo:
        window->closing = 1;
        break;
    case SkinWindowNever:
        ReplaySkins = 0;
        window->closing = 1;
        break;
    case SkinWindowAlways:
        ReplaySkins = 2;
        [[fallthrough]];
    case SkinWindowYes:
        // When the program already runs in a window nothing is requested and windowRestore stays
        // 0, so closing does not force full screen on the user.
        if (WindowedLink == 1 && StartWindowed == 0) {
            WindowModeRequest = 1;
            window->windowRestore = 1;
        }
        window->state = SkinWindowQueueing;
        break;
    default:
        break;
    }
}

MenuPage *OpenSkinDownloadWindow(MenuPage *parent)
{
    SkinDownloadWindow *window = CreateScreen<SkinDownloadWindow>(parent, SkinDownloadWindow::Run,
                                                                  SkinDownloadWindow::OnKey, DefaultPageInput, "multi");
    // Counted once here and kept, because the progress text measures the shrinking queue against
    // it.
    window->total = static_cast<uint32_t>(MissingSessionSkins());
    // A failure left from an earlier download would otherwise end this series at the first pass
    // without a running transfer.
    Downloader.connectFailed.store(0, std::memory_order_release);
    // Going through OnChoice applies the window option as a click would. It has to follow
    // CreateScreen, since OnChoice ignores a page that is not active.
    if (ReplaySkins == 2) {
        SkinDownloadWindow::OnChoice(window, 0, SkinWindowYes);
    }
    return window;
}
