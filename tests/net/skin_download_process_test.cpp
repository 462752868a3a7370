// Skins fetched from the skin server by a guest of an online race, between
// built programs on the local network (tests/net/online_harness.h), the
// tests' master stand-in (tests/net/master_stand_in.h) and the HTTP test
// server (tests/net/http_test_server.h), both on threads of this test; the
// programs find them through KZV_MASTER_SERVER and KZV_SKIN_SERVER. The
// server's skins are JPEG files made here.
// - H, an invisible dedicated host registered with the master
//   (/usemaster=yes); the master sends it its host word with bit 0 clear:
//   the session's skins may be fetched.
// - G1 joins H by name (/join=Skin Loop) and adds a computer driver whose
//   colours file names the skin SKINA; its player file names the helmet
//   MYHELM. Only G1's run folder holds them (data/skins/ZHA_SKINA.jpg,
//   data/skins/HEL_MYHELM.jpg).
// - G2 ("Auto Get Skins 1", "Helmet Skins 1"; with its window on the test's
//   X display when there is one, else graphics on the recording device)
//   joins H by name: its connect screen has fetched "/ZHA/512/ZHA_SKINA.JPG"
//   and "/HEL/256/HEL_MYHELM.JPG" when H admits it, and keeps both textures
//   (data/skins_x/<name>.dds).
// - G2 adds a computer driver and both guests start the race. G1's own
//   driver joins it during the start countdown with the skin SKINB: G2
//   fetches "/ZHA/512/ZHA_SKINB.JPG", and while the race runs the skin waits
//   in its cache (no texture saved). G2 views that car (IS_SCC) and still
//   does two seconds later: the car keeps its place in the race.
//   H ends the race: back in the lobby G2 makes the texture
//   (data/skins_x/ZHA_SKINB.dds). In the next race G2's view of G1's car
//   shows the skin's colour (windowed G2 only). Each skin was fetched once.
// Every program ends by "/exit" with exit code 0; none reports a desync or a
// lost link.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/player_file.h"
#include "core/settings.h"
#include "platform/jpeg_file.h"
#include "vehicle/car_colours.h"
#include "tests/child_process.h"
#include "tests/insim/insim_client.h"
#include "tests/insim/screen_input.h"
#include "tests/net/http_test_server.h"
#include "tests/net/master_stand_in.h"
#include "tests/net/online_harness.h"
#include "tests/net/session_program.h"
#include "tests/sanitized_build.h"
#include "tests/test_display.h"

namespace {

namespace fs = std::filesystem;
using master_stand_in::MasterStandIn;
using online_harness::OnlineHarness;
using online_harness::OnlineRole;
using session_program::PacketsOf;
using session_program::SessionProgram;

constexpr const char *SkinHostName = "Skin Loop";
constexpr const char *SkinCarCode = "ZHA";
constexpr const char *SkinOfRacingCar = "SKINA";
constexpr const char *SkinOfLateCar = "SKINB";
constexpr const char *SkinLateColours = "Late";
constexpr int SkinScale = SanitizedBuild ? 4 : 1;
// A reply between the programs, the stand-in and the skin server.
constexpr int SkinReplyMs = 15000 * SkinScale;
// From a guest's start to its session: its start-up, the master's answer
// and the connect screen's road, skins included.
constexpr int SkinJoinMs = child_process::ProgramStartMs + 60000;
// The countdown of an online race, the lamps and a margin.
constexpr int SkinGreenMs = 60000 * SkinScale;
constexpr int SkinCarSide = 256;
constexpr int SkinHelmetSide = 128;
constexpr const char *SkinHelmetCode = "HEL";
constexpr const char *SkinOfHelmet = "MYHELM";
constexpr size_t SkinNplSkinAt = 44;
constexpr int SkinAiNames = 20;
// Three seconds of race time, in ticks.
constexpr int64_t SkinCacheTicks = 300;

std::string SkinRequestPath(const std::string &code, const std::string &skin, int size)
{
    return "/" + code + "/" + std::to_string(size) + "/" + code + "_" + skin + ".JPG";
}

// A JPEG skin of one colour with a band of white, as the skin server holds
// it: the file's bytes.
std::string MakeSkinJpeg(const fs::path &path, int side, uint8_t red, uint8_t green, uint8_t blue)
{
    std::vector<uint8_t> rgb(static_cast<size_t>(side) * side * 3);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            uint8_t *p = &rgb[(static_cast<size_t>(y) * side + x) * 3];
            const bool band = y >= side / 3 && y < side / 2;
            p[0] = band ? 250 : red;
            p[1] = band ? 250 : green;
            p[2] = band ? 250 : blue;
        }
    }
    if (!WriteJpegFile(path.string().c_str(), rgb.data(), side, side, 90)) {
        return "";
    }
    return child_process::ReadWholeFile(path);
}

