/*
 * Drives the text input, message and choice dialogs with the keys and clicks a person would use,
 * then checks which answer reached the callback and what state is left once the dialog has closed.
 * An open call hangs the dialog on the fixture's page as its child and makes it the current
 * screen, so keys sent through CurrentScreen land in the dialog. The callbacks given to the open
 * calls record the answer in file-level variables, which the tests compare afterwards. Those
 * variables, the current screen, the layer mode and the entry flag are globals shared by the
 * tests, so the fixture sets up most of them before a test.
 */
#include "ui/dialogs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/main_window.h"
#include "core/shell_globals.h"
#include "core/translation_table.h"
#include "tests/ui/item_clicks.h"
#include "ui/interface_draw.h"
#include "ui/interface_items.h"
#include "ui/message_lines.h"
#include "ui/text_entry.h"

namespace fs = std::filesystem;

namespace {

// The last answer from a text input dialog. The value starts at -1 because several tests open with
// 0, which would otherwise look the same as no answer.
std::string Answered;
intptr_t AnsweredValue = -1;
int Answers = 0;

// Copies the text into a std::string, so a test can still compare it after the dialog has closed
// or been opened again. The count tells one answer from two, which the text alone could not.
void RecordText(MenuPage *, const char *text, intptr_t value)
{
    Answered = text;
    AnsweredValue = value;
    ++Answers;
}

// SetUp clears only the count of these three, so BoxA and BoxB hold the last answer until a test
// overwrites them.
uint32_t BoxA = 0;
uint32_t BoxB = 0;
int BoxAnswers = 0;
void RecordBox(MenuPage *, uint32_t a, uint32_t b)
{
    BoxA = a;
    BoxB = b;
    ++BoxAnswers;
}

// -1 stands for no choice, as 0 is the index of the first one. SetUp does not clear ChosenValue,
// so the test that checks it does so itself.
int ChosenIndex = -1;
intptr_t ChosenValue = 0;
void RecordChoice(MenuPage *, intptr_t value, int index)
{
    ChosenIndex = index;
    ChosenValue = value;
}

// The run routine of the fixture's page: it returns the page itself, where the run of a closed
// dialog returns nullptr in a test below.
MenuPage *RunSelf(MenuPage *page)
{
    return page;
}

// Holds the page that owns the dialogs and a scratch folder for the tests that list, rename or
// delete files.
class DialogsTest : public ::testing::Test {
protected:
    MenuPage page;
    fs::path folder;
    int savedGraphics = 0;

