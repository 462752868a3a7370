// The session's skin poll after a flush: the downloader's results and texts
// shown and cleared under its message lock, and a skin the skin server does
// not have reported to the host, only when its name is a safe one.

#include "net/session_skin_poll.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/text_utils.h"
#include "net/downloader.h"
#include "net/game_packets.h"
#include "net/net_session.h"
#include "race/game_state.h"
#include "race/session_frame.h"
#include "ui/message_lines.h"

namespace {

// The packet handler is a plain function without a fixture to write to, so the captured packets
// are kept at namespace scope. SetUp empties the list, and the table test empties it again before
// each case.
std::vector<std::vector<uint8_t>> SkinPollReports;

// A line on the screen now (cleared lines go to the history, which is not
// looked at).
bool SkinPollLineShown(const char *text)
{
    // Entries from MessageLineCount on are not looked at. The match is on part of a line, so "SKIN
    // : Not found" is enough to find "SKIN : Not found - XRT_DEFAULT".
    for (int i = 0; i < MessageLineCount; ++i) {
        if (std::strstr(MessageLines[i].Text, text) != nullptr) {
            return true;
        }
    }
    return false;
}

// Takes the place of the MP_SKIN handler while a test runs. The bytes are copied because the tests
// compare them after the call has returned.
void CaptureSkinPollReport(int, const uint8_t *packet, int length)
{
    SkinPollReports.emplace_back(packet, packet + length);
}

class SessionSkinPollTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedOnline = OnlineFlag;
        savedReplay = MultiplayerReplayPlaying;
        savedHost = IsHost;
        savedEnding = SessionEnding;
        savedClosed = SessionClosed;
        savedHandler = GetReliablePacketHandler(MP_SKIN);
        // The base state of the tests is a live session with this program as host, so a report
        // comes to the local handler and can be counted as soon as the poll returns. The flags are
        // shared by the whole process, which is why TearDown puts the saved values back.
        OnlineFlag = 1;
        MultiplayerReplayPlaying = 0;
        IsHost = 1;
        SessionEnding = 0;
        SessionClosed = 0;
        SetReliablePacketHandler(MP_SKIN, CaptureSkinPollReport);
        SkinPollReports.clear();
        DownloaderMessages = DownloaderMessageState{};
        ClearMessageLines();
    }
    void TearDown() override
    {
        OnlineFlag = savedOnline;
        MultiplayerReplayPlaying = savedReplay;
        IsHost = savedHost;
        SessionEnding = savedEnding;
        SessionClosed = savedClosed;
        SetReliablePacketHandler(MP_SKIN, savedHandler);
        DownloaderMessages = DownloaderMessageState{};
        ClearMessageLines();
    }
    // Puts notes in the downloader's state as if a download had left them. The resume note is not
    // touched.
    static void LeaveNotes(int answer, const char *pending, const char *code, const char *skin)
    {
        DownloaderMessageState &state = DownloaderMessages;
        state.notFoundAnswer = answer;
        CopyString(state.pending, pending, sizeof(state.pending));
        CopyString(state.notFoundCode, code, sizeof(state.notFoundCode));
        // The skin name is zero-filled and copied by length, not as a terminated string: a name as
        // long as the field or longer fills it and leaves no terminating zero.
        std::memset(state.notFoundSkin, 0, sizeof(state.notFoundSkin));
        std::memcpy(state.notFoundSkin, skin, std::min(std::strlen(skin), sizeof(state.notFoundSkin)));
    }
    int savedOnline = 0, savedReplay = 0, savedHost = 0, savedEnding = 0, savedClosed = 0;
    GamePacketHandler savedHandler = nullptr;
};