// A colours file (data/colours/<code>_<name>.col) naming a skin.
bool WriteSkinColours(const fs::path &runFolder, const std::string &name, const std::string &skin)
{
    std::error_code error;
    fs::create_directories(runFolder / "data" / "colours", error);
    CarColours colours{};
    std::snprintf(colours.skin, sizeof(colours.skin), "%s", skin.c_str());
    for (Colour &c : colours.body) {
        c = Colour{160, 160, 160, 0};
    }
    for (Colour &c : colours.rim) {
        c = Colour{80, 80, 80, 0};
    }
    const fs::path path = runFolder / "data" / "colours" / (std::string(SkinCarCode) + "_" + name + ".col");
    return WriteColourFile(colours, path.string().c_str()) == 1;
}

// The player file of a run folder's player (data/misc/<player>.ply): the
// defaults, with the helmet skin given (the player's default skin, which
// every driver of the program wears as its helmet).
bool WriteSkinPlayerFile(const fs::path &runFolder, const std::string &player, const std::string &helmet)
{
    std::error_code error;
    const fs::path before = fs::current_path(error);
    fs::current_path(runFolder, error);
    if (error) {
        return false;
    }
    const PlayerNameRecord savedName = PlayerName;
    SetPlayerDefaults();
    std::snprintf(PlayerName.name, sizeof(PlayerName.name), "%s", player.c_str());
    std::snprintf(PlayerDefaultSkin, sizeof(PlayerDefaultSkin), "%s", helmet.c_str());
    const int written = WritePlayerFile();
    PlayerName = savedName;
    SetPlayerDefaults();
    fs::current_path(before, error);
    return written == 1 && !error;
}

// The requests of the skin server's record for a path ("GET <path> ...").
int SkinRequestsOf(const http_test_server::Server &server, const std::string &path)
{
    int count = 0;
    for (const std::string &request : server.Requests()) {
        if (request.rfind("GET " + path + " ", 0) == 0) {
            ++count;
        }
    }
    return count;
}

// The IS_NPL skin names of a program's client, "<player name> <skin>".
std::vector<std::string> NplSkinNames(const insim_client::InSimClient &client)
{
    std::vector<std::string> skins;
    for (const insim_client::Received &npl : PacketsOf(client, insim_client::IsNpl)) {
        if (npl.bytes.size() == session_program::NplSize) {
            skins.push_back(insim_client::TextField(npl.bytes, 8, 24) + " " +
                            insim_client::TextField(npl.bytes, SkinNplSkinAt, 16));
        }
    }
    return skins;
}

bool SkinEventEndsWith(const std::vector<std::string> &events, const std::string &suffix)
{
    return std::any_of(events.begin(), events.end(), [&](const std::string &e) {
        return e.size() >= suffix.size() && e.compare(e.size() - suffix.size(), suffix.size(), suffix) == 0;
    });
}

