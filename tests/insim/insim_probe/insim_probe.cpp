// insim_probe: an outside program's side of InSim on the command line, for
// trying the program's buttons, OutSim and OutGauge by hand beside
// `make run` and for the journeys (docs/insim_probe.md).
//
//   kzv_insim_probe [--port=29999] [--udp] [--local] [--name=probe]
//                   [--password=...] [--prefix=!] [--flags=N]
//                   [--button=SPEC]... [--outsim=PORT] [--outgauge=PORT]
//                   [--ssp=DELAY] [--ssg=DELAY] [--connect-ms=10000]
//                   [--seconds=N] [--all] [--no-insim]
//
// It connects to the program's InSim on 127.0.0.1 (TCP, or UDP with --udp),
// sends its init (flag 4 with --local: its buttons go on that program's
// screen), places the buttons of the command line and then prints one line
// for each thing that arrives:
//
//   version <version> <product> <InSim version>
//   btc reqi=R ucid=U clickid=C inst=I flags=F
//   btt reqi=R ucid=U clickid=C inst=I typein=T text="..."
//   bfn subtype=S (<name>) ucid=U clickid=C inst=I
//   outsim time=... ang=(x,y,z) heading=... pitch=... roll=... acc=(...) vel=(...) pos=(x,y,z) [id=N]
//   outgauge time=... car=XXX flags=0x.... gear=G speed=... rpm=... turbo=... fuel=... lights=0x.../0x...
//            throttle=... brake=... clutch=... d1="..." d2="..." [id=N]
//   packet size=N type=T reqi=R byte3=B     (other packets, with --all)
//   udp N bytes                             (a datagram of no known size)
//   closed                                  (the program closed the connection)
//
// Lines on its standard input place and remove buttons and send a few
// other packets (see Command below). It answers the program's keep-alives,
// and ends on "quit", SIGINT or SIGTERM (sending TINY_CLOSE), when the
// program closes the connection, or after --seconds. With --no-insim it
// only listens for OutSim and OutGauge (senders set up in cfg.txt).
//
// A button SPEC is key=value pairs separated by commas, the text last
// (it may hold commas): id (ClickID), l, t, w, h (0..200), style, inst
// (instance; 128 always on), typein, ucid, reqi, caption, text. Example:
//   --button=id=1,l=70,t=20,w=60,h=10,style=136,text=Click me

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "tests/insim/insim_client.h"

namespace {

using insim_client::Bytes;
using insim_client::InSimClient;
using insim_client::Received;

// Runs one InSim session from a single thread: main parses the options, and a Probe opens the UDP
// listeners, connects, sends the init and places the first buttons, in that order, because the
// init carries a listener's port. After that one loop alternates between reading commands from
// standard input and Show, which prints what arrived and answers keep-alives. StopAsked is the
// shared stop flag: the signal handler and the "quit" command set it, and the connect, init and
// main loops test it.
volatile sig_atomic_t StopAsked = 0;

// Does nothing but set the flag, since little else may be done inside a signal handler; the loops
// notice it on their next pass.
void OnStopSignal(int)
{
    StopAsked = 1;
}

// In the int fields that start at -1, that value means "not given", because 0 is itself accepted
// on the command line for the two ports and the two delays.
struct Options {
    uint16_t port = 29999;
    bool udp = false;
    uint16_t flags = 0;
    std::string name = "probe";
    std::string password;
    uint8_t prefix = 0;
    std::vector<std::string> buttons;
    int outSimPort = -1;
    int outGaugePort = -1;
    int ssp = -1;
    int ssg = -1;
    int connectMs = 10000;
    int seconds = 0;
    bool all = false;
    bool noInSim = false;
};

void Usage()
{
    std::fprintf(stderr,
                 "usage: kzv_insim_probe [--port=N] [--udp] [--local] [--name=NAME] [--password=PW]\n"
                 "       [--prefix=C] [--flags=N] [--button=SPEC]... [--outsim=PORT] [--outgauge=PORT]\n"
                 "       [--ssp=DELAY] [--ssg=DELAY] [--connect-ms=MS] [--seconds=N] [--all] [--no-insim]\n"
                 "SPEC: id=C,l=L,t=T,w=W,h=H[,style=S][,inst=I][,typein=N][,ucid=U][,reqi=R][,caption=X],text=...\n"
                 "stdin: button SPEC | del ID | clear | say TEXT | ssh NAME | tiny N | small N VALUE | quit\n");
}

// Base 0 lets the text be decimal, hex or octal: "16", "0x10" and "020" all give 16. Trailing
// characters such as "12x" are refused, a number too large for long is clamped by strtol, and *out
// is written only on success.
bool Number(const std::string &text, long low, long high, long *out)
{
    if (text.empty()) {
        return false;
    }
    char *end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 0);
    if (*end != '\0' || value < low || value > high) {
        return false;
    }
    *out = value;
    return true;
}