TEST_F(SessionSkinPollTest, ResultsAndTextsAreShownOnceAndAMissingSkinGoesToTheHost)
{
    struct Case {
        const char *label;
        int answer;
        const char *pending, *code, *skin;
        const char *shown;
        bool reported;
    };
    // Showing and reporting are judged apart: "../cfg" still has its text shown but sends no
    // packet, and "X/T" fails on the code although "stripes" is accepted in another case.
    const Case cases[] = {
        {"car skin not found", 1, "", "", "", "Your car skin was not found on the skin server", false},
        {"helmet skin not found", 2, "", "", "", "Your helmet skin was not found on the skin server", false},
        {"a text and its pair", 0, "SKIN : Not found - XRT_stripes", "XRT", "stripes",
         "SKIN : Not found - XRT_stripes", true},
        {"a helmet's pair", 0, "SKIN : Not found - HEL_lid", "HEL", "lid", "SKIN : Not found - HEL_lid", true},
        {"the default skin", 0, "SKIN : Not found - XRT_DEFAULT", "XRT", "DEFAULT", "SKIN : Not found", false},
        {"a name with a folder", 0, "text", "XRT", "../cfg", "text", false},
        {"a name with a control byte", 0, "text", "XRT", "a\x01", "text", false},
        {"a code that is no code", 0, "text", "X/T", "stripes", "text", false},
        {"a name of 16 characters", 0, "text", "XRT", "sixteen_charsxxx", "text", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // Several cases in a row use the same "text", so a line left by the case before would
        // satisfy this one's check.
        ClearMessageLines();
        SkinPollReports.clear();
        LeaveNotes(c.answer, c.pending, c.code, c.skin);
        PollSkinDownloads();
        EXPECT_TRUE(SkinPollLineShown(c.shown));
        // An assertion, not an expectation, since the first report is indexed below.
        ASSERT_EQ(SkinPollReports.size(), c.reported ? 1u : 0u);
        if (c.reported) {
            // The whole packet is compared, so stray bytes fail too. For XRT and stripes, bytes 4
            // to 6 hold the code, 8 to 14 the name, and the rest after the type byte stay zero.
            std::vector<uint8_t> expected(MpSkinSize, 0);
            expected[0] = MP_SKIN;
            std::memcpy(&expected[4], c.code, std::strlen(c.code));
            std::memcpy(&expected[8], c.skin, std::strlen(c.skin));
            EXPECT_EQ(SkinPollReports[0], expected);
        }
        // Everything was taken: the next poll shows and sends nothing.
        EXPECT_EQ(DownloaderMessages.notFoundAnswer, 0);
        // Holds for the refused pairs as well: they are dropped, not kept for a later poll.
        EXPECT_EQ(DownloaderMessages.pending[0], 0);
        EXPECT_EQ(DownloaderMessages.notFoundCode[0], 0);
        EXPECT_EQ(DownloaderMessages.notFoundSkin[0], 0);
        // The lines are cleared but the reports are not, so a second poll that repeated anything
        // would raise either count.
        ClearMessageLines();
        PollSkinDownloads();
        EXPECT_EQ(MessageLineCount, 0);
        EXPECT_EQ(SkinPollReports.size(), c.reported ? 1u : 0u);
    }
}

// Offline, in a replay and once the session ends the poll leaves the
// downloader alone; a pair without a text or a result waits for them.
TEST_F(SessionSkinPollTest, NothingIsTakenOutsideALiveSessionNorAPairAlone)
{
    struct Case {
        const char *label;
        int online, replay, ending, closed;
    };
    // Each row departs from the live session in one value, so each condition has to stop the poll
    // by itself.
    const Case cases[] = {
        {"offline", 0, 0, 0, 0},
        {"replay", 1, 1, 0, 0},
        {"ending", 1, 0, 1, 0},
        {"closed", 1, 0, 0, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        OnlineFlag = c.online;
        MultiplayerReplayPlaying = c.replay;
        SessionEnding = c.ending;
        SessionClosed = c.closed;
        // An answer, a text and a valid pair are all present, so a poll that went ahead would have
        // something to take.
        LeaveNotes(1, "text", "XRT", "stripes");
        PollSkinDownloads();
        EXPECT_EQ(DownloaderMessages.notFoundAnswer, 1);
        EXPECT_STREQ(DownloaderMessages.pending, "text");
        EXPECT_TRUE(SkinPollReports.empty());
    }
    // Live again, so what keeps the pair below is the lack of a text and an answer, not the
    // session's state.
    OnlineFlag = 1;
    MultiplayerReplayPlaying = 0;
    SessionEnding = 0;
    SessionClosed = 0;
    LeaveNotes(0, "", "XRT", "stripes");
    PollSkinDownloads();
    EXPECT_STREQ(DownloaderMessages.notFoundCode, "XRT");
    EXPECT_TRUE(SkinPollReports.empty());
}

TEST_F(SessionSkinPollTest, TheResumeNoteIsShownAndCleared)
{
    // SetUp left the other notes empty, so the resume note has to be shown without an answer or a
    // pending text beside it.
    CopyString(DownloaderMessages.resumeNote, "CONNRESET then resumed", sizeof(DownloaderMessages.resumeNote));
    PollSkinDownloads();
    EXPECT_TRUE(SkinPollLineShown("CONNRESET then resumed"));
    EXPECT_EQ(DownloaderMessages.resumeNote[0], 0);
}

}  // namespace
