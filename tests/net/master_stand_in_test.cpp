// The master server's stand-in (tests/net/master_stand_in.h) against
// clients built on the program's own framing (tests/net/test_peer.h): what
// each request kind is answered, the join by name between a guest and a
// registered host, the meeting room between two users, the scripted
// refusals, delays and silence, and the record of what came in.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/build_paths.h"
#include "tests/child_process.h"
#include "tests/net/master_stand_in.h"
#include "tests/net/test_peer.h"

namespace {

using master_stand_in::BuildRegistration;
using master_stand_in::MasterStandIn;
using master_stand_in::ReadLe16;
using master_stand_in::ReadLe32;
using master_stand_in::Received;
using master_stand_in::Settings;
using master_stand_in::TextAt;
using test_peer::TcpPeer;

// Longest wait, in milliseconds, for a frame or output line that is expected. It has to stay well
// above the longest scripted delay in these tests, 400 ms, or the delayed answer would count as
// missing.
constexpr int ReplyMs = 3000;
// How long a request is watched for an answer that must not come.
constexpr int QuietMs = 150;

using Bytes = std::vector<uint8_t>;

// Builds a packet the way a host sends it: three letters, a zero byte, then the data, which
// therefore starts at byte 4. The tag needs at least three characters, since exactly three are
// copied without looking for its end.
Bytes Tagged(const char *tag, std::initializer_list<uint8_t> rest)
{
    Bytes bytes(tag, tag + 3);
    bytes.push_back(0);
    bytes.insert(bytes.end(), rest);
    return bytes;
}

// Lowest byte first, the order ReadLe32 expects: 4711 is 0x1267 and becomes {0x67, 0x12, 0, 0}.
Bytes Le32(uint32_t value)
{
    return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
            static_cast<uint8_t>(value >> 24)};
}

// Puts the parts one after another with no padding between them, so field offsets follow from the
// lengths: after a four-byte Tagged(tag, {}), an Le32 lands at bytes 4 to 7.
Bytes Join(std::initializer_list<Bytes> parts)
{
    Bytes bytes;
    for (const Bytes &part : parts) {
        bytes.insert(bytes.end(), part.begin(), part.end());
    }
    return bytes;
}

class MasterStandInTest : public testing::Test {
protected:
    // Starts the server under test with the given settings. The tests that loop over cases call it
    // once per case, stopping the old server at the end of each pass. A failed start ends only
    // this function and not the calling test, because ASSERT_NE merely returns from the function
    // it stands in.
    void Serve(Settings settings = {})
    {
        // The new server is constructed before the assignment destroys the previous one, so for a
        // moment both objects exist. Each binds a free port of its own, so they cannot collide.
        server_ = std::make_unique<MasterStandIn>(std::move(settings));
        ASSERT_NE(server_->Start(), 0);
    }

    // A client that has sent its registration of that kind.
    std::unique_ptr<TcpPeer> Client(int kind, const std::string &text, const std::string &user, bool dedicated = false,
                                    uint16_t gamePort = 0)
    {
        auto peer = std::make_unique<TcpPeer>();
        // EXPECT_TRUE rather than ASSERT_TRUE because this helper returns a value, and the fatal
        // assertions compile only in functions returning void. After a failure the test therefore
        // goes on with a peer that is not connected.
        EXPECT_TRUE(peer->Connect(server_->Port()));
        const Bytes registration = BuildRegistration(kind, text, user, dedicated, gamePort);
        EXPECT_TRUE(peer->SendFrame(registration.data(), static_cast<int>(registration.size())));
        return peer;
    }

    // A host whose registration was answered.
    std::unique_ptr<TcpPeer> Host(const std::string &name, const std::string &user, uint16_t gamePort)
    {
        // Waiting for the reply makes the order certain: the server has dealt with this host
        // before the test opens another connection that looks for it by name or in the list. The
        // reply stays in the peer as frame 0, so whatever the host receives later is counted from
        // frame 1.
        std::unique_ptr<TcpPeer> host = Client(master_stand_in::KindHostRegistration, name, user, false, gamePort);
        EXPECT_TRUE(host->WaitFrames(1, ReplyMs));
        return host;
    }

    static bool Send(TcpPeer &peer, const Bytes &bytes)
    {
        return peer.SendFrame(bytes.data(), static_cast<int>(bytes.size()));
    }

    // Peers are local to the test bodies and so are destroyed before this member, which means
    // clients disconnect while the server is still running unless the test stopped it itself.
    std::unique_ptr<MasterStandIn> server_;
};