// "id=1,l=20,...,text=..." → a button; false with the reason on stderr.
bool ParseButton(const std::string &spec, insim_client::Button *button)
{
    // Each pass takes one pair and moves past its comma. For "id=1,l=20" the first pass finds '='
    // at 2 and the comma at 4, so the next starts at 5; the last pair has no comma, which puts at
    // beyond the end and stops the loop. On failure the button keeps the fields already read.
    size_t at = 0;
    while (at < spec.size()) {
        const size_t equals = spec.find('=', at);
        if (equals == std::string::npos) {
            std::fprintf(stderr, "button: no '=' in \"%s\"\n", spec.c_str() + at);
            return false;
        }
        const std::string key = spec.substr(at, equals - at);
        // Takes the whole remainder, commas included, which is why text has to be the last key:
        // anything after it becomes part of the text.
        if (key == "text") {
            button->text = spec.substr(equals + 1);
            return true;
        }
        size_t comma = spec.find(',', equals);
        if (comma == std::string::npos) {
            comma = spec.size();
        }
        const std::string value = spec.substr(equals + 1, comma - equals - 1);
        at = comma + 1;
        if (key == "caption") {
            // Presence is recorded apart from the content, so "caption=" with nothing after it
            // still counts as a caption. Unlike the text, a caption ends at the first comma.
            button->hasCaption = true;
            button->caption = value;
            continue;
        }
        long number = 0;
        // This checks only that the value fits a byte. A width of 201 passes here and goes to the
        // program as it is.
        if (!Number(value, 0, 255, &number)) {
            std::fprintf(stderr, "button: %s=%s is not a number 0..255\n", key.c_str(), value.c_str());
            return false;
        }
        const uint8_t byte = static_cast<uint8_t>(number);
        if (key == "id") {
            button->clickId = byte;
        } else if (key == "l") {
            button->left = byte;
        } else if (key == "t") {
            button->top = byte;
        } else if (key == "w") {
            button->width = byte;
        } else if (key == "h") {
            button->height = byte;
        } else if (key == "style") {
            button->style = byte;
        } else if (key == "inst") {
            button->instance = byte;
        } else if (key == "typein") {
            button->typeIn = byte;
        } else if (key == "ucid") {
            button->ucid = byte;
        } else if (key == "reqi") {
            button->reqI = byte;
        } else {
            std::fprintf(stderr, "button: unknown key \"%s\"\n", key.c_str());
            return false;
        }
    }
    return true;
}

