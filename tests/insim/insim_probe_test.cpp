// The InSim probe (kzv_insim_probe) against a stand-in for the program made
// of this test's own sockets on 127.0.0.1: the bytes it sends are checked
// against the packet tables written out here (the init, buttons from its
// command line and its standard input, deletes, the keep-alive answer and
// TINY_CLOSE), and what it prints for each packet and datagram it is sent
// (clicks, typed texts, button requests, OutSim and OutGauge) is read back
// from its output.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/net_socket.h"
#include "tests/build_paths.h"
#include "tests/child_process.h"
#include "tests/insim/insim_client.h"

namespace {

namespace fs = std::filesystem;
using insim_client::Bytes;

// The upper limit for each wait in these tests: the connection, a packet, an output line and the
// probe's exit. A wait that runs out shows up as false or an empty string, which the assertions
// then report.
constexpr int ProbeWaitMs = 15000;

// The program's side: a TCP listener on a free port of 127.0.0.1 and the
// one connection it takes.
class ProbeStandIn {
public:
    ProbeStandIn()
    {
        NetError error;
        listener_ = NetSockets().OpenTcp(&error);
        // Port 0 lets the system choose a free port, so the real number can only be read back
        // after the bind. If any step fails, port_ stays 0, and the test checks for that before it
        // starts the probe.
        if (listener_ != NoNetSocket && NetSockets().Bind(listener_, NetAddress{NetLoopbackIp, 0}, true, &error) &&
            NetSockets().Listen(listener_, 4, &error)) {
            NetAddress address;
            NetSockets().LocalAddress(listener_, &address);
            port_ = address.port;
        }
    }
    ~ProbeStandIn()
    {
        NetSockets().Close(connection_);
        NetSockets().Close(listener_);
    }
    uint16_t Port() const { return port_; }

    bool Accept()
    {
        // The accept is tried again on each poll, and connection_ stays NoNetSocket until a peer
        // has connected. Next() and Send() use that socket, so this must have succeeded first.
        return child_process::WaitFor(
            [&] {
                NetAddress peer;
                NetError error;
                connection_ = NetSockets().Accept(listener_, &peer, &error);
                return connection_ != NoNetSocket;
            },
            ProbeWaitMs);
    }

    // The next packet of the stream, cut by its size byte.
    bool Next(Bytes *packet)
    {
        // TCP keeps no packet boundaries: one read may bring half a packet or several. Bytes
        // therefore collect in stream_, which lives on between calls, and whatever follows the
        // packet taken is kept for the next call.
        const bool whole = child_process::WaitFor(
            [&] {
                uint8_t buffer[512];
                const NetIoResult result = NetSockets().Receive(connection_, buffer, sizeof(buffer));
                if (result.error == NetError::None && result.bytes > 0) {
                    stream_.insert(stream_.end(), buffer, buffer + result.bytes);
                }
                // A packet is whole once stream_ holds as many bytes as its first byte says. With
                // 24 as the first byte and 20 bytes received, the wait goes on. A size of 0 never
                // counts as whole, so it ends in a timeout instead of an empty packet.
                return !stream_.empty() && stream_[0] != 0 && stream_.size() >= stream_[0];
            },
            ProbeWaitMs);
        if (!whole) {
            return false;
        }
        // The copy has to come before the erase, since stream_[0] is the size of this packet only
        // until its bytes are removed.
        packet->assign(stream_.begin(), stream_.begin() + stream_[0]);
        stream_.erase(stream_.begin(), stream_.begin() + stream_[0]);
        return true;
    }

    bool Send(const Bytes &packet)
    {
        const NetIoResult result =
            NetSockets().Send(connection_, packet.data(), static_cast<int>(packet.size()));
        // A send that takes only part of the packet counts as a failure; the rest is not retried.
        return result.error == NetError::None && result.bytes == static_cast<int>(packet.size());
    }

private:
    NetSocket listener_ = NoNetSocket;
    NetSocket connection_ = NoNetSocket;
    uint16_t port_ = 0;
    Bytes stream_;
};

// The probe as a process; its output read back line by line.
class ProbeProcess {
public:
    ProbeProcess(const std::string &name, const std::vector<std::string> &args) : folder_(fs::absolute(name))
    {
        // The folder must exist before the process starts, because its output and error files are
        // placed there.
        fs::create_directories(folder_);
        std::vector<std::string> all = {"kzv_insim_probe"};
        all.insert(all.end(), args.begin(), args.end());
        process_ = std::make_unique<child_process::ChildProcess>(build_paths::InSimProbe(), all, folder_, "out.txt",
                                                                  "err.txt");
    }
    child_process::ChildProcess &Process() { return *process_; }

