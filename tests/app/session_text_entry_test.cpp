#include "app/session_input_services.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/main_window.h"
#include "core/shell_globals.h"
#include "core/translation_table.h"
#include "race/game_session.h"
#include "race/session_input_links.h"
#include "race/session_links.h"
#include "race/session_pointer.h"
#include "tests/ui/item_clicks.h"
#include "ui/dialogs.h"
#include "ui/interface_draw.h"
#include "ui/interface_items.h"
#include "vehicle/car_object.h"

namespace {

// What the save routines behind the session's answers were handed.
std::string SavedSpr;
std::string SavedMpr;
int SprSaves = 0;
int MprSaves = 0;

int RecordSprSave(const char *name)
{
    SavedSpr = name;
    ++SprSaves;
    return 0;  // not saved: nothing is played back
}

int RecordMprSave(const char *name)
{
    SavedMpr = name;
    ++MprSaves;
    return 1;
}

int Recording()
{
    return 1;
}

const char *CurrentMprName()
{
    return "race_1";
}

MenuPage *RunSessionOwner(MenuPage *page)
{
    return page;
}

using item_clicks::Answer;
enum class Entry { SaveSpr, SaveMpr, NextLapFile };

// The session's text entries as the keys open them: "Name of SPR replay to
// SAVE", "Name of MPR replay to SAVE" (starting with the replay's name) and
// "Name of next lap data file", over the session's owner, with their own
// answer routines carried as the dialog's answer value.
class SessionTextEntryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedInput = SessionInput;
        savedLinks = SessionLinks;
        savedGraphics = GraphicsEnabled;
        RegisterSessionInputServices();
        SessionInput.saveSprAs = RecordSprSave;
        SessionInput.saveMprAs = RecordMprSave;
        SessionInput.mprRecording = Recording;
        SessionInput.mprName = CurrentMprName;
        GraphicsEnabled = 1;
        InitMenuPage(&owner, nullptr, RunSessionOwner, nullptr, nullptr, nullptr, 1);
        SetCurrentScreen(&owner);
        session = std::make_unique<GameSession>();
        session->owner = &owner;
        car = std::make_unique<CarObject>();
        session->viewedCar = car.get();
        GameSessionPtr = session.get();
    }

    void TearDown() override
    {
        GameSessionPtr = nullptr;
        SetCurrentScreen(nullptr);
        InterfaceLayerMode = 0;
        TextEntryActive = 0;
        GraphicsEnabled = savedGraphics;
        SessionInput = savedInput;
        SessionLinks = savedLinks;
    }

    void Open(Entry entry)
    {
        switch (entry) {
        case Entry::SaveSpr:
            SessionInput.openTextEntry(&owner, Tx(Text_3a_namesprs), 32, "", SaveSprAsEntered);
            break;
        case Entry::SaveMpr:
            SessionInput.openTextEntry(&owner, Tx(Text_3a_namemprs), 32, SessionInput.mprName(), SaveMprAsEntered);
            break;
        case Entry::NextLapFile:
            SessionLinks.openLapFileEntry();
            break;
        }
    }

    static void Type(const char *text)
    {
        for (const char *p = text; *p != 0; ++p) {
            CurrentScreen->Key(CurrentScreen, static_cast<unsigned char>(*p));
        }
    }

    MenuPage owner;
    std::unique_ptr<GameSession> session;
    std::unique_ptr<CarObject> car;
    SessionInputServices savedInput{};
    SessionLinkServices savedLinks{};
    int savedGraphics = 0;
};

// A click on OK and Enter reach the entry's own routine with the typed name
// (a click on OK called an address cut to 32 bits before); a click on
// cancel and Esc close the entry and reach nothing.
TEST_F(SessionTextEntryTest, EachEntryAnswersItsOwnRoutineOnOkAndEnterAndNothingOnCancelAndEsc)
{
    struct Case {
        Entry entry;
        TextId title;
    };
    const Case cases[] = {{Entry::SaveSpr, Text_3a_namesprs},
                          {Entry::SaveMpr, Text_3a_namemprs},
                          {Entry::NextLapFile, Text_3a_namenldf}};
    for (const Case &c : cases) {
        for (const Answer way : {Answer::ClickOk, Answer::Enter, Answer::ClickCancel, Answer::Esc}) {
            SCOPED_TRACE(testing::Message() << "entry " << static_cast<int>(c.entry) << ", way "
                                            << static_cast<int>(way));
            SavedSpr.clear();
            SavedMpr.clear();
            SprSaves = MprSaves = 0;
            car->rafState = 0;
            car->rafName[0] = 0;
            Open(c.entry);
            ASSERT_EQ(CurrentScreen, TextInputDialog());
            EXPECT_STREQ(TextInputTitle(), Tx(c.title));
            Type("lap");
            ASSERT_TRUE(item_clicks::AnswerDialog(way, Tx(Text_3a_capitlok), Tx(Text_3a_cancelbt)));
            EXPECT_EQ(CurrentScreen, &owner);
            EXPECT_EQ(owner.Child, nullptr);
            const bool answered = way == Answer::ClickOk || way == Answer::Enter;
            EXPECT_EQ(SprSaves, answered && c.entry == Entry::SaveSpr ? 1 : 0);
            EXPECT_EQ(MprSaves, answered && c.entry == Entry::SaveMpr ? 1 : 0);
            EXPECT_EQ(car->rafState, answered && c.entry == Entry::NextLapFile ? 1u : 0u);
            if (answered) {
                switch (c.entry) {
                case Entry::SaveSpr:
                    EXPECT_EQ(SavedSpr, "lap");
                    break;
                case Entry::SaveMpr:
                    EXPECT_EQ(SavedMpr, "race_1lap");
                    break;
                case Entry::NextLapFile:
                    EXPECT_STREQ(car->rafName, "lap");
                    break;
                }
            }
        }
    }
}

// The MPR name starts as the replay's name with the cursor at its end, and all
// of it can be changed: BackSpaces eat it, the typed name replaces it.
TEST_F(SessionTextEntryTest, MprNameCanBeReplacedFromItsEnd)
{
    SavedMpr.clear();
    Open(Entry::SaveMpr);
    ASSERT_EQ(CurrentScreen, TextInputDialog());
    for (int i = 0; i < 6; ++i) {
        CurrentScreen->Key(CurrentScreen, 8);
    }
    Type("mine");
    ASSERT_TRUE(item_clicks::AnswerDialog(Answer::Enter, Tx(Text_3a_capitlok), Tx(Text_3a_cancelbt)));
    EXPECT_EQ(SavedMpr, "mine");
}

}  // namespace