// The value is checked inside each condition of the chain, so a known key with a bad value, such
// as --port=0, matches no branch and ends in the final else with the same message as an unknown
// key.
bool ParseOptions(int argc, char **argv, Options *options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const size_t equals = arg.find('=');
        // Without '=' the position is npos, so substr yields the whole argument as the key and the
        // value stays empty.
        const std::string key = arg.substr(0, equals);
        const std::string value = equals == std::string::npos ? "" : arg.substr(equals + 1);
        long number = 0;
        // Stores the port itself when it is valid, which is why the --outsim and --outgauge
        // branches have empty bodies. Port 0 is allowed here, unlike for --port.
        const auto port = [&](int *out) {
            if (!Number(value, 0, 65535, &number)) {
                return false;
            }
            *out = static_cast<int>(number);
            return true;
        };
        if (key == "--port" && Number(value, 1, 65535, &number)) {
            options->port = static_cast<uint16_t>(number);
        } else if (key == "--udp") {
            options->udp = true;
        } else if (key == "--local") {
            // Flags are OR-ed in, here and for --flags, so the two options combine in either order
            // and repeated --flags add up.
            options->flags |= insim_client::InitLocal;
        } else if (key == "--flags" && Number(value, 0, 65535, &number)) {
            options->flags |= static_cast<uint16_t>(number);
        } else if (key == "--name") {
            options->name = value;
        } else if (key == "--password") {
            options->password = value;
        } else if (key == "--prefix" && value.size() == 1) {
            options->prefix = static_cast<uint8_t>(value[0]);
        } else if (key == "--button" && !value.empty()) {
            // The spec is kept as text and parsed only in Start, so a mistake in it is reported
            // after the connection and init have succeeded.
            options->buttons.push_back(value);
        } else if (key == "--outsim" && port(&options->outSimPort)) {
        } else if (key == "--outgauge" && port(&options->outGaugePort)) {
        } else if (key == "--ssp" && Number(value, 0, 255, &number)) {
            options->ssp = static_cast<int>(number);
        } else if (key == "--ssg" && Number(value, 0, 255, &number)) {
            options->ssg = static_cast<int>(number);
        } else if (key == "--connect-ms" && Number(value, 0, 600000, &number)) {
            options->connectMs = static_cast<int>(number);
        } else if (key == "--seconds" && Number(value, 0, 86400, &number)) {
            options->seconds = static_cast<int>(number);
        } else if (key == "--all") {
            options->all = true;
        } else if (key == "--no-insim") {
            options->noInSim = true;
        } else {
            std::fprintf(stderr, "unknown or bad option: %s\n", arg.c_str());
            return false;
        }
    }
    return true;
}