    // Splits the whole output so far on every call and consumes nothing, so lines can be looked up
    // in any order.
    std::vector<std::string> Lines() const
    {
        std::vector<std::string> lines;
        std::istringstream text(process_->Output());
        for (std::string line; std::getline(text, line);) {
            lines.push_back(line);
        }
        return lines;
    }
    // The first output line that starts with `prefix`, within the wait.
    std::string WaitLine(const std::string &prefix)
    {
        // The search starts from the first line each time, so a second wait for the same prefix
        // would return the old line again; the tests wait for each prefix once. A timeout gives an
        // empty string. The prefix must stand at the very start: "outsim " does not match
        // "listening outsim port=...".
        std::string found;
        child_process::WaitFor(
            [&] {
                for (const std::string &line : Lines()) {
                    if (line.rfind(prefix, 0) == 0) {
                        found = line;
                        return true;
                    }
                }
                return false;
            },
            ProbeWaitMs);
        return found;
    }
    std::string Report() const { return "output:\n" + process_->Output() + "errors:\n" + process_->Errors(); }

private:
    fs::path folder_;
    std::unique_ptr<child_process::ChildProcess> process_;
};

// An IS_VER of 20 bytes that carries back the ReqI of the init. The copies leave out the
// terminating zeros, which the zero-filled packet already supplies.
Bytes VersionPacket(uint8_t reqI)
{
    Bytes packet(20, 0);
    packet[0] = 20;
    packet[1] = insim_client::IsVer;
    packet[2] = reqI;
    std::memcpy(&packet[4], "0.5Z28", 6);
    std::memcpy(&packet[12], "KZV", 3);
    packet[18] = 4;
    return packet;
}

void PutFloat(Bytes &packet, size_t at, float value)
{
    std::memcpy(&packet[at], &value, sizeof(value));
}

// Writes the low byte first whatever the machine's byte order: 65536 becomes 0, 0, 1, 0. Negative
// values are passed as their two's complement, so -2 becomes fe ff ff ff.
void PutWord(Bytes &packet, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        packet[at + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// Gives the number after "port=", reading up to the first character that is not a digit. A line
// without it, such as the empty one from a timed-out wait, gives 0.
uint16_t ListeningPort(const std::string &line)
{
    const size_t at = line.find("port=");
    return at == std::string::npos ? 0 : static_cast<uint16_t>(std::stoi(line.substr(at + 5)));
}

TEST(InSimProbeTest, ThePacketsItSendsFollowTheTablesAndItPrintsWhatComesBack)
{
    ProbeStandIn program;
    ASSERT_NE(program.Port(), 0);
    ProbeProcess probe("probe_packets", {"--port=" + std::to_string(program.Port()), "--local", "--name=Tester", "--prefix=!",
                        "--button=id=5,l=1,t=2,w=3,h=4,style=200,inst=128,typein=0,reqi=9,caption=Cap,text=a,b"});
    ASSERT_TRUE(program.Accept()) << probe.Report();

    Bytes packet;
    {
        SCOPED_TRACE("the init: flag 4, the prefix and the name; answered with IS_VER");
        ASSERT_TRUE(program.Next(&packet)) << probe.Report();
        ASSERT_EQ(packet.size(), 44u);
        EXPECT_EQ(packet[1], insim_client::IsInit);
        EXPECT_NE(packet[2], 0) << "a ReqI for the version";
        // The flags are a 16-bit word with the low byte first, so 4 means byte 6 is 4 and byte 7
        // is 0.
        EXPECT_EQ(packet[6] | packet[7] << 8, 4);
        EXPECT_EQ(packet[9], '!');
        EXPECT_EQ(insim_client::TextField(packet, 28, 16), "Tester");
        ASSERT_TRUE(program.Send(VersionPacket(packet[2])));
        EXPECT_EQ(probe.WaitLine("version "), "version 0.5Z28 KZV 4") << probe.Report();
    }
    {
        SCOPED_TRACE("the command line's button: the caption between zeros, the text with commas, padded to 4");
        ASSERT_TRUE(program.Next(&packet)) << probe.Report();
        // Twelve fixed bytes, then the text part: a zero, "Cap", a zero, "a,b" and a closing zero
        // make 9, padded to 12, so the size byte is 24.
        const Bytes expected = {24, 45, 9, 0, 5, 128, 200, 0, 1, 2, 3, 4, 0, 'C', 'a', 'p', 0, 'a', ',', 'b', 0, 0, 0, 0};
        EXPECT_EQ(packet, expected);
    }
    {
        SCOPED_TRACE("what the program sends is printed, a keep-alive answered");
        ASSERT_TRUE(program.Send({8, insim_client::IsBtc, 9, 3, 5, 136, 6, 0}));
        // Eight fixed bytes and a 96-byte text field. The quotes in the text are expected back as
        // \x22, which keeps them apart from the quotes the probe prints around it.
        Bytes typed(104, 0);
        typed[0] = 104;
        typed[1] = insim_client::IsBtt;
        typed[2] = 9;
        typed[4] = 5;
        typed[5] = 136;
        typed[6] = 20;
        std::memcpy(&typed[8], "x \"y\"", 5);
        ASSERT_TRUE(program.Send(typed));
        ASSERT_TRUE(program.Send({8, insim_client::IsBfn, 0, 2, 7, 0, 0, 0}));
        ASSERT_TRUE(program.Send({4, insim_client::IsTiny, 0, 0}));
        EXPECT_EQ(probe.WaitLine("btc "), "btc reqi=9 ucid=3 clickid=5 inst=136 flags=6");
        EXPECT_EQ(probe.WaitLine("btt "), "btt reqi=9 ucid=0 clickid=5 inst=136 typein=20 text=\"x \\x22y\\x22\"");
        EXPECT_EQ(probe.WaitLine("bfn "), "bfn subtype=2 (user clear) ucid=7 clickid=0 inst=0");
        // The next packet being the keep-alive answer also shows that the three packets before it
        // made the probe send nothing.
        ASSERT_TRUE(program.Next(&packet)) << probe.Report();
        EXPECT_EQ(packet, (Bytes{4, insim_client::IsTiny, 0, 0}));
    }
    {
        SCOPED_TRACE("standard input: a text change, a delete, a clear, a refusal, quit");
        ASSERT_TRUE(probe.Process().Send("button id=1,l=0,t=0,w=0,h=0,text=new"));
        ASSERT_TRUE(program.Next(&packet)) << probe.Report();
        // "new" and its closing zero fill exactly 4 bytes, so no padding follows and the size is
        // 12 + 4 = 16. The ReqI is 1 although the line names none.
        EXPECT_EQ(packet, (Bytes{16, 45, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 'n', 'e', 'w', 0}));
        ASSERT_TRUE(probe.Process().Send("del 5"));
        ASSERT_TRUE(program.Next(&packet)) << probe.Report();
        EXPECT_EQ(packet, (Bytes{8, 42, 0, 0, 0, 5, 0, 0}));
        ASSERT_TRUE(probe.Process().Send("clear"));
        ASSERT_TRUE(program.Next(&packet)) << probe.Report();
        EXPECT_EQ(packet, (Bytes{8, 42, 0, 1, 0, 0, 0, 0}));
        // An id of 300 does not fit the packet's one-byte field. The packet read after "quit" is
        // the TINY_CLOSE, so the refused line sent nothing.
        ASSERT_TRUE(probe.Process().Send("button id=300,text=x"));
        EXPECT_EQ(probe.WaitLine("refused"), "refused: button id=300,text=x");
        ASSERT_TRUE(probe.Process().Send("quit"));
        ASSERT_TRUE(program.Next(&packet)) << probe.Report();
        EXPECT_EQ(packet, (Bytes{4, insim_client::IsTiny, 0, insim_client::TinyClose}));
        EXPECT_EQ(probe.Process().WaitExit(ProbeWaitMs), 0) << probe.Report();
    }
}

TEST(InSimProbeTest, ItPrintsOutSimAndOutGaugeDatagramsByTheirSize)
{
    // With port 0 the probe picks free ports itself, and its "listening" lines are the only way to
    // learn them. Waiting for those lines also ensures the sockets are open before the first
    // datagram goes out.
    ProbeProcess probe("probe_datagrams", {"--no-insim", "--outsim=0", "--outgauge=0"});
    const uint16_t outSimPort = ListeningPort(probe.WaitLine("listening outsim "));
    const uint16_t outGaugePort = ListeningPort(probe.WaitLine("listening outgauge "));
    ASSERT_NE(outSimPort, 0) << probe.Report();
    ASSERT_NE(outGaugePort, 0) << probe.Report();

    NetError error;
    const NetSocket sender = NetSockets().OpenUdp(&error);
    ASSERT_NE(sender, NoNetSocket);
    const auto send = [&](uint16_t port, const Bytes &datagram) {
        const NetIoResult result = NetSockets().SendTo(sender, NetAddress{NetLoopbackIp, port}, datagram.data(),
                                                       static_cast<int>(datagram.size()));
        EXPECT_EQ(result.bytes, static_cast<int>(datagram.size()));
    };

    // The 68 bytes are the time, twelve floats from 4 to 51, three integer coordinates from 52 and
    // the id at 64. Offset 16 is the heading and 44 the middle velocity component.
    Bytes outSim(68, 0);
    PutWord(outSim, 0, 1230);
    PutFloat(outSim, 16, 1.5f);
    PutFloat(outSim, 44, -2.0f);
    PutWord(outSim, 52, 65536);
    PutWord(outSim, 56, static_cast<uint32_t>(-2));
    PutWord(outSim, 60, 3);
    PutWord(outSim, 64, 7);
    send(outSimPort, outSim);
    EXPECT_EQ(probe.WaitLine("outsim "),
              "outsim time=1230 ang=(0,0,0) heading=1.5 pitch=0 roll=0 acc=(0,0,0) vel=(0,-2,0) pos=(65536,-2,3) id=7")
        << probe.Report();

    Bytes outGauge(92, 0);
    PutWord(outGauge, 0, 20);
    std::memcpy(&outGauge[4], "ABC", 3);
    // Bytes 8 and 9 form the flags with the low byte first, giving 0xc000; the gear is the single
    // byte after them.
    outGauge[8] = 0x00;
    outGauge[9] = 0xc0;
    outGauge[10] = 3;
    PutFloat(outGauge, 12, 12.5f);
    PutFloat(outGauge, 16, 3000.0f);
    PutFloat(outGauge, 28, 0.5f);
    PutWord(outGauge, 40, 0x66);
    PutWord(outGauge, 44, 0x4);
    PutFloat(outGauge, 48, 1.0f);
    // The second text starts right behind this one at 76, so a reader that looked for a zero
    // instead of stopping at 16 characters would run on into "Brake Bal 60%".
    std::memcpy(&outGauge[60], "Fuel 50.0%  2.0L", 16);  // the whole field, no zero
    std::memcpy(&outGauge[76], "Brake Bal 60%", 13);
    send(outGaugePort, outGauge);
    EXPECT_EQ(probe.WaitLine("outgauge "),
              "outgauge time=20 car=\"ABC\" flags=0xc000 gear=3 speed=12.5 rpm=3000 turbo=0 fuel=0.5 lights=0x66/0x4 "
              "throttle=1 brake=0 clutch=0 d1=\"Fuel 50.0%  2.0L\" d2=\"Brake Bal 60%\"")
        << probe.Report();

    // Ten bytes match neither the 68 of OutSim nor the 92 of OutGauge. The datagram goes to the
    // OutGauge port and is still expected as plain "udp", so the size decides and not the port
    // alone.
    send(outGaugePort, Bytes(10, 1));
    EXPECT_EQ(probe.WaitLine("udp "), "udp 10 bytes") << probe.Report();
    NetSockets().Close(sender);
    EXPECT_EQ(probe.Process().Terminate(), 0) << probe.Report();
}

}  // namespace