// A program's screenshot through IS_SSH, read back.
bool ShootSkinView(SessionProgram &program, const std::string &name, RgbImage *shot, std::string *why)
{
    const uint8_t reqI = program.NextReqI();
    insim_client::Received answer;
    if (!program.Client().Send(insim_client::BuildSsh(reqI, name)) ||
        !program.Client().Wait(insim_client::IsSsh, insim_client::Any, reqI, SkinReplyMs, &answer)) {
        *why = "no IS_SSH answer";
        return false;
    }
    if (answer.bytes.size() < 4 || answer.bytes[3] != 0) {
        *why = "the shot was refused";
        return false;
    }
    const fs::path file = program.Folder() / "data" / "shots" / (name + ".bmp");
    // Kept at KZV_KEEP_SHOT_DIR, when that is set, for a person to look at.
    if (const char *keep = std::getenv("KZV_KEEP_SHOT_DIR")) {
        std::error_code error;
        fs::copy_file(file, fs::path(keep) / (name + ".bmp"), fs::copy_options::overwrite_existing, error);
    }
    if (!screen_input::ReadShot(file, shot)) {
        *why = "the shot's file is not a BMP";
        return false;
    }
    return true;
}

// The share of a shot's pixels in the late skin's colour (magenta: red and
// blue well above green), in a box at the centre a fifth of the view each way.
double LateSkinShare(const RgbImage &shot)
{
    int hits = 0;
    int all = 0;
    for (int y = shot.height * 2 / 5; y < shot.height * 3 / 5; ++y) {
        for (int x = shot.width * 2 / 5; x < shot.width * 3 / 5; ++x) {
            const screen_input::Rgb p = screen_input::PixelAt(shot, x, y);
            hits += p.r > p.g + 50 && p.b > p.g + 50 ? 1 : 0;
            ++all;
        }
    }
    return all > 0 ? static_cast<double>(hits) / all : 0.0;
}

// The player id of the latest IS_NPL of a player name on a client, or -1.
int SkinPlayerId(const insim_client::InSimClient &client, const std::string &name)
{
    const std::vector<insim_client::Bytes> players = session_program::NewPlayersNamed(client, name);
    return players.empty() ? -1 : players.back()[3];
}

// The player id of the car a program views (IS_STA byte 11, 0 for none), as
// it answers TINY_SST, and the view it has (byte 10) when asked; -1 without
// an answer.
int ViewedPlayerId(SessionProgram &program, int *view = nullptr)
{
    const uint8_t reqI = program.NextReqI();
    insim_client::Received state;
    if (view != nullptr) {
        *view = -1;
    }
    if (!program.Client().Send(insim_client::BuildTiny(reqI, insim_client::TinySst)) ||
        !program.Client().Wait(insim_client::IsSta, insim_client::Any, reqI, SkinReplyMs, &state) ||
        state.bytes.size() < 12) {
        return -1;
    }
    if (view != nullptr) {
        *view = state.bytes[10];
    }
    return state.bytes[11];
}