    void SetUp() override
    {
        savedGraphics = GraphicsEnabled;
        GraphicsEnabled = 1;
        InitMenuPage(&page, nullptr, RunSelf, nullptr, nullptr, nullptr, 1);
        SetCurrentScreen(&page);
        // The mode an opening has to bring back: it goes to 2 while a dialog is open, and
        // ExpectClosed looks for 1 again.
        InterfaceLayerMode = 1;
        TextEntryActive = 0;
        Answered.clear();
        AnsweredValue = -1;
        Answers = 0;
        BoxAnswers = 0;
        ChosenIndex = -1;
        // The process id keeps test processes that run at the same time out of each other's
        // folder. Removing the folder first drops files left by an earlier process with the same
        // id, which would change the listed counts.
        folder = fs::temp_directory_path() / ("kzv_dialogs_" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
    }

    void TearDown() override
    {
        GraphicsEnabled = savedGraphics;
        // The page is a member and dies with the fixture, so the global must stop pointing at it
        // here.
        SetCurrentScreen(nullptr);
        InterfaceLayerMode = 0;
        TextEntryActive = 0;
        fs::remove_all(folder);
        ClearMessageLines();
    }

    std::string Pattern() const { return (folder / "*.set").string(); }
    // Takes the name without its extension, as the dialog lists and answers it. The temporary
    // stream closes at the end of the statement, so the file is on disk before a dialog looks for
    // it.
    void MakeFile(const std::string &name) const { std::ofstream(folder / (name + ".set")) << "x"; }

    // Sends the text one key at a time, reading CurrentScreen afresh for each one. The cast keeps
    // characters above 127 from arriving as negative keys.
    static void Type(const char *text)
    {
        for (const char *p = text; *p != 0; ++p) {
            CurrentScreen->Key(CurrentScreen, static_cast<unsigned char>(*p));
        }
    }
    // What a finished dialog must leave behind, however it was answered: no child on the page, the
    // page as current screen again, and the layer mode and entry flag as SetUp made them.
    void ExpectClosed()
    {
        EXPECT_EQ(page.Child, nullptr);
        EXPECT_EQ(CurrentScreen, &page);
        EXPECT_EQ(InterfaceLayerMode, 1u);
        EXPECT_EQ(TextEntryActive, 0);
    }
};

TEST_F(DialogsTest, SaveAsksBeforeOverwriting)
{
    MakeFile("mine");
    const std::string pattern = Pattern();
    // The 4 is the caller's own value, which has to come back with the answer.
    OpenTextInputDialog(&page, RecordText, "Save as", 32, 4, nullptr, 0, TextInputSave, pattern.c_str());
    ASSERT_EQ(page.Child, TextInputDialog());
    EXPECT_EQ(InterfaceLayerMode, 2u);
    EXPECT_EQ(TextEntryActive, 1);
    Type("mine");
    // Key 13 is Enter. Since mine.set exists, it asks a question instead of answering.
    CurrentScreen->Key(CurrentScreen, 13);
    EXPECT_EQ(TextInputState(), InputConfirmOverwrite);
    CurrentScreen->Key(CurrentScreen, 'n');
    EXPECT_EQ(TextInputState(), InputEditing);
    EXPECT_EQ(Answers, 0);
    // The text survives the "n", so Enter asks again with nothing retyped and "y" then answers
    // "mine".
    CurrentScreen->Key(CurrentScreen, 13);
    CurrentScreen->Key(CurrentScreen, 'y');
    EXPECT_EQ(Answers, 1);
    EXPECT_EQ(Answered, "mine");
    EXPECT_EQ(AnsweredValue, 4);
    ExpectClosed();

    // No name: "Can't save with no name", and OK returns to the entry.
    OpenTextInputDialog(&page, RecordText, "Save as", 32, 0, nullptr, 0, TextInputSave, pattern.c_str());
    CurrentScreen->Key(CurrentScreen, 13);
    EXPECT_EQ(TextInputState(), InputNoName);
    CurrentScreen->Key(CurrentScreen, ' ');
    EXPECT_EQ(TextInputState(), InputEditing);
    CurrentScreen->Key(CurrentScreen, 27);
    // Still the 1 from the first half of the test: Esc (27) added no answer.
    EXPECT_EQ(Answers, 1);
    ExpectClosed();
}

TEST_F(DialogsTest, LoadWithoutFilesAndClickingListedFiles)
{
    const std::string pattern = Pattern();
    OpenTextInputDialog(&page, RecordText, "Load", 32, 0, nullptr, 0, TextInputLoad, pattern.c_str());
    // With no match for the pattern the dialog opens straight on its notice, and dismissing that
    // closes the dialog, as there is nothing to go back to.
    EXPECT_EQ(TextInputState(), InputNoFiles);
    CurrentScreen->Key(CurrentScreen, 13);
    EXPECT_EQ(Answers, 0);
    ExpectClosed();

    MakeFile("alpha");
    MakeFile("beta");
    OpenTextInputDialog(&page, RecordText, "Load", 32, 0, nullptr, 0, TextInputLoad, pattern.c_str());
    ASSERT_EQ(TextInputFileCount(), 2);
    // Finds the index instead of assuming an order, because the two files are made at nearly the
    // same moment.
    int beta = std::string(TextInputListedName(0)) == "beta" ? 0 : 1;
    // The first click on a listed file only puts its name in the entry; the same click again
    // answers with it.
    FileClicked(TextInputDialog(), 0, beta);
    EXPECT_STREQ(EntryText, "beta");
    EXPECT_EQ(Answers, 0);
    FileClicked(TextInputDialog(), 0, beta);
    EXPECT_EQ(Answers, 1);
    EXPECT_EQ(Answered, "beta");
    ExpectClosed();

    // A typed name that is not there.
    OpenTextInputDialog(&page, RecordText, "Load", 32, 0, nullptr, 0, TextInputLoad, pattern.c_str());
    Type("gamma");
    CurrentScreen->Key(CurrentScreen, 13);
    EXPECT_EQ(TextInputState(), InputNotFound);
    // Unlike the notice about no files, this one leads back to the entry, so Esc is needed to
    // close the dialog.
    CurrentScreen->Key(CurrentScreen, 13);
    EXPECT_EQ(TextInputState(), InputEditing);
    CurrentScreen->Key(CurrentScreen, 27);
    ExpectClosed();
}

// A click on OK answers with the value the dialog was opened with, whole:
// callers pass a pointer there (the session's save dialogs pass their
// answer routine), and a value cut to 32 bits called a stray address.
TEST_F(DialogsTest, OkAnswersWithThePointerWideValueItWasOpenedWith)
{
    const std::string pattern = Pattern();
    // Needs 47 bits: cut to 32 bits it would come back as 0x56789abc, so the comparison at the end
    // fails on any narrowing along the way.
    const intptr_t wide = static_cast<intptr_t>(0x7f3456789abcLL);
    OpenTextInputDialog(&page, RecordText, "Save as", 32, wide, nullptr, 0, TextInputSave, pattern.c_str());
    Type("lap");
    // Starts a new item list and runs the dialog once, so that InterfaceItems holds its buttons
    // for the search below.
    BeginInterfaceFrame();
    TextInputDialog()->Run(TextInputDialog());
    const InterfaceItem *ok = nullptr;
    for (int i = 0; i < InterfaceItemCount; ++i) {
        const InterfaceItem &item = InterfaceItems[i];
        // Takes the non-zero parameter of a plain button with a callback as the mark of OK.
        if (item.Kind == ItemPlainButton && item.Callback != nullptr && item.Param.i != 0) {
            ok = &item;
        }
    }
    ASSERT_NE(ok, nullptr);
    // As the release of a click calls a plain button.
    ok->Callback(ok->Owner, ok->Arg.i, ok->Param.i);
    EXPECT_EQ(Answers, 1);
    EXPECT_EQ(Answered, "lap");
    EXPECT_EQ(AnsweredValue, wide);
    ExpectClosed();
}

std::vector<std::string> Renamed;
// Runs while the dialog is still the current screen, so its Parent is the page that opened it.
// Writing "owner" or "other" into the string lets one comparison check both the page and the
// names.
void RecordRename(MenuPage *owner, const char *from, const char *to)
{
    Renamed.push_back(std::string(owner == CurrentScreen->Parent ? "owner " : "other ") + from + " -> " + to);
}

TEST_F(DialogsTest, RenameAndDeleteListedFiles)
{
    MakeFile("one");
    MakeFile("two");
    Renamed.clear();
    const std::string pattern = Pattern();
    // Only the dialog's own owner sets who is told of its renames.
    MenuPage other;
    OpenTextInputDialog(&page, RecordText, "Load", 32, 0, nullptr, 0, TextInputLoad, pattern.c_str());
    SetTextInputRenamed(&other, RecordRename);
    CurrentScreen->Key(CurrentScreen, 27);
    OpenTextInputDialog(&page, RecordText, "Load", 32, 0, nullptr, 0, TextInputLoad, pattern.c_str());
    SetTextInputRenamed(&page, RecordRename);
    Type("one");
    // The rename button works on the name in the entry, so "one" has to be typed first.
    ASSERT_TRUE(item_clicks::ClickButton(Tx(Text_3g_rename_b)));
    EXPECT_EQ(TextInputState(), InputRenaming);
    // The entry still holds the old name when renaming begins, so three backspaces (key 8) remove
    // "one" before the new name is typed.
    for (int i = 0; i < 3; ++i) {
        CurrentScreen->Key(CurrentScreen, 8);
    }
    Type("two");
    CurrentScreen->Key(CurrentScreen, 13);
    // two.set exists, so the rename is refused. Enter goes back to renaming with "two" still in
    // the entry, hence the second round of three backspaces.
    EXPECT_EQ(TextInputState(), InputNameExists);
    CurrentScreen->Key(CurrentScreen, 13);
    EXPECT_EQ(TextInputState(), InputRenaming);
    for (int i = 0; i < 3; ++i) {
        CurrentScreen->Key(CurrentScreen, 8);
    }
    Type("three");
    CurrentScreen->Key(CurrentScreen, 13);
    EXPECT_EQ(TextInputState(), InputEditing);
    EXPECT_TRUE(fs::exists(folder / "three.set"));
    EXPECT_FALSE(fs::exists(folder / "one.set"));
    // The owner told once, of the rename made (not of the refused one).
    EXPECT_EQ(Renamed, std::vector<std::string>{"owner one -> three"});

    // After the rename the entry holds "three", so delete asks about that file. Only two.set is
    // left afterwards, which gives the count of 1.
    ASSERT_TRUE(item_clicks::ClickButton(Tx(Text_3a_del_butt)));
    EXPECT_EQ(TextInputState(), InputConfirmDelete);
    CurrentScreen->Key(CurrentScreen, 'y');
    EXPECT_EQ(TextInputState(), InputEditing);
    EXPECT_FALSE(fs::exists(folder / "three.set"));
    EXPECT_EQ(TextInputFileCount(), 1);
    EXPECT_EQ(Answers, 0);
    CurrentScreen->Key(CurrentScreen, 27);
    ExpectClosed();

    // A new opening tells nobody until its owner asks again.
    OpenTextInputDialog(&page, RecordText, "Load", 32, 0, nullptr, 0, TextInputLoad, pattern.c_str());
    Type("two");
    ASSERT_TRUE(item_clicks::ClickButton(Tx(Text_3g_rename_b)));
    // Added to the end of the old name kept in the entry: "two" becomes "twox".
    Type("x");
    CurrentScreen->Key(CurrentScreen, 13);
    EXPECT_TRUE(fs::exists(folder / "twox.set"));
    // Still the single record of the first rename, as this opening registered no callback.
    EXPECT_EQ(Renamed.size(), 1u);
    CurrentScreen->Key(CurrentScreen, 27);
    ExpectClosed();
}

TEST_F(DialogsTest, MessageBoxAndChoiceBoxKeys)
{
    struct Case {
        int key;
        int yes;
    };
    // Enter and "Y" answer, while "N" and Esc close without calling back, so the expected number
    // of answers equals the yes column.
    for (const Case c : {Case{13, 1}, Case{'Y', 1}, Case{'N', 0}, Case{27, 0}}) {
        BoxAnswers = 0;
        OpenMessageBox(&page, RecordBox, "Exit?", nullptr, 7, 0, MessageBoxYesNo);
        ASSERT_EQ(page.Child, MessageBoxDialog());
        EXPECT_EQ(InterfaceLayerMode, 2u);
        CurrentScreen->Key(CurrentScreen, c.key);
        EXPECT_EQ(BoxAnswers, c.yes) << c.key;
        ExpectClosed();
    }
    // Left by the "Y" case, since the "N" and Esc cases after it never reach the recorder.
    EXPECT_EQ(BoxA, 7u);

    static const char *const Choices[] = {"a", "b", "c"};
    OpenChoiceBox(&page, RecordChoice, "Pick", Choices, 3, 0, 1);
    ASSERT_EQ(page.Child, ChoiceBoxDialog());
    // The 0 takes the place of the click code and the 2 is the index, the order in which an item's
    // callback gets them.
    ChoiceBoxChoose(ChoiceBoxDialog(), 0, 2);
    EXPECT_EQ(ChosenIndex, 2);
    ExpectClosed();
    OpenChoiceBox(&page, RecordChoice, "Pick", Choices, 3, 0, 1);
    CurrentScreen->Key(CurrentScreen, 'x');
    // Still the 2 of the first box: the key closed the second one without choosing.
    EXPECT_EQ(ChosenIndex, 2);
    ExpectClosed();
}

TEST_F(DialogsTest, NoDialogOverAChildAndNoneWithoutGraphics)
{
    MenuPage child;
    // A page that already has a child gets no dialog. The child must stay in place, and the
    // refused text dialog must not switch text entry on either.
    page.Child = &child;
    OpenMessageBox(&page, RecordBox, "x", nullptr, 0, 0, 0);
    OpenTextInputDialog(&page, RecordText, "t", 16, 0, nullptr, 0, 0, nullptr);
    EXPECT_EQ(page.Child, &child);
    EXPECT_EQ(TextEntryActive, 0);
    // Frees the page again, so that the missing graphics are the only reason left for the next
    // calls to open nothing.
    page.Child = nullptr;

    GraphicsEnabled = 0;
    // Empties the lines first, so the count of 1 below can only be the box's own text, which goes
    // to the message lines when there are no graphics.
    ClearMessageLines();
    OpenMessageBox(&page, RecordBox, "no graphics", nullptr, 0, 0, 0);
    EXPECT_EQ(page.Child, nullptr);
    ASSERT_EQ(MessageLineCount, 1);
    EXPECT_STREQ(MessageLines[0].Text, "no graphics");
    OpenTextInputDialog(&page, RecordText, "t", 16, 0, nullptr, 0, 0, nullptr);
    EXPECT_EQ(page.Child, nullptr);
}

TEST_F(DialogsTest, ClosingRestoresTheLayerOnceEvenWhenThePageCloses)
{
    OpenTextInputDialog(&page, RecordText, "t", 16, 0, nullptr, 0, 0, nullptr);
    ASSERT_EQ(page.Child, TextInputDialog());
    // The dialog is closed from outside (its page went away): its next run
    // restores the layer mode and the entry flag, and a second close does
    // nothing more.
    ClosePage(TextInputDialog());
    // Puts back the mode of an open dialog by hand, so the 1 checked below has to come from the
    // run.
    InterfaceLayerMode = 2;
    EXPECT_EQ(TextInputDialog()->Run(TextInputDialog()), nullptr);
    EXPECT_EQ(InterfaceLayerMode, 1u);
    EXPECT_EQ(TextEntryActive, 0);
    // A mode that neither opening nor closing sets: if the late answer restored the layer a second
    // time, it would show here as 1.
    InterfaceLayerMode = 5;
    TextInputAnswerPressed(TextInputDialog(), 0, 0);
    EXPECT_EQ(InterfaceLayerMode, 5u);
    InterfaceLayerMode = 1;
}

// Set only by the prompt test, so SetUp leaves it alone.
std::string PromptText;
void RecordPrompt(MenuPage *, const char *text)
{
    PromptText = text;
}

// The prompt uses the same dialog as the text input, with a callback that takes the text and no
// value.
TEST_F(DialogsTest, PromptDialogAnswersWithTheText)
{
    OpenPromptDialog(&page, "Enter new value", 16, RecordPrompt);
    ASSERT_EQ(page.Child, TextInputDialog());
    EXPECT_STREQ(TextInputTitle(), "Enter new value");
    Type("1.5");
    CurrentScreen->Key(CurrentScreen, 13);
    EXPECT_EQ(PromptText, "1.5");
    ExpectClosed();
}

TEST_F(DialogsTest, TitlesOf128CharactersAreEmpty)
{
    // A title of 127 characters is kept whole, while one of 128 comes out empty instead of being
    // cut to its first 127.
    const std::string longest(127, 'a');
    const std::string tooLong(128, 'a');
    OpenTextInputDialog(&page, RecordText, longest.c_str(), 16, 0, nullptr, 0, 0, nullptr);
    EXPECT_EQ(std::string(TextInputTitle()), longest);
    CurrentScreen->Key(CurrentScreen, 27);
    OpenTextInputDialog(&page, RecordText, tooLong.c_str(), 16, 0, nullptr, 0, 0, nullptr);
    EXPECT_STREQ(TextInputTitle(), "");
    CurrentScreen->Key(CurrentScreen, 27);
    ExpectClosed();
}

TEST_F(DialogsTest, PageDownStopsAtTheLastFullPage)
{
    for (int i = 0; i < 40; ++i) {
        char name[16];
        // Two digits give 40 different names, f00 to f39.
        std::snprintf(name, sizeof(name), "f%02d", i);
        MakeFile(name);
    }
    const std::string pattern = Pattern();
    OpenTextInputDialog(&page, RecordText, "Load", 32, 0, nullptr, 0, TextInputLoad, pattern.c_str());
    ASSERT_EQ(TextInputFileCount(), 40);
    for (int i = 0; i < 3; ++i) {
        CurrentScreen->Key(CurrentScreen, KeyCodePageDown);
    }
    // 40 files less a full page of 16 is 24, so files 24 to 39 stay in view and further presses
    // change nothing.
    EXPECT_EQ(TextInputFirstShown(), 24);
    CurrentScreen->Key(CurrentScreen, 27);
    ExpectClosed();
}

// The ways a person answers the text input dialog: a click on OK or cancel
// (through the item input, as the mouse does it), Enter or Esc.
using item_clicks::Answer;

// The ASSERT macros return from the function they stand in and so need one that returns void. A
// failure here ends this helper only, and the calling test goes on to its own checks.
void AnswerTextInput(Answer way)
{
    ASSERT_TRUE(item_clicks::AnswerDialog(way, Tx(Text_3a_capitlok), Tx(Text_3a_cancelbt)));
}

// Every mode answers OK and Enter with the typed text and the value the
// dialog was opened with, whole (a pointer-wide value), and closes on cancel
// and Esc without an answer.
TEST_F(DialogsTest, EveryModeAnswersOkAndEnterWithTheWholeValueAndCancelAndEscWithNone)
{
    const intptr_t wide = static_cast<intptr_t>(0x7f3456789abcLL);
    // Load accepts only a name that exists, so lap.set is made for it. Save would ask before
    // overwriting that file, so it gets the pattern *.new, which matches nothing, and OK answers
    // at once in both modes.
    MakeFile("lap");
    const std::string loadPattern = Pattern();
    const std::string savePattern = (folder / "*.new").string();
    struct Case {
        int mode;
        const char *pattern;
    };
    const Case cases[] = {
        {TextInputPlain, nullptr},    {TextInputFileName, nullptr},         {TextInputPassword, nullptr},
        {TextInputPassword2, nullptr}, {TextInputLoad, loadPattern.c_str()}, {TextInputFileName2, nullptr},
        {TextInputSave, savePattern.c_str()},
    };
    // Seven modes by four ways make 28 openings in one test. The trace names the pair that failed,
    // which the line number of a check could not.
    for (const Case &c : cases) {
        for (const Answer way : {Answer::ClickOk, Answer::Enter, Answer::ClickCancel, Answer::Esc}) {
            SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", way " << static_cast<int>(way));
            // SetUp runs once for the whole test, so the record is cleared before each opening;
            // otherwise an earlier "lap" could pass for the present one.
            Answers = 0;
            Answered.clear();
            AnsweredValue = -1;
            OpenTextInputDialog(&page, RecordText, "Name", 32, wide, nullptr, 0, c.mode, c.pattern);
            ASSERT_EQ(CurrentScreen, TextInputDialog());
            Type("lap");
            AnswerTextInput(way);
            if (way == Answer::ClickOk || way == Answer::Enter) {
                EXPECT_EQ(Answers, 1);
                EXPECT_EQ(Answered, "lap");
                EXPECT_EQ(AnsweredValue, wide);
            } else {
                EXPECT_EQ(Answers, 0);
            }
            ExpectClosed();
        }
    }
}

// The states with questions and notices answer clicks on their buttons as
// their keys: "yes" over an existing name saves with the whole value, "no"
// and the notices' OK return to the entry, and OK on "No files to load"
// closes without an answer.
TEST_F(DialogsTest, ClicksOnTheQuestionAndNoticeButtons)
{
    const intptr_t wide = static_cast<intptr_t>(0x7f3456789abcLL);
    const std::string pattern = Pattern();
    // The folder is still empty here, so the dialog opens on the notice.
    OpenTextInputDialog(&page, RecordText, "Load", 32, wide, nullptr, 0, TextInputLoad, pattern.c_str());
    EXPECT_EQ(TextInputState(), InputNoFiles);
    ASSERT_TRUE(item_clicks::ClickButton(Tx(Text_3a_capitlok)));
    EXPECT_EQ(Answers, 0);
    ExpectClosed();

    MakeFile("mine");
    OpenTextInputDialog(&page, RecordText, "Load", 32, wide, nullptr, 0, TextInputLoad, pattern.c_str());
    Type("gamma");
    ASSERT_TRUE(item_clicks::ClickButton(Tx(Text_3a_capitlok)));
    EXPECT_EQ(TextInputState(), InputNotFound);
    // The notice's button has the same label as the entry's OK, so the state checked before and
    // after the click shows which of the two was meant.
    ASSERT_TRUE(item_clicks::ClickButton(Tx(Text_3a_capitlok)));
    EXPECT_EQ(TextInputState(), InputEditing);
    ASSERT_TRUE(item_clicks::ClickButton(Tx(Text_3a_cancelbt)));
    ExpectClosed();

    OpenTextInputDialog(&page, RecordText, "Save as", 32, wide, nullptr, 0, TextInputSave, pattern.c_str());
    ASSERT_TRUE(item_clicks::ClickButton(Tx(Text_3a_capitlok)));
    EXPECT_EQ(TextInputState(), InputNoName);
    ASSERT_TRUE(item_clicks::ClickButton(Tx(Text_3a_capitlok)));
    EXPECT_EQ(TextInputState(), InputEditing);
    Type("mine");
    ASSERT_TRUE(item_clicks::ClickButton(Tx(Text_3a_capitlok)));
    EXPECT_EQ(TextInputState(), InputConfirmOverwrite);
    ASSERT_TRUE(item_clicks::ClickButton(Tx(Text_3a_small_no)));
    EXPECT_EQ(TextInputState(), InputEditing);
    // "no" kept the typed name, so OK brings the question back and "yes" can answer it.
    ASSERT_TRUE(item_clicks::ClickButton(Tx(Text_3a_capitlok)));
    ASSERT_TRUE(item_clicks::ClickButton(Tx(Text_3a_smallyes)));
    EXPECT_EQ(Answers, 1);
    EXPECT_EQ(Answered, "mine");
    EXPECT_EQ(AnsweredValue, wide);
    ExpectClosed();
}

// The sort buttons and the colour ticks are clicked as the mouse does it:
// the callback gets the click code first and the item's value second, so
// "name" sorts by name, "date" newest first, and a tick picks its colour.
TEST_F(DialogsTest, SortButtonsAndColourTicksActOnTheirOwnValue)
{
    MakeFile("a");
    MakeFile("b");
    MakeFile("c");
    const auto now = fs::file_time_type::clock::now();
    // Files made in quick succession could share a time, so the times are set hours apart. They
    // run against the names: a.set is the oldest and c.set the newest, so sorting by date puts "c"
    // first and sorting by name puts "a" first.
    fs::last_write_time(folder / "a.set", now - std::chrono::hours(3));
    fs::last_write_time(folder / "b.set", now - std::chrono::hours(2));
    fs::last_write_time(folder / "c.set", now - std::chrono::hours(1));
    const std::string pattern = Pattern();
    // A save dialog without a name lists by name first.
    OpenTextInputDialog(&page, RecordText, "Save as", 32, 0, nullptr, 0, TextInputSave, pattern.c_str());
    ASSERT_EQ(TextInputFileCount(), 3);
    EXPECT_STREQ(TextInputListedName(0), "a");
    ASSERT_TRUE(item_clicks::ClickButton(Tx(Text_3a_datesort)));
    EXPECT_STREQ(TextInputListedName(0), "c");
    ASSERT_TRUE(item_clicks::ClickButton(Tx(Text_3a_namesort)));
    EXPECT_STREQ(TextInputListedName(0), "a");

    // The colour ticks are looked for in frames run with Ctrl held. The flag is a global that the
    // fixture does not touch, so the test clears it itself.
    CtrlHeld = 1;
    // 0 comes after 3, so it has to be set by its own tick and cannot pass as a colour left from
    // the start.
    for (const int colour : {3, 0, 8}) {
        // Builds the items anew for each colour, as the click before may have changed what is
        // shown.
        item_clicks::RunCurrentScreen();
        const InterfaceItem *tick = nullptr;
        for (int i = 0; i < InterfaceItemCount; ++i) {
            if (InterfaceItems[i].Kind == ItemTick && InterfaceItems[i].Param.i == colour) {
                tick = &InterfaceItems[i];
            }
        }
        ASSERT_NE(tick, nullptr) << colour;
        item_clicks::Click(*tick);
        EXPECT_EQ(EntryColour, colour);
    }
    CtrlHeld = 0;
    CurrentScreen->Key(CurrentScreen, 27);
    ExpectClosed();
}

// Each message box answers a click on its buttons and its keys: yes and OK
// (and Enter) call back with both values whole, no and cancel (and Esc)
// close without an answer; a box without an answer closes on OK, Enter and
// Esc.
TEST_F(DialogsTest, MessageBoxesAnswerClicksAndKeys)
{
    struct Case {
        int mode;
        TextId no;
        TextId yes;
    };
    const Case cases[] = {{MessageBoxYesNo, Text_3a_small_no, Text_3a_smallyes},
                          {MessageBoxYesNoLatin, Text_3a_small_no, Text_3a_smallyes},
                          {MessageBoxCancelOk, Text_3a_cancelbt, Text_3a_capitlok}};
    for (const Case &c : cases) {
        for (const Answer way : {Answer::ClickOk, Answer::Enter, Answer::ClickCancel, Answer::Esc}) {
            SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", way " << static_cast<int>(way));
            BoxAnswers = 0;
            BoxA = BoxB = 0;
            // Both values have their top bit set and differ from each other, so a signed
            // conversion, a cut or a swap of the two would show in the answer.
            OpenMessageBox(&page, RecordBox, "Sure?", "second", 0xfedcba98u, 0x89abcdefu, c.mode);
            ASSERT_EQ(CurrentScreen, MessageBoxDialog());
            // The helper takes the accepting label first, the reverse of the order in Case.
            ASSERT_TRUE(item_clicks::AnswerDialog(way, Tx(c.yes), Tx(c.no)));
            const bool yes = way == Answer::ClickOk || way == Answer::Enter;
            EXPECT_EQ(BoxAnswers, yes ? 1 : 0);
            if (yes) {
                EXPECT_EQ(BoxA, 0xfedcba98u);
                EXPECT_EQ(BoxB, 0x89abcdefu);
            }
            ExpectClosed();
        }
    }
    // ClickCancel is left out, since this box is closed by its OK button, Enter or Esc and has no
    // answer to record.
    for (const Answer way : {Answer::ClickOk, Answer::Enter, Answer::Esc}) {
        ShowTextBoxF(&page, "Saved %s", "lap");
        ASSERT_EQ(CurrentScreen, MessageBoxDialog());
        EXPECT_STREQ(MessageBoxText(), "Saved lap");
        if (way == Answer::ClickOk) {
            ASSERT_TRUE(item_clicks::ClickButton(Tx(Text_3a_capitlok)));
        } else {
            CurrentScreen->Key(CurrentScreen, way == Answer::Enter ? 13 : 27);
        }
        ExpectClosed();
    }
}