// Checks the split of the list into packets. With 25 hosts by 10 there are three packets of 80
// bytes, the last holding 5 entries and 5 zero ones; by 30 there is a single packet of 240 bytes
// with 25 entries and 5 zero ones. No hosts means the header alone, without an empty packet after
// it.
TEST_F(MasterStandInTest, HostListComesInPacketsOfTenTwentyOrThirtyEntriesNeverPastTheCount)
{
    struct Case {
        int hosts;
        int perPacket;
        std::vector<size_t> sizes;  // after the 8-byte header
    };
    const Case cases[] = {
        {25, 10, {80, 80, 80}},
        {25, 30, {240}},
        {20, 20, {160}},
        {0, 10, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.hosts << " hosts by " << c.perPacket);
        Settings settings;
        settings.entriesPerPacket = c.perPacket;
        for (int i = 0; i < c.hosts; ++i) {
            settings.hosts.push_back({{0x7f000001u + static_cast<uint32_t>(i), static_cast<uint16_t>(40000 + i)},
                                      static_cast<uint8_t>(i % 2 ? master_stand_in::HostFlagAnswersUdp : 0)});
        }
        Serve(settings);
        std::unique_ptr<TcpPeer> guest = Client(master_stand_in::KindHostList, "", "lister");
        ASSERT_TRUE(guest->WaitFrames(1 + static_cast<int>(c.sizes.size()), ReplyMs));
        const std::vector<Bytes> &frames = guest->Frames();
        ASSERT_EQ(frames[0].size(), 8u);
        EXPECT_EQ(frames[0][0], 20);
        EXPECT_EQ(frames[0][1], 0);
        // The header counts the real hosts, not the entry slots sent: 25 even when the packets
        // have room for 30.
        EXPECT_EQ(ReadLe16(frames[0], 2), c.hosts);
        int entry = 0;
        for (size_t p = 0; p < c.sizes.size(); ++p) {
            const Bytes &packet = frames[1 + p];
            ASSERT_EQ(packet.size(), c.sizes[p]);
            // The entry number runs on across packets while the byte offset starts again in each,
            // so with ten to a packet, offset 0 of the second packet is entry 10.
            for (size_t at = 0; at < packet.size(); at += 8, ++entry) {
                // Slots past the announced count must be zero in all eight bytes, so old data or a
                // repeated host in the filler fails here.
                if (entry >= c.hosts) {
                    EXPECT_EQ(Bytes(packet.begin() + static_cast<long>(at), packet.begin() + static_cast<long>(at) + 8),
                              Bytes(8, 0));
                    continue;
                }
                // 127.0.0.(1 + entry) in network order, the port little-endian.
                EXPECT_EQ(packet[at], 127);
                EXPECT_EQ(packet[at + 3], 1 + entry);
                EXPECT_EQ(ReadLe16(packet, at + 4), 40000 + entry);
                EXPECT_EQ(packet[at + 6], entry % 2 ? 8 : 0);
            }
        }
        // Asks for one frame more than have come, which must time out. Without this an extra
        // packet after the last expected one would go unnoticed.
        EXPECT_FALSE(guest->WaitFrames(static_cast<int>(frames.size()) + 1, QuietMs));
        server_->Stop();
    }
}

// No host is set in the settings, so what the list contains can come only from the registrations
// made here. Three hosts register and two must be listed.
TEST_F(MasterStandInTest, RegisteredHostsAreListedUnlessHidden)
{
    Serve();
    std::unique_ptr<TcpPeer> shown = Host("Shown", "ann", 63392);
    std::unique_ptr<TcpPeer> also = Host("Also Shown", "bob", 63393);
    // Registration byte 7 bit 128: a hidden host.
    Bytes registration = BuildRegistration(master_stand_in::KindHostRegistration, "Hidden", "cid", false, 63394);
    // Overwrites the byte in the finished registration, as BuildRegistration has no parameter for
    // it.
    registration[7] = 128;
    TcpPeer hidden;
    ASSERT_TRUE(hidden.Connect(server_->Port()));
    ASSERT_TRUE(Send(hidden, registration));
    // The hidden host must be registered before the list is requested. Otherwise a count of 2
    // could just mean that it was not there yet.
    ASSERT_TRUE(hidden.WaitFrames(1, ReplyMs));
    std::unique_ptr<TcpPeer> again = Client(master_stand_in::KindHostList, "", "lister2");
    ASSERT_TRUE(again->WaitFrames(2, ReplyMs));
    EXPECT_EQ(ReadLe16(again->Frames()[0], 2), 2);
    // The first entry must be the host that registered first, so this also fixes the order of the
    // list.
    const Bytes &entries = again->Frames()[1];
    EXPECT_EQ(Bytes(entries.begin(), entries.begin() + 4), (Bytes{127, 0, 0, 1}));
    EXPECT_EQ(ReadLe16(entries, 4), 63392);
    EXPECT_EQ(entries[6] & master_stand_in::HostFlagAnswersUdp, master_stand_in::HostFlagAnswersUdp);
}