TEST(SkinDownloadProcessTest, AGuestFetchesTheRacingCarsSkinsWhileJoiningAndALateCarsSkinDuringTheRace)
{
    OnlineHarness harness("skin_download");
    const fs::path serverFolder = harness.Folder() / "server";
    std::error_code error;
    fs::create_directories(serverFolder, error);
    const std::string racingSkin = MakeSkinJpeg(serverFolder / "racing.jpg", SkinCarSide, 30, 150, 60);
    const std::string lateSkin = MakeSkinJpeg(serverFolder / "late.jpg", SkinCarSide, 210, 30, 200);
    const std::string helmetSkin = MakeSkinJpeg(serverFolder / "helmet.jpg", SkinHelmetSide, 230, 200, 20);
    ASSERT_FALSE(racingSkin.empty());
    ASSERT_FALSE(lateSkin.empty());
    ASSERT_FALSE(helmetSkin.empty());
    const std::string racingPath = SkinRequestPath(SkinCarCode, SkinOfRacingCar, 512);
    const std::string latePath = SkinRequestPath(SkinCarCode, SkinOfLateCar, 512);
    const std::string helmetPath = SkinRequestPath(SkinHelmetCode, SkinOfHelmet, 256);

    http_test_server::Server skins;
    ASSERT_TRUE(skins.Start());
    skins.Script(racingPath, {{"", racingSkin}});
    skins.Script(latePath, {{"", lateSkin}});
    skins.Script(helmetPath, {{"", helmetSkin}});
    MasterStandIn master;
    ASSERT_NE(master.Start(), 0);
    const std::vector<std::string> environment = {"KZV_MASTER_SERVER=" + master.Address(),
                                                  "KZV_SKIN_SERVER=" + skins.Address()};

    // --- H: registered with the master, its host word's bit 0 clear ---
    SessionProgram &host = harness.Add({"H", OnlineRole::Host, "Host", "", 0, "", ""});
    const uint16_t port = session_program::UnusedPort();
    ASSERT_NE(port, 0);
    ASSERT_TRUE(harness.Start(host,
                              {"kzv", std::string("/host=") + SkinHostName, "/dedicated=invisible", "/usemaster=yes",
                               "/port=" + std::to_string(port), "/midrace=yes", "/carsguest=2", "/laps=1"},
                              environment))
        << host.Failure() << "\n" << harness.ReportAll();
    ASSERT_TRUE(harness.Until([&] { return host.LinesWith("Track loaded") > 0; }, child_process::ProgramStartMs))
        << harness.ReportAll();
    ASSERT_TRUE(master.WaitForPacket([](const master_stand_in::Received &p) { return p.Tag() == "HIP"; },
                                     SkinReplyMs))
        << harness.ReportAll();
    const int hostConnection = master.HostConnection(SkinHostName);
    ASSERT_NE(hostConnection, 0);
    ASSERT_TRUE(master.Send(hostConnection, {'M', 'G', 'S', 0, 0, 0, 0, 0}));

    // --- G1: its computer driver wears SKINA, its own driver SKINB ---
    harness.Mark("G1 joins by name");
    SessionProgram &g1 = harness.Add({"G1", OnlineRole::HeadlessGuest, "G1", "guest1", 0,
                                      "Colours Index -1\nColours Name " + std::string(SkinLateColours) + "\n", ""});
    {
        const fs::path skinFiles = g1.Folder() / "data" / "skins";
        std::ofstream(skinFiles / (std::string(SkinCarCode) + "_" + SkinOfRacingCar + ".jpg"), std::ios::binary)
            << racingSkin;
        std::ofstream(skinFiles / (std::string(SkinCarCode) + "_" + SkinOfLateCar + ".jpg"), std::ios::binary)
            << lateSkin;
        std::ofstream(skinFiles / (std::string(SkinHelmetCode) + "_" + SkinOfHelmet + ".jpg"), std::ios::binary)
            << helmetSkin;
    }
    // A computer driver's own colours file is data/colours/<code>_<its
    // name>.col; the player's is the player file's choice for the car.
    for (int n = 1; n <= SkinAiNames; ++n) {
        ASSERT_TRUE(WriteSkinColours(g1.Folder(), "AI " + std::to_string(n), SkinOfRacingCar));
    }
    ASSERT_TRUE(WriteSkinColours(g1.Folder(), SkinLateColours, SkinOfLateCar));
    ASSERT_TRUE(WriteSkinPlayerFile(g1.Folder(), "G1", SkinOfHelmet));
    ASSERT_TRUE(harness.Start(g1, {"kzv", std::string("/join=") + SkinHostName}, environment))
        << g1.Failure() << "\n" << harness.ReportAll();
    ASSERT_TRUE(harness.Until([&] { return g1.LinesWith("Ready...") > 0 || !g1.Process().Running(); }, SkinJoinMs) &&
                g1.LinesWith("Ready...") > 0)
        << harness.ReportAll();
    ASSERT_TRUE(harness.TypeUntil(
        g1, "/ai", online_harness::SetupBusy, [&] { return !session_program::PlayerIds(host.Client()).empty(); },
        SkinReplyMs))
        << harness.ReportAll();
    const std::vector<std::string> hostPlayers = NplSkinNames(host.Client());
    ASSERT_EQ(hostPlayers.size(), 1u);
    const std::string racingAi = hostPlayers[0].substr(0, hostPlayers[0].rfind(' '));
    EXPECT_EQ(hostPlayers[0], racingAi + " " + SkinOfRacingCar) << "G1's computer driver wears its own skin";

    // --- G2 joins by name: the racing car's skins before its admission ---
    harness.Mark("G2 joins by name");
    const bool windowed = TakeTestDisplay();
    SessionProgram &g2 = harness.Add({"G2", windowed ? OnlineRole::WindowedGuest : OnlineRole::HeadlessGuest, "G2",
                                      "guest2", 0, "Auto Get Skins 1\nHelmet Skins 1\n", ""});
    const fs::path g2Downloads = g2.Folder() / "data" / "skins_x";
    ASSERT_TRUE(harness.Start(g2, {"kzv", std::string("/join=") + SkinHostName}, environment))
        << g2.Failure() << "\n" << harness.ReportAll();
    std::vector<std::string> requestsAtAdmission;
    ASSERT_TRUE(harness.Until(
        [&] {
            const std::vector<std::string> requests = skins.Requests();
            if (SkinEventEndsWith(online_harness::ConnectionEvents(host.Client()), " guest2")) {
                requestsAtAdmission = requests;
                return true;
            }
            return !g2.Process().Running();
        },
        SkinJoinMs))
        << harness.ReportAll();
    ASSERT_TRUE(harness.Until([&] { return g2.LinesWith("Ready...") > 0 || !g2.Process().Running(); }, SkinJoinMs) &&
                g2.LinesWith("Ready...") > 0)
        << harness.ReportAll();
    std::string requestLines;
    for (const std::string &request : requestsAtAdmission) {
        requestLines += request.substr(0, request.find("\r\n")) + "\n";
    }
    EXPECT_EQ(requestLines, "GET " + racingPath + " HTTP/1.1\nGET " + helmetPath + " HTTP/1.1\n")
        << "the skin server's requests when H admitted G2";
    EXPECT_TRUE(fs::exists(g2Downloads / (std::string(SkinCarCode) + "_" + SkinOfRacingCar + ".dds")));
    EXPECT_TRUE(fs::exists(g2Downloads / (std::string(SkinHelmetCode) + "_" + SkinOfHelmet + ".dds")));
    // --- The race: G2 races a computer driver of its own ---
    harness.Mark("G2's computer driver");
    ASSERT_TRUE(harness.TypeUntil(
        g2, "/ai", online_harness::SetupBusy, [&] { return session_program::PlayerIds(host.Client()).size() >= 2; },
        SkinReplyMs))
        << harness.ReportAll();
    harness.Mark("ready");
    const auto raceStarted = [&](size_t races) {
        for (SessionProgram *program : {&host, &g1, &g2}) {
            if (PacketsOf(program->Client(), insim_client::IsRst).size() < races) {
                return false;
            }
        }
        return true;
    };
    const auto readyUntilStarted = [&](size_t races) {
        return child_process::WaitFor(
            [&] {
                g1.Type("/ready");
                g2.Type("/ready");
                constexpr int ReadyAgainMs = 3000;
                return harness.Until([&] { return raceStarted(races); }, ReadyAgainMs);
            },
            SkinGreenMs);
    };
    ASSERT_TRUE(readyUntilStarted(1)) << harness.ReportAll();

    // G2 follows G1's car (IS_SCC, the follow view).
    constexpr uint8_t FollowView = 0;
    const auto followG1 = [&] {
        const int viewed = SkinPlayerId(g2.Client(), "G1");
        return viewed >= 0 && g2.Client().Send(insim_client::BuildScc(static_cast<uint8_t>(viewed), FollowView));
    };
    // Shots of G2's view of G1's car, each once G2 says it follows that car
    // and two seconds of race time went by, until the late skin's colour
    // covers the share asked for or the attempts run out: the largest share
    // seen.
    const auto lateSkinSeen = [&](const std::string &name, double wanted) {
        double best = 0.0;
        for (int attempt = 0; attempt < 5 && best < wanted; ++attempt) {
            const int64_t from = g2.RaceTick(SkinReplyMs);
            const auto raceTimeFrom = [&](int64_t ticks) {
                return from >= 0 &&
                       harness.Until([&] { return g2.RaceTick(SkinReplyMs) >= from + ticks; }, SkinReplyMs);
            };
            if (!raceTimeFrom(100)) {
                ADD_FAILURE() << "G2's race time stands still at " << from << "\n" << harness.ReportAll();
                return -1.0;
            }
            if (!followG1()) {
                ADD_FAILURE() << "no player G1 on G2";
                return -1.0;
            }
            const int g1Car = SkinPlayerId(g2.Client(), "G1");
            int viewed = -1;
            int view = -1;
            if (!harness.Until(
                    [&] {
                        viewed = ViewedPlayerId(g2, &view);
                        return viewed == g1Car && view == FollowView;
                    },
                    SkinReplyMs)) {
                ADD_FAILURE() << "G2 views player " << viewed << " in view " << view << ", not G1's car (player "
                              << g1Car << ") in the follow view\n" << harness.ReportAll();
                return -1.0;
            }
            if (!raceTimeFrom(200)) {
                ADD_FAILURE() << "G2's race time stands still after " << from + 100 << "\n" << harness.ReportAll();
                return -1.0;
            }
            RgbImage shot;
            std::string why;
            if (!ShootSkinView(g2, name + std::to_string(attempt), &shot, &why)) {
                ADD_FAILURE() << why;
                return -1.0;
            }
            best = std::max(best, LateSkinShare(shot));
        }
        return best;
    };
    // --- G1's own driver joins the running race with SKINB ---
    harness.Mark("G1 joins the race");
    ASSERT_TRUE(harness.TypeUntil(g1, "/join", "", [&] { return SkinPlayerId(host.Client(), "G1") >= 0; },
                                  SkinReplyMs))
        << harness.ReportAll();
    EXPECT_TRUE(harness.Until(
        [&] { return SkinEventEndsWith(NplSkinNames(g2.Client()), std::string("G1 ") + SkinOfLateCar); },
        SkinReplyMs))
        << "G2 knows G1's driver by its skin\n" << harness.ReportAll();
    // G2 follows the car that joined during the start countdown: the car
    // keeps its grid place (the host takes out only a car that joins in the
    // first 12 s after the green), and two seconds of race time later G2
    // still views it.
    harness.Mark("G2 views G1's car");
    const int lateId = SkinPlayerId(g2.Client(), "G1");
    ASSERT_TRUE(followG1()) << harness.ReportAll();
    int viewedOnG2 = -1;
    EXPECT_TRUE(harness.Until(
        [&] {
            viewedOnG2 = ViewedPlayerId(g2);
            return viewedOnG2 == lateId;
        },
        SkinReplyMs))
        << "G2 views player " << viewedOnG2 << ", not G1's car (player " << lateId << ")\n" << harness.ReportAll();
    const int64_t viewedAt = g2.RaceTick(SkinReplyMs);
    ASSERT_GE(viewedAt, 0) << harness.ReportAll();
    ASSERT_TRUE(harness.Until([&] { return g2.RaceTick(SkinReplyMs) >= viewedAt + 200; }, SkinReplyMs))
        << harness.ReportAll();
    EXPECT_EQ(ViewedPlayerId(g2), lateId) << "G2 still views G1's car";
    const auto leftRace = [&](SessionProgram &program) {
        const std::vector<insim_client::Received> left = PacketsOf(program.Client(), insim_client::IsPll);
        return std::count_if(left.begin(), left.end(), [&](const insim_client::Received &r) {
            return r.bytes.size() > 3 && r.bytes[3] == lateId;
        });
    };
    EXPECT_EQ(leftRace(host), 0) << "G1's driver taken out on H";
    EXPECT_EQ(leftRace(g2), 0) << "G1's driver taken out on G2";
    ASSERT_TRUE(harness.Until([&] { return SkinRequestsOf(skins, latePath) > 0; }, SkinReplyMs))
        << harness.ReportAll();
    const fs::path lateDds = g2Downloads / (std::string(SkinCarCode) + "_" + SkinOfLateCar + ".dds");
    // The transfer (a few dozen 768-byte reads, 10 ms apart, while a race
    // runs) is over well within three seconds of G2's race; its skin waits
    // in G2's cache.
    const int64_t requestedAt = g2.RaceTick(SkinReplyMs);
    ASSERT_GE(requestedAt, 0) << harness.ReportAll();
    ASSERT_TRUE(harness.Until([&] { return g2.RaceTick(SkinReplyMs) >= requestedAt + SkinCacheTicks; }, SkinReplyMs))
        << harness.ReportAll();
    EXPECT_FALSE(fs::exists(lateDds)) << "the late skin waits in G2's cache during the race";
    // --- H ends the race; the next one shows the late car in its skin ---
    harness.Mark("the race ended");
    ASSERT_TRUE(host.Type("/end"));
    EXPECT_TRUE(harness.Until([&] { return g2.LinesWith("Race setup : race ended at tick") > 0; }, SkinReplyMs))
        << harness.ReportAll();
    // Back in the lobby the car takes its skin from the cache: the texture is
    // made and saved among the downloaded skins.
    EXPECT_TRUE(harness.Until([&] { return fs::exists(lateDds); }, SkinReplyMs)) << harness.ReportAll();
    harness.Mark("the second race");
    // G1's driver is still on the grid: a race of three.
    ASSERT_TRUE(readyUntilStarted(2)) << harness.ReportAll();
    // G2 follows G1's car: the late skin's colour covers the view's centre
    // (the default skin of the car has none of it).
    if (windowed) {
        constexpr double LateSkinCovers = 0.05;
        const double shareWorn = lateSkinSeen("worn_", LateSkinCovers);
        EXPECT_GE(shareWorn, LateSkinCovers) << "G1's car wears the late skin";
        std::printf("the late skin's colour at the centre of G2's view of G1's car: %.3f\n", shareWorn);
        RecordProperty("late_skin_share", std::to_string(shareWorn));
    }
    // Each skin was fetched once: the late one came from the cache.
    std::string requestLinesAll;
    for (const std::string &request : skins.Requests()) {
        requestLinesAll += request.substr(0, request.find("\r\n")) + "\n";
    }
    EXPECT_EQ(requestLinesAll, "GET " + racingPath + " HTTP/1.1\nGET " + helmetPath + " HTTP/1.1\nGET " + latePath +
                                   " HTTP/1.1\n");

    for (SessionProgram *program : harness.All()) {
        for (const char *trouble : online_harness::TroubleLines) {
            EXPECT_EQ(session_program::MessagesWith(program->Client(), trouble), 0) << program->Label() << ": " << trouble;
            EXPECT_EQ(program->LinesWith(trouble), 0) << program->Label() << ": " << trouble;
        }
    }
    for (SessionProgram *program : {&g2, &g1, &host}) {
        harness.Mark("exit of " + program->Label());
        ASSERT_TRUE(program->Type("/exit"));
        EXPECT_TRUE(harness.Until([&] { return !program->Process().Running(); }, SkinReplyMs)) << harness.ReportAll();
        EXPECT_EQ(program->Process().WaitExit(0), 0) << program->Report();
        EXPECT_EQ(child_process::LastLogText(program->Log()), "EXIT") << program->Label();
    }
}

}  // namespace