// A text printed between quotes: bytes below 32, the quote and the
// backslash escaped.
std::string Quoted(const std::string &text)
{
    // The result keeps every text on one output line: a newline becomes \x0a and a quote \x22.
    // Bytes from 128 up pass through unchanged in whatever encoding they came.
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c < 32 || c == '"' || c == '\\' || c == 127) {
            char escaped[8];
            // c must be unsigned: a negative char would be widened to eight hex digits and cut off
            // by the small buffer.
            std::snprintf(escaped, sizeof(escaped), "\\x%02x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

const char *BfnName(uint8_t subtype)
{
    switch (subtype) {
    case insim_client::BfnDel:
        return "delete";
    case insim_client::BfnClear:
        return "clear";
    case insim_client::BfnUserClear:
        return "user clear";
    case insim_client::BfnRequest:
        return "request";
    }
    return "unknown";
}

// A datagram carries no type here, so the parsers are tried in turn, OutSim before OutGauge, and
// the first that accepts the bytes decides the line. The id is printed only when the packet had
// one.
void PrintDatagram(const Bytes &bytes)
{
    insim_client::OutSimPacket sim;
    insim_client::OutGaugePacket gauge;
    if (insim_client::ParseOutSim(bytes, &sim)) {
        std::printf("outsim time=%u ang=(%g,%g,%g) heading=%g pitch=%g roll=%g acc=(%g,%g,%g) vel=(%g,%g,%g) "
                    "pos=(%d,%d,%d)",
                    sim.timeMs, sim.angularVelocity[0], sim.angularVelocity[1], sim.angularVelocity[2], sim.heading,
                    sim.pitch, sim.roll, sim.acceleration[0], sim.acceleration[1], sim.acceleration[2],
                    sim.velocity[0], sim.velocity[1], sim.velocity[2], sim.position[0], sim.position[1],
                    sim.position[2]);
        if (sim.hasId) {
            std::printf(" id=%u", sim.id);
        }
        std::printf("\n");
    } else if (insim_client::ParseOutGauge(bytes, &gauge)) {
        std::printf("outgauge time=%u car=%s flags=0x%04x gear=%u speed=%g rpm=%g turbo=%g fuel=%g "
                    "lights=0x%x/0x%x throttle=%g brake=%g clutch=%g d1=%s d2=%s",
                    gauge.timeMs, Quoted(gauge.car).c_str(), gauge.flags, gauge.gear, gauge.speed, gauge.rpm,
                    gauge.turbo, gauge.fuel, gauge.dashLights, gauge.showLights, gauge.throttle, gauge.brake,
                    gauge.clutch, Quoted(gauge.display1).c_str(), Quoted(gauge.display2).c_str());
        if (gauge.hasId) {
            std::printf(" id=%u", gauge.id);
        }
        std::printf("\n");
    } else {
        std::printf("udp %zu bytes\n", bytes.size());
    }
}

class Probe {
public:
    explicit Probe(const Options &options) : options_(options) {}

    // Retries until the program listens, so the probe may be started first. The time limit is
    // tested only after a failed attempt, so --connect-ms=0 still tries once and the total wait
    // can run somewhat over the limit.
    bool Connect()
    {
        const auto start = std::chrono::steady_clock::now();
        for (;;) {
            if (options_.udp ? client_.OpenUdp(options_.port) : client_.ConnectTcp(options_.port, 200)) {
                return true;
            }
            const auto waited = std::chrono::steady_clock::now() - start;
            if (StopAsked || waited > std::chrono::milliseconds(options_.connectMs)) {
                return false;
            }
            usleep(100 * 1000);
        }
    }

    // Has to run before Init, which tells the program the port of own_. A listener is opened only
    // if its option was given, and the first failure ends the method.
    bool OpenListeners()
    {
        if (options_.ssp >= 0 || options_.ssg >= 0) {
            // Port 0 asks the system for any free port, so the number actually assigned is read
            // back with Port() for the output and the init.
            if (!own_.Open(0)) {
                return false;
            }
            std::printf("listening port=%u (SMALL_SSP / SMALL_SSG)\n", own_.Port());
        }
        if (options_.outSimPort >= 0) {
            if (!outSim_.Open(static_cast<uint16_t>(options_.outSimPort))) {
                return false;
            }
            std::printf("listening outsim port=%u\n", outSim_.Port());
        }
        if (options_.outGaugePort >= 0) {
            if (!outGauge_.Open(static_cast<uint16_t>(options_.outGaugePort))) {
                return false;
            }
            std::printf("listening outgauge port=%u\n", outGauge_.Port());
        }
        return true;
    }

    bool Init()
    {
        insim_client::Init init;
        init.reqI = 1;
        init.udpPort = own_.Port();
        init.flags = options_.flags;
        init.prefix = options_.prefix;
        init.password = options_.password;
        init.name = options_.name;
        insim_client::Version version;
        // By UDP nothing tells that the program listens yet: the init goes
        // again every two seconds until it is answered (one that waited in
        // the socket meanwhile is answered "already received ISI").
        const int attemptMs = options_.udp ? 2000 : 10000;
        // The limit is measured afresh from here, not from the start of Connect. By TCP one
        // unanswered attempt is final; by UDP, with the default 10000 ms, about five attempts of
        // 2000 ms fit.
        const auto start = std::chrono::steady_clock::now();
        while (!client_.SendInit(init, attemptMs, &version)) {
            const auto waited = std::chrono::steady_clock::now() - start;
            if (!options_.udp || StopAsked || waited > std::chrono::milliseconds(options_.connectMs)) {
                return false;
            }
        }
        std::printf("version %s %s %u\n", version.version.c_str(), version.product.c_str(), version.inSimVersion);
        // Skips what was logged during the handshake, so Show starts with the first packet after
        // the version reply.
        shown_ = client_.Log().size();
        return true;
    }

    // Shared by the command line and the "button" command. A spec that does not parse sends
    // nothing, and its reason is already on stderr.
    bool PlaceButton(const std::string &spec)
    {
        insim_client::Button button;
        return ParseButton(spec, &button) && client_.Send(insim_client::BuildBtn(button));
    }

    // Stops at the first button that fails; those before it have already been sent. The results of
    // the two delay requests are not looked at.
    bool Start()
    {
        for (const std::string &spec : options_.buttons) {
            if (!PlaceButton(spec)) {
                return false;
            }
        }
        // Tests for 0 or more, not for non-zero, so --ssp=0 is sent as a request with value 0
        // while a missing option sends nothing.
        if (options_.ssp >= 0) {
            client_.Send(insim_client::BuildSmall(0, insim_client::SmallSsp, static_cast<uint32_t>(options_.ssp)));
        }
        if (options_.ssg >= 0) {
            client_.Send(insim_client::BuildSmall(0, insim_client::SmallSsg, static_cast<uint32_t>(options_.ssg)));
        }
        return true;
    }

    // One line of the standard input.
    bool Command(const std::string &line)
    {
        std::istringstream words(line);
        std::string word;
        words >> word;
        std::string rest;
        // Skips the blanks after the first word and keeps the rest of the line whole, so "say
        // hello there" passes "hello there" on with its inner space.
        std::getline(words >> std::ws, rest);
        long number = 0;
        long value = 0;
        if (word.empty()) {
            return true;
        }
        if (word == "quit") {
            // Only sets the flag: the main loop still handles the complete lines already read and
            // calls Show once more before it ends.
            StopAsked = 1;
            return true;
        }
        // Stays false for an unknown word, a bad number and a failed send alike, so all three end
        // in the same "refused" line.
        bool sent = false;
        if (word == "button") {
            sent = PlaceButton(rest);
        } else if (word == "del" && Number(rest, 0, 255, &number)) {
            sent = client_.Send(insim_client::BuildBfn(insim_client::BfnDel, 0, static_cast<uint8_t>(number)));
        } else if (word == "clear") {
            sent = client_.Send(insim_client::BuildBfn(insim_client::BfnClear, 0, 0));
        } else if (word == "say") {
            sent = client_.Send(insim_client::BuildMst(rest));
        } else if (word == "ssh") {
            sent = client_.Send(insim_client::BuildSsh(2, rest));
        } else if (word == "tiny" && Number(rest, 0, 255, &number)) {
            // The request id 3 differs from the 2 of "ssh" and the 1 of the init, so an answer
            // that repeats its id can be matched to its command in the --all output.
            sent = client_.Send(insim_client::BuildTiny(3, static_cast<uint8_t>(number)));
        } else if (word == "small") {
            std::istringstream numbers(rest);
            std::string a;
            std::string b;
            numbers >> a >> b;
            // A missing second number leaves b empty, which Number refuses. The value may use all
            // 32 bits, so the upper bound is 0xffffffff.
            sent = Number(a, 0, 255, &number) && Number(b, 0, 0xffffffffL, &value) &&
                   client_.Send(insim_client::BuildSmall(0, static_cast<uint8_t>(number), static_cast<uint32_t>(value)));
        }
        if (!sent) {
            std::printf("refused: %s\n", line.c_str());
        }
        return sent;
    }

    // Everything that came since the last look, printed.
    void Show()
    {
        client_.Pump();
        const std::vector<Received> &log = client_.Log();
        // The client keeps its whole log and shown_ is the index of the first packet not yet
        // handled, so each packet is handled once however often Show runs.
        for (; shown_ < log.size(); ++shown_) {
            ShowPacket(log[shown_].bytes);
        }
        for (insim_client::UdpListener *listener : {&own_, &outSim_, &outGauge_}) {
            Received datagram;
            // Pending is asked first and the wait is 0, so all queued datagrams are drained
            // without holding up the loop.
            while (listener->Pending() > 0 && listener->Wait(0, &datagram)) {
                PrintDatagram(datagram.bytes);
            }
        }
        // Tested after the log loop, so packets that came before the close are printed ahead of
        // "closed". The flag keeps the line from repeating on later calls.
        if (client_.TcpClosed() && !closedShown_) {
            closedShown_ = true;
            std::printf("closed\n");
        }
    }

    // Becomes true only once Show has printed "closed", so the main loop does not end with
    // received packets unprinted.
    bool Closed() const { return closedShown_; }

    // Says goodbye unless the program has already hung up, in which case nobody is left to receive
    // it.
    void Close()
    {
        if (!closedShown_) {
            client_.Send(insim_client::BuildTiny(0, insim_client::TinyClose));
        }
    }

private:
    // The first parser that accepts the bytes decides. A keep-alive is answered silently, even
    // with --all, while a tiny packet of another subtype falls through to the general line.
    void ShowPacket(const Bytes &bytes)
    {
        insim_client::ButtonClick click;
        insim_client::ButtonText text;
        insim_client::ButtonFunction function;
        insim_client::Tiny tiny;
        if (insim_client::ParseBtc(bytes, &click)) {
            std::printf("btc reqi=%u ucid=%u clickid=%u inst=%u flags=%u\n", click.reqI, click.ucid, click.clickId,
                        click.instance, click.flags);
        } else if (insim_client::ParseBtt(bytes, &text)) {
            std::printf("btt reqi=%u ucid=%u clickid=%u inst=%u typein=%u text=%s\n", text.reqI, text.ucid,
                        text.clickId, text.instance, text.typeIn, Quoted(text.text).c_str());
        } else if (insim_client::ParseBfn(bytes, &function)) {
            std::printf("bfn subtype=%u (%s) ucid=%u clickid=%u inst=%u\n", function.subtype,
                        BfnName(function.subtype), function.ucid, function.clickId, function.instance);
        } else if (insim_client::ParseTiny(bytes, &tiny) && tiny.subtype == insim_client::TinyNone) {
            // A keep-alive, answered.
            client_.Send(insim_client::BuildTiny(0, insim_client::TinyNone));
        } else if (options_.all && bytes.size() >= 4) {
            std::printf("packet size=%zu type=%u reqi=%u byte3=%u\n", bytes.size(), bytes[1], bytes[2], bytes[3]);
        }
    }

    // A reference, not a copy: the Options object must outlive the Probe. In main it is declared
    // first and so destroyed last.
    const Options &options_;
    InSimClient client_;
    insim_client::UdpListener own_;
    insim_client::UdpListener outSim_;
    insim_client::UdpListener outGauge_;
    size_t shown_ = 0;
    bool closedShown_ = false;
};

}  // namespace

int main(int argc, char **argv)
{
    // Standard output into a pipe or file is normally buffered in full; line buffering lets a
    // reader see each event as it happens. It must be set before anything is printed.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    Options options;
    if (!ParseOptions(argc, argv, &options)) {
        Usage();
        return 2;
    }
    // Zeroed flags leave out SA_RESTART, so a signal interrupts a blocking poll or sleep and the
    // stop flag is seen promptly.
    struct sigaction action = {};
    action.sa_handler = OnStopSignal;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // Otherwise writing to a connection the program has closed would kill the process; ignored,
    // the write just fails and the close can be reported.
    signal(SIGPIPE, SIG_IGN);

    Probe probe(options);
    if (!probe.OpenListeners()) {
        std::fprintf(stderr, "kzv_insim_probe: a UDP port could not be opened\n");
        return 1;
    }
    if (options.noInSim) {
        // Only the listeners: OutSim and OutGauge set up in cfg.txt.
    } else if (!probe.Connect()) {
        std::fprintf(stderr, "kzv_insim_probe: no InSim on 127.0.0.1:%u\n", options.port);
        return 1;
    }
    if (!options.noInSim && !probe.Init()) {
        std::fprintf(stderr, "kzv_insim_probe: the init was not answered\n");
        return 1;
    }
    if (!options.noInSim && !probe.Start()) {
        std::fprintf(stderr, "kzv_insim_probe: a button of the command line is wrong\n");
        // The session is already open at this point, so it is ended properly before leaving. Exit
        // code 2 marks a bad command line, 1 a failed port, connection or init.
        probe.Close();
        return 2;
    }

    // --seconds counts from here, so the time spent connecting and waiting for the init's answer
    // is not part of it.
    const auto start = std::chrono::steady_clock::now();
    std::string input;
    bool inputOpen = true;
    while (!StopAsked && !probe.Closed()) {
        if (options.seconds > 0 && std::chrono::steady_clock::now() - start > std::chrono::seconds(options.seconds)) {
            break;
        }
        pollfd stdinPoll{STDIN_FILENO, POLLIN, 0};
        // The 10 ms timeout paces the loop: a command is taken as soon as it is there, and
        // arriving packets wait about that long at most when the input is quiet.
        if (inputOpen && poll(&stdinPoll, 1, 10) > 0) {
            char buffer[512];
            const ssize_t n = read(STDIN_FILENO, buffer, sizeof(buffer));
            if (n <= 0) {
                // At end of input poll would report readiness forever and the loop would spin, so
                // polling stops and the short sleep below takes over the pacing. The probe itself
                // keeps running.
                inputOpen = false;
            } else {
                input.append(buffer, static_cast<size_t>(n));
            }
            // A read may end in the middle of a line. With "del 5\ncle" in the buffer, "del 5"
            // runs and "cle" stays until the rest arrives.
            for (size_t end; (end = input.find('\n')) != std::string::npos;) {
                probe.Command(input.substr(0, end));
                input.erase(0, end + 1);
            }
        } else if (!inputOpen) {
            usleep(10 * 1000);
        }
        // Runs on every pass, with or without input, because keep-alives are answered from here as
        // well.
        probe.Show();
    }
    if (!options.noInSim) {
        probe.Close();
    }
    return 0;
}
