// The radio channel editor without a window: the page opened over a parent,
// its items read as data and clicked through their callbacks, its dialogs
// answered as a person would, and the radio's live tables checked.
#include "screens/radio_editor.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "audio/music_player.h"
#include "core/config_file.h"
#include "core/main_window.h"
#include "core/shell_globals.h"
#include "tests/item_text.h"
#include "ui/dialogs.h"
#include "ui/interface_colours.h"
#include "ui/interface_items.h"
#include "ui/text_entry.h"
#include "ui/ui_services.h"

namespace {

namespace fs = std::filesystem;

// The fixture opens the real editor page over a bare parent, with a message box or text entry as
// the editor's own child. The tests fill the radio's global tables, run a pass to build the items,
// call an item's callback as a click would, and then compare the tables and the editor's
// selection. Items last for one frame, so the helpers run a pass before they look one up.
class RadioEditorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        home = fs::current_path();
        folder = fs::temp_directory_path() /
                 (std::string("kzv_radio_editor_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // The folder name is the same in each run, so remains of an interrupted run are deleted
        // before the folders are made.
        fs::remove_all(folder);
        fs::create_directories(folder / "music");
        fs::current_path(folder);
        std::snprintf(MusicDir, sizeof(MusicDir), "music");
        // The doubled percent sign survives this formatting, so the result is "music\%s.ogg",
        // which still has a place for a track's name.
        std::snprintf(MusicFilePattern, sizeof(MusicFilePattern), "%s\\%%s.ogg", MusicDir);
        GraphicsEnabled = 1;
        savedUi = UiLink;
        // The name buttons open their text entry through this link, so it has to be set before a
        // test presses one. TearDown restores the saved copy.
        UiLink.openTextInputDialog = OpenTextInputDialog;
        LoadInterfaceColours();
        ClearRadio();
    }
    void TearDown() override
    {
        // Dialogs lie on top of the editor and go first. Answer 1 is "no", which does not carry
        // out what the dialog asks, and the pass removes the dialog before the loop looks again.
        while (parent.Child != nullptr && parent.Child->Child != nullptr) {
            MessageBoxAnswerPressed(parent.Child->Child, 0, 1);
            Pass();
        }
        if (parent.Child != nullptr) {
            ClosePage(parent.Child);
            Pass();
        }
        ClearRadio();
        UiLink = savedUi;
        fs::current_path(home);
        fs::remove_all(folder);
    }
    // Brings the radio back to no channels, no tracks and nothing playing, which is index -1. The
    // history entries themselves can stay, since a count of 0 makes them meaningless.
    static void ClearRadio()
    {
        std::memset(RadioChannels, 0, sizeof(RadioChannels));
        std::memset(RadioTracks, 0, sizeof(RadioTracks));
        RadioChannelCount = 0;
        RadioTrackCount = 0;
        RadioCurrentTrack = -1;
        RadioHistoryCount = 0;
    }
    // Channels named C0..Cn-1 and tracks T0..Tn-1, the weight of track t in
    // channel c being (t + c) % 4.
    static void FillRadio(int channels, int tracks)
    {
        ClearRadio();
        RadioChannelCount = channels;
        RadioTrackCount = tracks;
        for (int c = 0; c < channels; ++c) {
            std::snprintf(RadioChannels[c].name, RadioChannelNameBytes, "C%d", c);
        }
        for (int t = 0; t < tracks; ++t) {
            std::snprintf(RadioTracks[t].name, RadioTrackNameBytes, "T%d", t);
            for (int c = 0; c < channels; ++c) {
                RadioTracks[t].weights[c] = static_cast<uint8_t>((t + c) % 4);
            }
        }
    }
    void Open()
    {
        parent = MenuPage{};
        parent.Active = 1;
        OpenChildPage(&parent, RadioEditorPage(&parent));
        ASSERT_NE(parent.Child, nullptr);
        Pass();
    }
    void Pass()
    {
        BeginInterfaceFrame();
        RunChildPage(&parent);
    }
    // The cast holds because Open puts a RadioEditorPage under the parent. Fetch the pointer anew
    // after a pass, since the editor may have closed in it.
    RadioEditorScreen *Editor() const
    {
        return static_cast<RadioEditorScreen *>(parent.Child);
    }
    // Null both when no dialog is open and when the editor itself has gone.
    MenuPage *Dialog() const
    {
        return parent.Child != nullptr ? parent.Child->Child : nullptr;
    }
    // What a click on the item does: its callback with its value.
    static void Click(const InterfaceItem *item)
    {
        ASSERT_NE(item, nullptr);
        ASSERT_NE(item->Callback, nullptr);
        item->Callback(item->Owner, 1, item->Param.i);
    }
    void ClickText(const char *text)
    {
        Pass();
        Click(item_text::Find(text));
    }
    // The item of this frame with the callback and value.
    static const InterfaceItem *ItemOf(ItemCallback callback, intptr_t value)
    {
        for (int i = 0; i < InterfaceItemCount; ++i) {
            if (InterfaceItems[i].Callback == callback && InterfaceItems[i].Param.i == value) {
                return &InterfaceItems[i];
            }
        }
        return nullptr;
    }
    void Button(RadioEditorAction action)
    {
        Pass();
        Click(ItemOf(RadioEditorButton, action));
    }
    // Answer 0 is the first button: "yes" for a question, and the one that dismisses a plain
    // notice.
    void AnswerYes()
    {
        ASSERT_NE(Dialog(), nullptr);
        MessageBoxAnswerPressed(Dialog(), 0, 0);
    }
    void AnswerText(const char *text)
    {
        ASSERT_NE(Dialog(), nullptr);
        // Restarts the entry with the wanted text while keeping the length limit and mode that the
        // dialog had set, as if the user had typed over the old name.
        BeginTextEntry(EntryMaxLength, text, 0, EntryMode);
        // Here 1 accepts the text, whereas in a message box 1 means "no".
        TextInputAnswerPressed(Dialog(), 0, 1);
    }

    fs::path home, folder;
    MenuPage parent{};
    UiServices savedUi{};
};

TEST_F(RadioEditorTest, LayoutPlacesChannelsTracksAndTheSelectedCellArrows)
{
    FillRadio(3, 5);
    Open();
    const InterfaceItem *channel = item_text::Find("C2");
    ASSERT_NE(channel, nullptr);
    EXPECT_NEAR(channel->x0, -0.65f, 1e-5f);
    // Channel rows are 0.06 apart, so index 2 lies at -0.69 + 0.12 = -0.57.
    EXPECT_NEAR(channel->y0, -0.69f + 2 * 0.06f, 1e-5f);
    const InterfaceItem *track = item_text::Find("T4");
    ASSERT_NE(track, nullptr);
    // The name column: L = 0.9 - (3 + 1) x 0.08 - 0.5.
    EXPECT_NEAR(track->x0, 0.08f, 1e-5f);
    // The column is 0.5 wide and starts at 0.9 - 0.32 - 0.5 = 0.08, so it ends at 0.58. Another
    // channel would move it 0.08 to the left.
    EXPECT_NEAR(track->x1, 0.58f, 1e-5f);
    EXPECT_NEAR(track->y0, -0.89f + 4 * 0.06f, 1e-5f);
    // Channel buttons at the ninth row with three channels.
    const InterfaceItem *del = ItemOf(RadioEditorButton, RadioEditorDeleteChannel);
    ASSERT_NE(del, nullptr);
    EXPECT_NEAR(del->y0, -0.69f + 8 * 0.06f, 1e-5f);
    // Arrows only in channel 0's cells (the selection), one pair per track.
    int arrows = 0;
    for (int i = 0; i < InterfaceItemCount; ++i) {
        arrows += InterfaceItems[i].Callback == RadioEditorWeightUp ? 1 : 0;
    }
    EXPECT_EQ(arrows, 5);
    EXPECT_STREQ(static_cast<const char *>(ItemOf(RadioEditorWeightDown, 0)->Text.p), "\x8b");
}

TEST_F(RadioEditorTest, FullTablesRefuseNewAndTheSetupChannelCannotBeRenamedOrDeleted)
{
    // Both tables are filled to their limits, so one more entry would be written past the end of
    // the arrays. The refused buttons must leave the changed flag alone too.
    FillRadio(RadioChannelLimit, RadioTrackLimit);
    Open();
    Button(RadioEditorNewChannel);
    Button(RadioEditorNewTrack);
    EXPECT_EQ(RadioChannelCount, RadioChannelLimit);
    EXPECT_EQ(RadioTrackCount, RadioTrackLimit);
    EXPECT_EQ(Editor()->changed, 0u);

    const struct {
        RadioEditorAction action;
        const char *text;
    } refusals[] = {
        {RadioEditorNameChannel, "Can't rename the setup channel"},
        {RadioEditorDeleteChannel, "Can't delete the setup channel"},
    };
    // No channel has been clicked, so the selection is still channel 0, the setup channel that
    // these actions refuse. The answer merely dismisses the notice, and the table must be the same
    // afterwards.
    for (const auto &refusal : refusals) {
        Button(refusal.action);
        ASSERT_NE(Dialog(), nullptr);
        EXPECT_STREQ(MessageBoxText(), refusal.text);
        AnswerYes();
        EXPECT_EQ(RadioChannelCount, RadioChannelLimit);
        EXPECT_STREQ(RadioChannels[0].name, "C0");
    }
}

TEST_F(RadioEditorTest, NewAndRenamedChannelsAndDeletingMovesTheLastIntoPlace)
{
    FillRadio(5, 3);
    Open();
    // With channel 3 of five deleted, the last one, index 4, fills the hole. The order of the
    // channels is not kept.
    ClickText("C3");
    Button(RadioEditorDeleteChannel);
    ASSERT_NE(Dialog(), nullptr);
    EXPECT_STREQ(MessageBoxText(), "Delete channel?");
    AnswerYes();
    EXPECT_EQ(RadioChannelCount, 4);
    EXPECT_STREQ(RadioChannels[3].name, "C4");
    for (int t = 0; t < 3; ++t) {
        // The weights must move with the channel: column 3 now holds 0, 1, 2, as column 4 did,
        // where the deleted channel had 3, 0, 1.
        EXPECT_EQ(RadioTracks[t].weights[3], (t + 4) % 4) << t;
        EXPECT_EQ(RadioTracks[t].weights[4], 0) << t;   // the vacated column holds nothing
    }
    EXPECT_EQ(Editor()->selectedChannel, 0u);
    EXPECT_EQ(Editor()->changed, 1u);

    // A new channel takes the vacated place empty, selected.
    Button(RadioEditorNewChannel);
    EXPECT_EQ(RadioChannelCount, 5);
    // The default name counts from 1, so index 4 becomes "Channel 5".
    EXPECT_STREQ(RadioChannels[4].name, "Channel 5");
    EXPECT_EQ(Editor()->selectedChannel, 4u);
    for (int t = 0; t < 3; ++t) {
        EXPECT_EQ(RadioTracks[t].weights[4], 0) << t;
    }

    // Renaming: the entry starts with the name; the answer replaces it.
    Button(RadioEditorNameChannel);
    ASSERT_NE(Dialog(), nullptr);
    EXPECT_STREQ(TextInputTitle(), "New name of channel");
    EXPECT_STREQ(EntryText, "Channel 5");
    AnswerText("Evening");
    EXPECT_STREQ(RadioChannels[4].name, "Evening");
}

TEST_F(RadioEditorTest, NewTracksShowTheirPageAndPagingStaysInsideTheList)
{
    // A page shows 24 tracks, so these fill the first one exactly. The next new track has index 24
    // and opens the second page.
    FillRadio(2, 24);
    Open();
    Button(RadioEditorNewTrack);
    ASSERT_EQ(RadioTrackCount, 25);
    EXPECT_STREQ(RadioTracks[24].name, "Track 25");
    EXPECT_EQ(Editor()->selectedTrack, 24u);
    EXPECT_EQ(Editor()->firstShown, 24u);
    Pass();
    EXPECT_NE(item_text::Find("Track 25"), nullptr);
    EXPECT_EQ(item_text::Find("T0"), nullptr);

    // A key other than 0 is sent to the page and the action in that row is then ignored; with key
    // 0 the action's button is pressed. The rows depend on each other: starting at 24 the position
    // goes 24, 0, 0, 24, 0, 24.
    const struct {
        RadioEditorAction action;
        int key;
        uint32_t firstShown;
    } steps[] = {
        {RadioEditorPageForward, 0, 24},   // 48 would be beyond the 25 tracks
        {RadioEditorPageBack, 0, 0},
        {RadioEditorPageBack, 0, 0},       // stops at 0
        {RadioEditorPageForward, 0, 24},
        {RadioEditorClose, KeyCodePageUp, 0},
        {RadioEditorClose, KeyCodePageDown, 24},
    };
    for (const auto &step : steps) {
        if (step.key != 0) {
            parent.Child->Key(parent.Child, step.key);
        } else {
            Button(step.action);
        }
        EXPECT_EQ(Editor()->firstShown, step.firstShown);
    }
}

TEST_F(RadioEditorTest, WeightArrowsStopAtTheEndsAndMarkTheChange)
{
    FillRadio(2, 4);
    // Channel 1 gets one weight at the lower end, one at the upper end and one between, for tracks
    // 0, 1 and 2.
    RadioTracks[0].weights[1] = 0;
    RadioTracks[1].weights[1] = 3;
    RadioTracks[2].weights[1] = 1;
    Open();
    Pass();
    // The arrows are shown for the selected channel alone, so channel 1 has to be selected before
    // its weights can be clicked.
    Click(ItemOf(RadioEditorSelectChannel, 1));
    EXPECT_EQ(Editor()->selectedChannel, 1u);
    Pass();
    Click(ItemOf(RadioEditorWeightDown, 0));
    EXPECT_EQ(RadioTracks[0].weights[1], 0);
    // The click marks a change even though the weight was already at its end and stayed there.
    EXPECT_EQ(Editor()->changed, 1u);
    // Reset by hand so that the next check shows the up arrow setting the flag itself.
    Editor()->changed = 0;
    Pass();
    Click(ItemOf(RadioEditorWeightUp, 1));
    EXPECT_EQ(RadioTracks[1].weights[1], 3);
    EXPECT_EQ(Editor()->changed, 1u);
    Pass();
    // Away from the ends a click moves the weight by one: track 2 goes from 1 to 2, and track 1
    // from 3 to 2.
    Click(ItemOf(RadioEditorWeightUp, 2));
    Pass();
    Click(ItemOf(RadioEditorWeightDown, 1));
    EXPECT_EQ(RadioTracks[2].weights[1], 2);
    EXPECT_EQ(RadioTracks[1].weights[1], 2);
    EXPECT_EQ(RadioTracks[2].weights[0], 2);   // the other channel keeps its weight
}

TEST_F(RadioEditorTest, DeletingATrackMovesTheLastAndForgetsThePlayingIndex)
{
    // Track 1 of five is deleted in each round and the last, index 4, takes its place. A playing
    // index of 1 or 4 no longer names the same track and becomes -1, while 2 is untouched.
    const struct {
        int current;
        int expected;
    } cases[] = {
        {4, -1},   // the moved last track
        {1, -1},   // the deleted track
        {2, 2},
    };
    for (const auto &c : cases) {
        FillRadio(2, 5);
        RadioCurrentTrack = c.current;
        RadioHistoryCount = 3;
        RadioHistory[0] = 1;
        RadioHistory[1] = 4;
        RadioHistory[2] = 2;
        Open();
        ClickText("T1");
        // Unlike a channel, a track is deleted at once without a question, so there is no dialog
        // to answer.
        Button(RadioEditorDeleteTrack);
        EXPECT_EQ(RadioTrackCount, 4);
        EXPECT_STREQ(RadioTracks[1].name, "T4");
        // The moved track brings its weight of 1 along; the deleted one had (1 + 1) % 4 = 2 here.
        EXPECT_EQ(RadioTracks[1].weights[1], (4 + 1) % 4);
        EXPECT_EQ(RadioCurrentTrack, c.expected) << c.current;
        // The history 1, 4, 2 becomes 1, 2: the deleted track's entry is dropped, 4 is rewritten
        // to 1, and 2 stays.
        ASSERT_EQ(RadioHistoryCount, 2);
        EXPECT_EQ(RadioHistory[0], 1);   // the moved track's entry follows it
        EXPECT_EQ(RadioHistory[1], 2);
        EXPECT_EQ(Editor()->selectedTrack, 0u);
        // The editor is closed before the next round refills the tables and opens a new one.
        ClosePage(parent.Child);
        Pass();
    }

    // With no track left "del" and "name" do nothing.
    FillRadio(1, 1);
    Open();
    Button(RadioEditorDeleteTrack);
    EXPECT_EQ(RadioTrackCount, 0);
    Button(RadioEditorDeleteTrack);
    Button(RadioEditorNameTrack);
    EXPECT_EQ(RadioTrackCount, 0);
    EXPECT_EQ(Dialog(), nullptr);
}

TEST_F(RadioEditorTest, SaveUndoAndClosing)
{
    FillRadio(3, 5);
    Open();
    // Closing without a change closes at once.
    Button(RadioEditorClose);
    // The button only asks for the closing; the parent loses its child in the next pass.
    Pass();
    EXPECT_EQ(parent.Child, nullptr);

    Open();
    ClickText("T2");
    // An empty file is enough, as the list is checked for names without the extension. It is made
    // before the dialog that lists it opens.
    std::fclose(std::fopen("music/Night drive.ogg", "wb"));
    Button(RadioEditorNameTrack);
    ASSERT_NE(Dialog(), nullptr);
    EXPECT_STREQ(TextInputTitle(), "Select");
    EXPECT_STREQ(EntryText, "T2");
    // The choice lists the music folder's Ogg files.
    ASSERT_EQ(TextInputFileCount(), 1);
    EXPECT_STREQ(TextInputListedName(0), "Night drive");
    AnswerText("Night drive");
    EXPECT_STREQ(RadioTracks[2].name, "Night drive");
    Button(RadioEditorSave);
    ASSERT_NE(Dialog(), nullptr);
    EXPECT_STREQ(MessageBoxText(), "Saved radio.rad");
    AnswerYes();
    EXPECT_EQ(Editor()->changed, 0u);

    // The saved file reads back as the tables were.
    RadioChannel channels[RadioChannelLimit];
    RadioTrack tracks[RadioTrackLimit];
    std::memcpy(channels, RadioChannels, sizeof(channels));
    std::memcpy(tracks, RadioTracks, sizeof(tracks));
    // With the tables emptied, what is compared below can have come from the file alone. The
    // comparisons span whole arrays, so unused entries have to match as well.
    ClearRadio();
    ASSERT_EQ(ReadRadioFile(), 1);
    EXPECT_EQ(RadioChannelCount, 3);
    EXPECT_EQ(RadioTrackCount, 5);
    EXPECT_EQ(std::memcmp(channels, RadioChannels, sizeof(channels)), 0);
    EXPECT_EQ(std::memcmp(tracks, RadioTracks, sizeof(tracks)), 0);

    // Edits, then undo: the file's tables, no selection, and the radio's
    // indices past the count dropped.
    Button(RadioEditorNewTrack);
    Button(RadioEditorNewTrack);
    Pass();
    // Channel 2 is selected so that the return to 0 after the undo can be seen.
    Click(ItemOf(RadioEditorSelectChannel, 2));
    // The two new tracks make seven, so the indices 5 and 6 are valid until the undo brings the
    // count back to five. Then the playing index 6 becomes -1, history entry 5 is dropped and
    // entry 3 remains.
    RadioCurrentTrack = 6;
    RadioHistoryCount = 2;
    RadioHistory[0] = 5;
    RadioHistory[1] = 3;
    Button(RadioEditorUndo);
    EXPECT_EQ(RadioTrackCount, 5);
    EXPECT_EQ(std::memcmp(tracks, RadioTracks, sizeof(tracks)), 0);
    EXPECT_EQ(RadioCurrentTrack, -1);
    ASSERT_EQ(RadioHistoryCount, 1);
    EXPECT_EQ(RadioHistory[0], 3);
    EXPECT_EQ(Editor()->changed, 0u);
    EXPECT_EQ(Editor()->selectedChannel, 0u);
    EXPECT_EQ(Editor()->selectedTrack, 0u);

    // With a change the close asks first: "no" stays, "yes" closes; the keys
    // close the same way.
    Button(RadioEditorNewChannel);
    // Esc has to take the same path as the close button and stop at the question.
    parent.Child->Key(parent.Child, 27);
    ASSERT_NE(Dialog(), nullptr);
    EXPECT_STREQ(MessageBoxText(), "Exit without saving?");
    MessageBoxAnswerPressed(Dialog(), 0, 1);
    Pass();
    ASSERT_NE(parent.Child, nullptr);
    Button(RadioEditorClose);
    AnswerYes();
    Pass();
    EXPECT_EQ(parent.Child, nullptr);
    // The live tables keep the unsaved channel.
    EXPECT_EQ(RadioChannelCount, 4);
}

}  // namespace
