/*
 * Runs LocalJoinCommand on an address and port given as text, then checks both its answer and the
 * globals it writes. An accepted command switches StartMode to join, stores the two strings and
 * clears AddressName and WindowedLink; a refused one returns a message and leaves them as they
 * were. Before each test the fixture points MainMenuPage at its own page and sets these globals to
 * known values, so a change shows up.
 */
#include "screens/local_join_command.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/settings.h"
#include "core/shell_globals.h"
#include "core/text_utils.h"
#include "screens/main_menu.h"
#include "tests/join_settings_guard.h"
#include "ui/menu_page.h"

namespace {

// An idle entry screen (a page without a child) and the join settings as
// the program's defaults leave them; all restored afterwards.
class LocalJoinCommandTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedMenu = MainMenuPage;
        savedStartMode = StartMode;
        MainMenuPage = &entry;
        StartMode = StartModeNormal;
        // Both flags start at 1 because an accepted join sets them to 0.
        AddressName = 1;
        WindowedLink = 1;
        CopyString(ServerIp, "0.0.0.0", sizeof(ServerIp));
        CopyString(ServerPort, "63392", sizeof(ServerPort));
    }
    void TearDown() override
    {
        MainMenuPage = savedMenu;
        StartMode = savedStartMode;
    }
    static std::string Run(const char *argument)
    {
        // A null result means the command was accepted and becomes an empty string, so tests
        // compare text, not pointers.
        const char *error = LocalJoinCommand(argument);
        return error != nullptr ? error : "";
    }

    MenuPage entry{};
    MenuPage *savedMenu = nullptr;
    int savedStartMode = 0;
    // Constructed with the fixture, before SetUp overwrites the join settings, which TearDown does
    // not put back itself.
    JoinSettingsGuard savedJoinSettings;
};

TEST_F(LocalJoinCommandTest, ALocalAddressAndPortStartAJoin)
{
    EXPECT_EQ(Run("10.0.0.5 63392"), "");
    EXPECT_EQ(StartMode, StartModeJoin);
    EXPECT_STREQ(ServerIp, "10.0.0.5");
    EXPECT_STREQ(ServerPort, "63392");
    EXPECT_EQ(AddressName, 0);
    EXPECT_EQ(WindowedLink, 0);
}

struct RefusedJoinCase {
    const char *argument;
    const char *error;
};

TEST_F(LocalJoinCommandTest, FaultyArgumentsChangeNothing)
{
    const RefusedJoinCase cases[] = {
        {"10.0.0.5", "Not enough parameters"},
        {"10.0.0.5   ", "Not enough parameters"},
        {"", "Not enough parameters"},
        {"8.8.8.8 1", "Parameter is not valid"},          // not a local network
        {"127.0.0.2 63392", "Parameter is not valid"},
        {"10.0.0 63392", "Parameter is not valid"},
        {"192.168.100.1000 1", "Parameter is not valid"}, // 16 characters
        {"10.0.0.5 633920", "Parameter is not valid"},    // 6 digits
        {"10.0.0.5 65536", "Parameter is not valid"},
        {"10.0.0.5 0", "Parameter is not valid"},
        {"10.0.0.5 6x", "Parameter is not valid"},
        {"10.0.0.5 1 2", "Parameter is not valid"},
    };
    // State is not reset between cases, so the checks after the loop cover them all. Port 65536 is
    // one past the 16-bit maximum, 65535.
    for (const RefusedJoinCase &c : cases) {
        EXPECT_EQ(Run(c.argument), c.error) << '"' << c.argument << '"';
    }
    EXPECT_EQ(StartMode, StartModeNormal);
    EXPECT_STREQ(ServerIp, "0.0.0.0");
    EXPECT_STREQ(ServerPort, "63392");
    EXPECT_EQ(AddressName, 1);
    EXPECT_EQ(WindowedLink, 1);
}

TEST_F(LocalJoinCommandTest, OnlyTheIdleEntryScreenTakesIt)
{
    MenuPage child{};
    entry.Child = &child;
    // The arguments are valid, so only the screen state can cause the refusal.
    EXPECT_EQ(Run("192.168.1.2 1"), "Command is for entry screen only");
    entry.Child = nullptr;
    MainMenuPage = nullptr;
    EXPECT_EQ(Run("192.168.1.2 1"), "Command is for entry screen only");
    EXPECT_EQ(StartMode, StartModeNormal);
    MainMenuPage = &entry;
    EXPECT_EQ(Run("192.168.1.2 1"), "");
    EXPECT_EQ(StartMode, StartModeJoin);
}

}  // namespace