// The same registration under four conditions. The whole reply is compared, so its length matters
// too: a normal host gets eight bytes, a dedicated one only the first four.
TEST_F(MasterStandInTest, HostRegistrationAnswers)
{
    struct Case {
        const char *what;
        bool dedicated;
        bool nameTaken;
        int code;
        Bytes reply;
    };
    const Case cases[] = {
        {"accepted with the user id", false, false, -1, Join({{0, 0, 0, 0}, Le32(4711)})},
        {"a dedicated host gets the short form", true, false, -1, {0, 0, 0, 0}},
        {"a name in use", false, true, -1, {1, 0, 0, 0}},
        {"a scripted code", false, false, 5, {5, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Settings settings;
        // A known user gives a predictable id, 4711, where an unknown name would be numbered from
        // 1000 up.
        settings.users = {{4711, "host user"}};
        settings.registrationCode = c.code;
        Serve(settings);
        // Declared outside the if so that the first host stays connected until the reply has been
        // checked. A name counts as in use only while its host is connected, so closing this peer
        // earlier would free it.
        std::unique_ptr<TcpPeer> first;
        if (c.nameTaken) {
            first = Host("Same Name", "other", 63392);
        }
        std::unique_ptr<TcpPeer> host =
            Client(master_stand_in::KindHostRegistration, "Same Name", "host user", c.dedicated, 63400);
        ASSERT_TRUE(host->WaitFrames(1, ReplyMs));
        EXPECT_EQ(host->Frames()[0], c.reply);
        server_->Stop();
    }
}

// Sends one packet of each sort on a single host link, then checks both what was answered and what
// was recorded. Only the keep-alive byte and the "JRA" question draw an answer.
TEST_F(MasterStandInTest, HostReportsAreRecordedAndItsKeepAliveAndJoinerQuestionAnswered)
{
    Settings settings;
    settings.users = {{77, "Joiner"}};
    Serve(settings);
    std::unique_ptr<TcpPeer> host = Host("Reporting", "host", 63392);
    ASSERT_TRUE(Send(*host, Tagged("HVP", {0x5a, 0x1c, 0, 0})));
    ASSERT_TRUE(Send(*host, Join({Tagged("JOJ", {}), Le32(77)})));
    // A typed report carries its type in byte 4, directly after the tag's zero, which moves the
    // user id to bytes 5 to 8.
    ASSERT_TRUE(Send(*host, Join({Tagged("KVP", {19}), Le32(77), {3, 0, 0, 0}})));
    ASSERT_TRUE(Send(*host, Bytes{0}));
    // "JRA": name, question number 9 at byte 28.
    Bytes question = Tagged("JRA", {});
    const Bytes name = master_stand_in::PaddedText("Joiner", 24);
    // The padded name fills bytes 4 to 27. The resize then adds eight zero bytes, 28 to 35, and
    // the first of them takes the question number.
    question.insert(question.end(), name.begin(), name.end());
    question.resize(36, 0);
    question[28] = 9;
    ASSERT_TRUE(Send(*host, question));
    // Three frames: the registration's reply, the keep-alive and the authorisation. The next two
    // checks also show that the three reports before them were not answered, since an answer to
    // one would have arrived ahead of the keep-alive.
    ASSERT_TRUE(host->WaitFrames(3, ReplyMs));
    EXPECT_EQ(host->Frames()[1], Bytes{0}) << "the keep-alive answered";
    // The answer repeats the question number, so a host can match it to its question, and then
    // gives the id of the named user, 77 from the settings.
    EXPECT_EQ(host->Frames()[2], Join({{9, 0, 0, 0}, Le32(77)}));
    ASSERT_TRUE(server_->WaitForPacket([](const Received &p) { return p.Tag() == "JRA"; }, ReplyMs));

    const std::vector<Received> packets = server_->Packets();
    // The registration is recorded as well, which makes six packets with the five sent after it,
    // in the order they were sent.
    ASSERT_EQ(packets.size(), 6u);
    EXPECT_EQ(packets[0].kind, master_stand_in::KindHostRegistration);
    EXPECT_EQ(packets[0].userName, "host");
    EXPECT_EQ(packets[1].Tag(), "HVP");
    EXPECT_EQ(packets[2].Tag(), "JOJ");
    EXPECT_EQ(ReadLe32(packets[2].bytes, 4), 77u);
    EXPECT_EQ(packets[3].ReportType(), 19);
    EXPECT_EQ(packets[4].bytes, Bytes{0});
    for (const Received &packet : packets) {
        EXPECT_EQ(packet.connection, packets[0].connection);
    }
    EXPECT_EQ(server_->PacketsTagged("KVP").size(), 1u);
    EXPECT_EQ(server_->HostConnection("reporting"), packets[0].connection) << "names match in any case";
}

// Follows one join from end to end: the guest names a host, the host is handed the pending joiner,
// and only its "JOK" decides what the guest receives. Result 0 leads to the address and ticket, 1
// and 2 each to a refusal text of their own.
TEST_F(MasterStandInTest, JoinByNameHandsTheHostsTicketToTheGuest)
{
    struct Case {
        const char *what;
        uint16_t result;
        bool answered;  // the 20-byte answer, else the refusal below
        const char *refusal;
    };
    const Case cases[] = {
        {"stored", 0, true, ""},
        {"banned", 1, false, "User name is currently banned"},
        {"host full", 2, false, "Host is full"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Settings settings;
        settings.users = {{31, "Guesty"}};
        Serve(settings);
        std::unique_ptr<TcpPeer> host = Host("^1Named Host", "hoster", 63392);
        // The name is written in lower case on purpose: the host registered as "^1Named Host" must
        // still be found.
        std::unique_ptr<TcpPeer> guest = Client(master_stand_in::KindJoinByName, "^1named host", "Guesty");
        // Frame 0 is the reply to the host's registration, so the pending joiner is the second
        // frame.
        ASSERT_TRUE(host->WaitFrames(2, ReplyMs));
        const Bytes pending = host->Frames()[1];
        ASSERT_EQ(pending.size(), 32u);
        EXPECT_EQ(TextAt(pending, 0, 24), "Guesty");
        EXPECT_EQ(ReadLe32(pending, 24), 31u);
        EXPECT_FALSE(guest->WaitFrames(1, QuietMs)) << "nothing before the host's answer";

        // The "JOK" names the joiner by id at byte 4 and carries the result as a little-endian
        // word at byte 8, so every result used here fits in its low byte.
        ASSERT_TRUE(Send(*host, Join({Tagged("JOK", {}), Le32(31), {static_cast<uint8_t>(c.result), 0, 0, 0}})));
        ASSERT_TRUE(guest->WaitFrames(1, ReplyMs));
        const Bytes answer = guest->Frames()[0];
        if (c.answered) {
            ASSERT_EQ(answer.size(), 20u);
            // The port is the one the host gave when it registered, not the port of its connection
            // to the server.
            EXPECT_EQ(ReadLe16(answer, 2), 63392);
            EXPECT_EQ(Bytes(answer.begin() + 4, answer.begin() + 8), (Bytes{127, 0, 0, 1}));
            EXPECT_EQ(ReadLe32(answer, 8), 31u);
            // The ticket words are compared with those the host was sent, not with fixed numbers,
            // because the server picks them. Both sides must hold the same pair: bytes 28 to 31 of
            // the pending joiner are bytes 12 to 15 of the answer.
            EXPECT_EQ(ReadLe16(answer, 12), ReadLe16(pending, 28));
            EXPECT_EQ(ReadLe16(answer, 14), ReadLe16(pending, 30));
        } else {
            ASSERT_EQ(answer.size(), 32u);
            EXPECT_EQ(TextAt(answer, 0, 32), c.refusal);
        }
        server_->Stop();
    }
}

// A user is found through the ids a host reports with "HP2". "Racer" is reported and found, though
// asked for in lower case. "Absent" is known in the settings but on no host, so being known is not
// enough to be found.
TEST_F(MasterStandInTest, FindUserAndJoinByNameOfAHostThatIsNotThere)
{
    Settings settings;
    settings.users = {{12, "Racer"}, {13, "Absent"}};
    Serve(settings);
    std::unique_ptr<TcpPeer> host = Host("Where Racer Is", "hoster", 63392);
    Bytes ids = Tagged("HP2", {});
    const Bytes racer = Le32(12);
    ids.insert(ids.end(), racer.begin(), racer.end());
    // Fills the report up to 100 bytes: the tag and 24 id slots of four bytes, of which only the
    // first is used.
    ids.resize(100, 0);
    ASSERT_TRUE(Send(*host, ids));
    // The guests ask on other connections, whose order against the host's link is not fixed.
    // Without this wait the search could run before the report came in.
    ASSERT_TRUE(server_->WaitForPacket([](const Received &p) { return p.Tag() == "HP2"; }, ReplyMs));

    struct Case {
        int kind;
        const char *text;
        size_t size;
        const char *answer;
    };
    const Case cases[] = {
        {master_stand_in::KindFindUser, "racer", 40, "Where Racer Is"},
        {master_stand_in::KindFindUser, "Absent", 32, "The user was not found online"},
        {master_stand_in::KindJoinByName, "Nowhere", 32, "Host not found on master server"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        std::unique_ptr<TcpPeer> guest = Client(c.kind, c.text, "seeker");
        ASSERT_TRUE(guest->WaitFrames(1, ReplyMs));
        // The size tells an answer from a refusal: 40 bytes when the user was found, 32 for a
        // text.
        EXPECT_EQ(guest->Frames()[0].size(), c.size);
        EXPECT_EQ(TextAt(guest->Frames()[0], 0, 32), c.answer);
    }
}

// Frames are counted per peer from its connection on, and each check relies on the number that
// came before, so adding or removing an exchange here shifts every later index.
TEST_F(MasterStandInTest, MeetingRoomBetweenTwoUsers)
{
    Settings settings;
    settings.users = {{501, "Ann"}, {502, "Ben"}, {503, "Cay"}};
    // Ann is in the room by setting alone, with no connection of her own. She appears in the users
    // packet and can be named as a sender, but receives nothing.
    settings.roomUsers = {501};
    settings.details.laps = 5;
    settings.details.entries = {{501, 3, 2}};
    Serve(settings);
    std::unique_ptr<TcpPeer> ben = Client(master_stand_in::KindMeetingRoom, "", "Ben");
    ASSERT_TRUE(ben->WaitFrames(2, ReplyMs));
    const Bytes users = ben->Frames()[0];
    ASSERT_EQ(users.size(), 132u);
    EXPECT_EQ(ReadLe32(users, 4), 501u);
    // The list Ben gets already includes Ben himself, after Ann, and a zero id follows the last
    // user.
    EXPECT_EQ(ReadLe32(users, 8), 502u);
    EXPECT_EQ(ReadLe32(users, 12), 0u);
    EXPECT_EQ(ben->Frames()[1], (Bytes{10, 0, 0, 0}));

    std::unique_ptr<TcpPeer> cay = Client(master_stand_in::KindMeetingRoom, "", "Cay");
    ASSERT_TRUE(cay->WaitFrames(2, ReplyMs));
    EXPECT_EQ(ReadLe32(cay->Frames()[0], 12), 503u);
    ASSERT_TRUE(ben->WaitFrames(3, ReplyMs));
    EXPECT_EQ(ben->Frames()[2], Join({{3, 0, 0, 0}, Le32(503)})) << "Cay entered";

    // Chat by length both ways, each line to everybody with its sender.
    Bytes line(28, 0);
    // The text starts at byte 4 and may take 24 bytes. The sender leaves the first four bytes
    // zero; the server puts the user id there before passing the line on, as the check for 502
    // shows.
    std::memcpy(line.data() + 4, "hello", 5);
    ASSERT_TRUE(Send(*ben, line));
    ASSERT_TRUE(cay->WaitFrames(3, ReplyMs));
    ASSERT_TRUE(ben->WaitFrames(4, ReplyMs));
    EXPECT_EQ(ReadLe32(cay->Frames()[2], 0), 502u);
    EXPECT_EQ(TextAt(cay->Frames()[2], 4, 24), "hello");
    // The sender gets his own line back, identical to what the others receive.
    EXPECT_EQ(ben->Frames()[3], cay->Frames()[2]);
    // Thirty characters do not fit the 24 of the short form, so the next size is used: 4 bytes of
    // id and 64 of text, 68 in all.
    server_->SendRoomChat(501, std::string(30, 'x'));
    ASSERT_TRUE(cay->WaitFrames(4, ReplyMs));
    EXPECT_EQ(cay->Frames()[3].size(), 68u);
    EXPECT_EQ(ReadLe32(cay->Frames()[3], 0), 501u);

    // A name, the host details, presence (no answer).
    ASSERT_TRUE(Send(*cay, Join({{1, 0, 0, 0}, Le32(501)})));
    ASSERT_TRUE(Send(*cay, Bytes{11, 0, 0, 0}));
    ASSERT_TRUE(Send(*cay, Bytes{8, 0, 0x20, 0xf7, 127, 0, 0, 1}));
    // Three requests but only two more frames, 5 and 6: the {11, 0, 0, 0} packet gets no answer.
    // The host asked about, port 0xf720 or 63264, was never registered; the details come from the
    // settings whatever the host.
    ASSERT_TRUE(cay->WaitFrames(6, ReplyMs));
    EXPECT_EQ(cay->Frames()[4], Join({{7, 0, 0, 0}, Le32(501), master_stand_in::PaddedText("Ann", 24)}));
    const Bytes details = cay->Frames()[5];
    // A 4-byte head and 24 driver entries of 8 bytes make 196. The entry set above starts at byte
    // 4 with its id, followed by car 3 and laps 2.
    ASSERT_EQ(details.size(), 196u);
    EXPECT_EQ(details[0], 9);
    EXPECT_EQ(details[1], 5);
    EXPECT_EQ(details[3], 0) << "nothing more to come";
    EXPECT_EQ(ReadLe32(details, 4), 501u);
    EXPECT_EQ(details[8], 3);
    EXPECT_EQ(details[9], 2);

    // Ben goes to join a host: Cay hears where, and no "left" after it.
    ASSERT_TRUE(Send(*ben, Bytes{5, 1, 0x20, 0xf7, 127, 0, 0, 1}));
    ASSERT_TRUE(cay->WaitFrames(7, ReplyMs));
    // The host's port and address are passed on as Ben sent them, with his id appended and the
    // first byte changed from 5 to 6.
    EXPECT_EQ(cay->Frames()[6], Join({{6, 1, 0x20, 0xf7, 127, 0, 0, 1}, Le32(502)}));
    // Destroying the peer ends Ben's connection. His going to join already took him out of the
    // room, so a second event for the same user would be wrong.
    ben.reset();
    EXPECT_FALSE(cay->WaitFrames(8, QuietMs));

    // The users on one host (byte 65 = 3): ready at once, in no room.
    Bytes request = BuildRegistration(master_stand_in::KindMeetingRoom, "", "Ann");
    request[65] = 3;
    TcpPeer viewer;
    ASSERT_TRUE(viewer.Connect(server_->Port()));
    ASSERT_TRUE(Send(viewer, request));
    ASSERT_TRUE(Send(viewer, Bytes{8, 0, 0x20, 0xf7, 127, 0, 0, 1}));
    // The ready packet comes first and no users packet before it, which is how this request
    // differs from entering the room.
    ASSERT_TRUE(viewer.WaitFrames(2, ReplyMs));
    EXPECT_EQ(viewer.Frames()[0], (Bytes{10, 0, 0, 0}));
    EXPECT_EQ(viewer.Frames()[1].size(), 196u);
    EXPECT_FALSE(cay->WaitFrames(8, QuietMs)) << "nobody entered the room";
}

// Every case asks for the same unknown user, so the normal answer is the "not found" text and any
// difference comes from the script alone.
TEST_F(MasterStandInTest, ScriptedRefusalDelayAndSilence)
{
    struct Case {
        const char *what;
        master_stand_in::Script script;
        bool answered;
        int atLeastMs;
    };
    const Case cases[] = {
        {"refused", {"Master server error", 0, false}, true, 0},
        {"late", {"", 400, false}, true, 400},
        {"silent", {"", 0, true}, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Settings settings;
        settings.scripts[master_stand_in::KindFindUser] = c.script;
        Serve(settings);
        // Taken before the connection is made, so the measured time includes connecting and can
        // only come out longer than the server's delay. The check is therefore a lower bound that
        // a slow machine cannot break.
        const auto start = std::chrono::steady_clock::now();
        std::unique_ptr<TcpPeer> guest = Client(master_stand_in::KindFindUser, "anyone", "seeker");
        if (!c.answered) {
            EXPECT_FALSE(guest->WaitFrames(1, QuietMs + 200));
            // Silence must leave the link open: a closed connection would tell the client that
            // something went wrong instead of letting it wait.
            EXPECT_TRUE(guest->Open());
        } else {
            ASSERT_TRUE(guest->WaitFrames(1, ReplyMs));
            EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(guest->Arrived(0) - start).count(),
                      c.atLeastMs);
            const std::string expected = c.script.refusal.empty() ? "The user was not found online" : c.script.refusal;
            EXPECT_EQ(TextAt(guest->Frames()[0], 0, 32), expected);
        }
        server_->Stop();
    }
}

// All good settings are read into one object, which shows that each adds to what is there instead
// of resetting it. The number in front of the colon in --refuse and --delay is the request kind
// and so the index into scripts.
TEST(MasterStandInSettingsTest, CommandLineSettings)
{
    Settings settings;
    std::string error;
    for (const char *good : {"--host=127.0.0.2:63392:8", "--user=12:Racer", "--room=12", "--refuse=4:Not now",
                             "--delay=2:250", "--silent=0", "--entries=30", "--registration=1",
                             "--authorisation=3"}) {
        EXPECT_TRUE(master_stand_in::ReadSetting(good, &settings, &error)) << good << ": " << error;
    }
    ASSERT_EQ(settings.hosts.size(), 1u);
    EXPECT_EQ(settings.hosts[0].address, (NetAddress{0x7f000002u, 63392}));
    EXPECT_EQ(settings.hosts[0].flags, 8);
    EXPECT_EQ(settings.users[0].name, "Racer");
    EXPECT_EQ(settings.scripts[4].refusal, "Not now");
    EXPECT_EQ(settings.scripts[2].delayMs, 250);
    EXPECT_TRUE(settings.scripts[0].silent);
    EXPECT_EQ(settings.entriesPerPacket, 30);
    EXPECT_EQ(settings.registrationCode, 1);
    EXPECT_EQ(settings.authorisationResult, 3);
    // One fault each: no port, an address part above 255, an id that is not a number, a kind
    // beyond 6, a text too long for its 32-byte field, a packet size other than 10, 20 or 30, a
    // script file that does not exist, and an unknown option.
    for (const char *bad : {"--host=127.0.0.1", "--host=300.0.0.1:5", "--user=x:Name", "--refuse=9:text",
                            "--refuse=2:" "a text far longer than thirty-one characters", "--entries=15",
                            "--script=/nonexistent/file", "--bogus=1"}) {
        EXPECT_FALSE(master_stand_in::ReadSetting(bad, &settings, &error)) << bad;
    }
}

// The update offer from the command line: the records' fields where the
// program reads them, the counts on the first file record whatever the
// order of the settings, and what does not fit refused.
TEST(MasterStandInSettingsTest, UpdateOfferSettings)
{
    Settings settings;
    std::string error;
    // Mirrors and files are mixed, with a mirror first, so the counts must be brought up to date
    // as settings arrive. The description is the last field and keeps its comma, and both it and a
    // mirror's last two fields may be empty.
    for (const char *good : {"--update-mirror=127.0.0.1:8080/m1/,mirror one,Iceland",
                             "--update-file=data/misc/a.dat,70000,DEADbeef,1,First file, with a comma",
                             "--update-file=b.txt,3,0,0,", "--update-mirror=m2.test/x/,,"}) {
        EXPECT_TRUE(master_stand_in::ReadSetting(good, &settings, &error)) << good << ": " << error;
    }
    ASSERT_EQ(settings.updateFiles.size(), 2u);
    ASSERT_EQ(settings.updateMirrors.size(), 2u);
    struct FileCase {
        int index;
        int count;
        int mirrors;
        int restart;
        const char *name;
        const char *description;
        uint32_t size;
        uint32_t check;
    };
    for (const FileCase &c : {FileCase{0, 2, 2, 1, "data/misc/a.dat", "First file, with a comma", 70000, 0xdeadbeef},
                              FileCase{1, 0, 0, 0, "b.txt", "", 3, 0}}) {
        SCOPED_TRACE(c.name);
        const Bytes &record = settings.updateFiles[c.index];
        ASSERT_EQ(record.size(), 136u);
        EXPECT_EQ(Bytes(record.begin(), record.begin() + 4), (Bytes{'A', 'U', 'I', 0}));
        // Only the first record carries the counts, 2 and 2 here; the second has zero in both
        // bytes.
        EXPECT_EQ(record[9], c.count);
        EXPECT_EQ(record[10], c.mirrors);
        EXPECT_EQ(record[11], c.restart);
        // The fields follow one another: description at 20 for 60 bytes, name at 80 for 40, and
        // after a gap of eight bytes the size at 128 and the check value at 132, which ends the
        // record at 136.
        EXPECT_EQ(TextAt(record, 20, 60), c.description);
        EXPECT_EQ(TextAt(record, 80, 40), c.name);
        EXPECT_EQ(ReadLe32(record, 128), c.size);
        EXPECT_EQ(ReadLe32(record, 132), c.check);
        // Everything else zero: the unused bytes and the restarter field.
        for (size_t at : {4u, 8u, 12u, 19u, 120u, 127u}) {
            // The bytes tested are the ends of the three gaps, 4 to 8, 12 to 19 and 120 to 127,
            // where a field that ran over its edge would show first.
            EXPECT_EQ(record[at], 0) << "byte " << at;
        }
    }
    struct MirrorCase {
        const char *prefix;
        const char *webAddress;
        const char *country;
    };
    const MirrorCase mirrors[] = {{"127.0.0.1:8080/m1/", "mirror one", "Iceland"}, {"m2.test/x/", "", ""}};
    for (size_t i = 0; i < 2; ++i) {
        const Bytes &record = settings.updateMirrors[i];
        ASSERT_EQ(record.size(), 144u);
        EXPECT_EQ(Bytes(record.begin(), record.begin() + 4), (Bytes{'M', 'I', 'R', 0}));
        // The three fields fill the record without gaps: 4 + 80 = 84, 84 + 40 = 124, 124 + 20 =
        // 144.
        EXPECT_EQ(TextAt(record, 4, 80), mirrors[i].prefix);
        EXPECT_EQ(TextAt(record, 84, 40), mirrors[i].webAddress);
        EXPECT_EQ(TextAt(record, 124, 20), mirrors[i].country);
    }

    // Each of these strings is exactly as long as its field. That is one character too many, since
    // a zero must still follow the text.
    const std::string name40(40, 'n');
    const std::string description60(60, 'd');
    const std::string prefix80(80, 'p');
    const std::string country20(20, 'c');
    // Besides those lengths the list covers missing and surplus fields, an empty name, prefix or
    // check value, a negative size, a digit that is not hex, nine hex digits where 32 bits hold
    // eight, and a restart byte other than 0 or 1.
    for (const std::string &bad :
         {std::string("--update-file=a.dat,10,ff,1"), std::string("--update-file=,10,ff,1,x"),
          std::string("--update-file=a.dat,-1,ff,0,x"), std::string("--update-file=a.dat,10,fg,0,x"),
          std::string("--update-file=a.dat,10,123456789,0,x"), std::string("--update-file=a.dat,10,,0,x"),
          std::string("--update-file=a.dat,10,ff,2,x"), "--update-file=" + name40 + ",10,ff,0,x",
          "--update-file=a.dat,10,ff,0," + description60, std::string("--update-mirror=p/,web"),
          std::string("--update-mirror=,web,UK"), std::string("--update-mirror=p/,web,U,K"),
          "--update-mirror=" + prefix80 + ",web,UK", "--update-mirror=p/,web," + country20}) {
        EXPECT_FALSE(master_stand_in::ReadSetting(bad, &settings, &error)) << bad;
    }
    // A refused setting must leave nothing behind: the two files and two mirrors read before are
    // still the only ones.
    EXPECT_EQ(settings.updateFiles.size(), 2u);
    EXPECT_EQ(settings.updateMirrors.size(), 2u);
}

// The program kzv_master_stand_in: its port first on its output, the
// settings of its command line, a line for each packet, and exit code 0
// when ended.
TEST(MasterStandInProgramTest, TellsItsPortServesItsSettingsAndPrintsWhatCame)
{
    const std::filesystem::path folder = std::filesystem::absolute("stand_in_program");
    std::filesystem::create_directories(folder);
    child_process::ChildProcess program(build_paths::MasterStandIn(),
                                        {"kzv_master_stand_in", "--host=127.0.0.9:63392:8", "--user=12:Racer"}, folder,
                                        "out.txt", "err.txt");
    ASSERT_TRUE(program.Started());
    long port = 0;
    // Waits for the line's end and not just for some output, because a port read before that could
    // lack its last digits.
    ASSERT_TRUE(test_peer::WaitFor([&] { return program.Output().find('\n') != std::string::npos; }, ReplyMs))
        << program.Errors();
    port = std::strtol(program.Output().c_str(), nullptr, 10);
    ASSERT_GT(port, 0);
    ASSERT_LT(port, 65536);

    TcpPeer guest;
    ASSERT_TRUE(guest.Connect(static_cast<uint16_t>(port)));
    const Bytes request = BuildRegistration(master_stand_in::KindHostList, "", "Racer");
    ASSERT_TRUE(guest.SendFrame(request.data(), static_cast<int>(request.size())));
    ASSERT_TRUE(guest.WaitFrames(2, ReplyMs));
    EXPECT_EQ(ReadLe16(guest.Frames()[0], 2), 1);
    // Port 63392 is 0xf7a0, so its low byte 0xa0 comes first; the address keeps its written order
    // and the flags follow.
    EXPECT_EQ(Bytes(guest.Frames()[1].begin(), guest.Frames()[1].begin() + 7), (Bytes{127, 0, 0, 9, 0xa0, 0xf7, 8}));
    // Connection 1, kind 0, 76 bytes, tag KZV, and then the packet in hex, where 4b 5a 56 00 is
    // that tag with its zero. The program prints from a loop of its own, so the line can appear
    // after the guest already has its answer.
    EXPECT_TRUE(test_peer::WaitFor(
        [&] { return program.Output().find("packet 1 0 76 KZV 4b5a56000400") != std::string::npos; }, ReplyMs))
        << program.Output();
    // Zero is what main returns once its loop has ended and the server was stopped.
    EXPECT_EQ(program.Terminate(), 0);

    // A setting it cannot read ends it at once.
    child_process::ChildProcess wrong(build_paths::MasterStandIn(), {"kzv_master_stand_in", "--entries=7"}, folder, "out2.txt",
                                      "err2.txt");
    // The settings are read before anything is listening, so the program exits by itself with code
    // 2, and its error output names the setting it refused.
    EXPECT_EQ(wrong.WaitExit(ReplyMs), 2);
    EXPECT_NE(wrong.Errors().find("--entries=7"), std::string::npos);
}

}  // namespace