// A click on a choice answers its index with the box's value whole; a click
// on cancel and any key close without an answer.
TEST_F(DialogsTest, ChoiceBoxAnswersClicksOnItsChoices)
{
    static const char *const Choices[] = {"first", "second", "third"};
    const intptr_t wide = static_cast<intptr_t>(0x7f3456789abcLL);
    for (int index = 0; index < 3; ++index) {
        // Cleared for each box, so the index or value of the box before cannot pass for this
        // one's.
        ChosenIndex = -1;
        ChosenValue = 0;
        OpenChoiceBox(&page, RecordChoice, "Pick", Choices, 3, wide, 0);
        ASSERT_TRUE(item_clicks::ClickButton(Choices[index]));
        EXPECT_EQ(ChosenIndex, index);
        EXPECT_EQ(ChosenValue, wide);
        ExpectClosed();
    }
    ChosenIndex = -1;
    OpenChoiceBox(&page, RecordChoice, "Pick", Choices, 3, wide, 0);
    ASSERT_TRUE(item_clicks::ClickButton(Tx(Text_3a_cancelbt)));
    ExpectClosed();
    OpenChoiceBox(&page, RecordChoice, "Pick", Choices, 3, wide, 0);
    CurrentScreen->Key(CurrentScreen, 13);
    ExpectClosed();
    // Checked once for both closings above: neither the cancel click nor Enter called the
    // recorder.
    EXPECT_EQ(ChosenIndex, -1);
}

}  // namespace
