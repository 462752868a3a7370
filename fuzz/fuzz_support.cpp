/*
 * Prepares what a target needs around the code it feeds, in layers that each call the one below: a
 * world or a car needs the simulation, the simulation needs the default data, and the data needs
 * the scratch folder. Function-local statics remember which layer is done, so a target may start
 * at whichever layer it needs and later inputs skip the costly work. Setup that fails mostly
 * aborts the process, so a broken environment is not taken for a result of the input. The
 * remaining functions put global state back between inputs, or check it after them.
 */
#include "fuzz/fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <unistd.h>

#include "app/simulation_services.h"
#include "core/car_table.h"
#include "core/fixed_math.h"
#include "core/skin_name_check.h"
#include "core/status_file.h"
#include "net/game_batch.h"
#include "net/guest_time_sync.h"
#include "net/race_packet_handlers.h"
#include "race/session_skins.h"
#include "net/reliable_packets.h"
#include "net/race_setup_packets.h"
#include "net/session_packets.h"
#include "net/socket_layer.h"
#include "net/state_checksum.h"
#include "net/track_change.h"
#include "platform/recording_device.h"
#include "platform/window.h"
#include "render/object_file.h"
#include "render/render_device.h"
#include "render/render_link.h"
#include "race/race_links.h"
#include "race/race_object.h"
#include "render/screen_modes.h"
#include "vehicle/car_data_loader.h"
#include "vehicle/car_object.h"
#include "vehicle/physics_world.h"
#include "vehicle/tyre_curves.h"
#include "world/layout.h"
#include "world/sphere_grid.h"
#include "world/track_sites.h"
#include "world/world.h"
#include "world/world_loader.h"
#include "tools/body_objects.h"
#include "tools/car_data_writer.h"
#include "tools/default_engines.h"
#include "tools/default_human.h"
#include "tools/default_skins.h"
#include "tools/default_textures.h"
#include "tools/default_track.h"
#include "tools/font_file.h"

namespace fs = std::filesystem;

namespace {

std::string &ScratchPath()
{
    // Constructed on the first call, before RemoveScratch is registered with atexit. Exit runs the
    // two in reverse, so the handler still finds a live string.
    static std::string path;
    return path;
}

// Steps out to the temp folder first, so that the working folder is not the one being deleted.
// Errors are dropped, since the process is ending anyway.
void RemoveScratch()
{
    std::error_code ec;
    if (!ScratchPath().empty()) {
        fs::current_path(fs::temp_directory_path(ec), ec);
        fs::remove_all(ScratchPath(), ec);
    }
}

// Questions get No and other boxes OK, so a run never waits for a user.
PlatformAnswer QuietBox(const char *, const char *, PlatformMessageBoxKind kind)
{
    return kind == PlatformBoxQuestion ? PlatformAnswerNo : PlatformAnswerOk;
}

std::string LocalPath(const char *path)
{
    std::string local = path;
    for (char &c : local) {
        if (c == '\\') {
            c = '/';
        }
    }
    return local;
}

}  // namespace

const std::string &FuzzScratch()
{
    std::string &path = ScratchPath();
    if (path.empty()) {
        std::error_code ec;
        const fs::path folder = fs::temp_directory_path(ec) / ("kzv_fuzz_" + std::to_string(getpid()));
        // Process ids are reused, so a folder of the same name may be left from an earlier
        // process.
        fs::remove_all(folder, ec);
        // The folders a program's data folder has from its installation.
        for (const char *sub : {"misc", "setups", "colours", "layout", "training", "script"}) {
            fs::create_directories(folder / "data" / sub, ec);
        }
        // This call overwrites ec, so the test below covers only the change of folder.
        fs::current_path(folder, ec);
        if (ec) {
            std::fprintf(stderr, "fuzz: cannot work in %s: %s\n", folder.c_str(), ec.message().c_str());
            std::abort();
        }
        path = folder.string();
        // Registered only once the path is set, and once per process, because a non-empty path
        // skips this block.
        std::atexit(RemoveScratch);
        PlatformSetMessageBoxHandler(QuietBox);
    }
    return path;
}

const char *FuzzWriteFile(const char *path, const uint8_t *data, size_t size)
{
    FuzzScratch();
    const fs::path local = LocalPath(path);
    std::error_code ec;
    if (local.has_parent_path()) {
        fs::create_directories(local.parent_path(), ec);
    }
    FILE *file = std::fopen(local.c_str(), "wb");
    if (!file) {
        std::fprintf(stderr, "fuzz: cannot write %s\n", local.c_str());
        std::abort();
    }
    // An empty input still leaves an empty file; its data pointer may be null and is not passed
    // on.
    if (size) {
        std::fwrite(data, 1, size, file);
    }
    std::fclose(file);
    // The backslashes are kept, so the reader under test gets the path in the program's own form.
    return path;
}

void FuzzRemoveFile(const char *path)
{
    std::error_code ec;
    fs::remove(LocalPath(path), ec);
}

void FuzzMakeDefaultData()
{
    static bool made = false;
    if (made) {
        return;
    }
    made = true;
    // The pointer stays good through the function: the scratch path is not changed after its first
    // use.
    const char *run = FuzzScratch().c_str();
    // A data set written before (tools/fuzz_run.sh passes the one of the
    // seeds) is copied: writing it anew takes seconds under the sanitizers.
    if (const char *ready = std::getenv("KZV_FUZZ_DATA")) {
        std::error_code ec;
        fs::copy(fs::path(ready) / "data", fs::path(run) / "data",
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
        if (ec) {
            std::fprintf(stderr, "fuzz: cannot copy %s/data: %s\n", ready, ec.message().c_str());
            std::abort();
        }
        return;
    }
    // Gives the track writer the one-argument form that the table's pointer type asks for.
    auto WriteTrack = [](const char *folder) { return WriteDefaultTrack(folder); };
    // Each writer takes the run folder and returns null on success or an error text.
    const char *(*writers[])(const char *) = {WriteFontFile,     WriteDefaultSkins, WriteDefaultEngineFiles,
                                              WriteHumanFile,    WriteBodyObjects,  WriteCarDataFiles,
                                              WriteTrack,        WriteDefaultLayout, WriteDefaultTextures};
    for (auto writer : writers) {
        if (const char *error = writer(run)) {
            std::fprintf(stderr, "fuzz: default data: %s\n", error);
            std::abort();
        }
    }
}

// The data set comes first because the body objects below are read from its data\veh folder. They
// are stored in BodyObjects and kept for the life of the process.
void FuzzStartSimulation()
{
    static bool started = false;
    if (started) {
        return;
    }
    started = true;
    FuzzMakeDefaultData();
    BuildTyreCurves();
    BuildSphereGrid();
    BuildTrigTables();
    char path[64];
    for (int i = 0; i < BodyCodeCount; ++i) {
        std::snprintf(path, sizeof(path), "data\\veh\\%s.vob", BodyCodes[i]);
        Object3D *object = new Object3D();
        InitObject3D(object);
        BodyObjects[i] = object;
        if (!ReadObjectFile(object, nullptr, path, 0, nullptr)) {
            std::fprintf(stderr, "fuzz: cannot read %s\n", path);
            std::abort();
        }
    }
    RegisterSimulationServices();
}

namespace {

// Moves on by one per call instead of following real time, so the load sees the same clock values
// on a slow sanitizer build as on a fast one.
uint32_t FakeLoadClock()
{
    static uint32_t now = 0;
    return now += 1;
}

}  // namespace

World *FuzzDefaultWorld()
{
    static World *world = nullptr;
    if (world) {
        return world;
    }
    FuzzStartSimulation();
    world = WorldCreate();
    const TrackSite &site = SiteTable[DefaultTrackSite];
    SetLoadClock(FakeLoadClock);
    // Only a result of 1 leaves steps to run. Any other result goes straight to the check below,
    // which aborts unless the world is loaded and current.
    if (WorldOpen(world, site.name, site.code, 0, 0, 1, 0, 0) == 1) {
        while (!WorldLoadStep(world)) {
        }
    }
    SetLoadClock(nullptr);
    if (WorldLoadFailed(world) || CurrentWorld != world) {
        std::fprintf(stderr, "fuzz: the default site does not load\n");
        std::abort();
    }
    return world;
}

CarObject *FuzzNewCar()
{
    FuzzStartSimulation();
    CarObject *car = new CarObject();
    CarLoadArguments args;
    if (LoadCarDataFile(car, CarTable[0].code, args) != 1) {
        delete car;
        return nullptr;
    }
    return car;
}

// The stream is closed before a fresh DataStream is assigned over it, as the assignment would
// otherwise lose the open file.
void FuzzResetLayout()
{
    RemoveAllLayoutObjects();
    if (LayoutStream.file) {
        LayoutStream.Close();
    }
    LayoutStream = DataStream{};
    LayoutCircles.count = 0;
    ResetLayoutRoute();
    LayoutRecordsToSend = 0;
    LayoutLoaded = 0;
    LayoutName[0] = 0;
    LayoutLaps = 1;
    LayoutScaling = 0;
    JoiningCarPlacement = 0;
}

// When the car does not load, both pointers stay null, and Step and the destructor then do
// nothing. Otherwise the car is placed and reset before the physics world receives it.
FuzzCarOnTrack::FuzzCarOnTrack()
{
    World *world = FuzzDefaultWorld();
    car = FuzzNewCar();
    if (!car) {
        return;
    }
    int32_t position[3] = {};
    float heading = 0.0f;
    GetStartPosition(world, position, heading, 0, 0, 1, nullptr);
    car->position = {position[0], position[1], position[2]};
    car->Reset(heading, 0, 1);
    physics = new PhysicsWorld();
    physics->Add(car);
}

// The physics world goes first, while the car added to it still exists.
FuzzCarOnTrack::~FuzzCarOnTrack()
{
    delete physics;
    delete car;
}

void FuzzCarOnTrack::Step(int ticks)
{
    if (!physics) {
        return;
    }
    for (int n = 0; n < ticks; ++n) {
        // True on every fourth tick of a call: Step(8) passes it for n = 3 and n = 7. The count
        // restarts with each call, so Step(3) or less never passes it.
        physics->Step(n % 4 == 3);
    }
}

bool FuzzSplit(const uint8_t *data, size_t size, const uint8_t **first, size_t *firstSize, const uint8_t **second,
               size_t *secondSize)
{
    // Leaves out the literal's closing zero, which gives 20 bytes.
    const size_t length = sizeof FuzzSeparator - 1;
    *first = data;
    *firstSize = size;
    *second = data + size;
    *secondSize = 0;
    // The size test comes first because size - length is unsigned and would wrap for a short
    // input. With 30 bytes and the separator at 4, the first part is 4 bytes and the second is the
    // 6 bytes from 24.
    for (size_t n = 0; size >= length && n <= size - length; ++n) {
        if (std::memcmp(data + n, FuzzSeparator, length) == 0) {
            *firstSize = n;
            *second = data + n + length;
            *secondSize = size - n - length;
            return true;
        }
    }
    return false;
}

RecordingDevice *FuzzRecordingGraphics()
{
    // Static because the link below keeps their addresses, not their values.
    static int width = 640;
    static int height = 480;
    static RecordingDevice *device = [] {
        FuzzScratch();
        auto *made = new RecordingDevice;
        RenderShellLink link{};
        link.screenWidth = &width;
        link.screenHeight = &height;
        SetRenderShellLink(link);
        // The order matters, and so do the differing success values: the device is chosen, then
        // StartRenderer must give 0, then StartGraphics must give 1.
        if (!UseGraphicsDevice(made) || StartRenderer(1, -1, 0) != 0 || StartGraphics() != 1) {
            std::fprintf(stderr, "fuzz: the recording device did not start\n");
            std::abort();
        }
        return made;
    }();
    device->ClearLog();
    return device;
}

void FuzzRegisterSessionPackets()
{
    static bool done = false;
    if (done) {
        return;
    }
    done = true;
    RegisterRaceSetupPackets();
    RegisterRacePacketHandlers();
    RegisterTrackChangePackets();
    RegisterSessionPackets();
    RegisterStateChecksumPackets();
    RegisterGuestTimeSync();
    RegisterReliablePackets();
    SetSessionStatusReader([](SessionStatus *status) { status->replayPlaying = 1; });
    RaceLinks.printMessage = [](const char *, int) {};
}

void FuzzClearSockets()
{
    for (int i = 0; i < SocketTableSize; ++i) {
        SocketTable[i].Close(true);
        SocketTable[i].Clear();
    }
    ConnectedSocketCount = 0;
}

// An entry is a length byte s and then s bytes. With s = 3 at index 10, used grows by 4 and the
// next entry starts at 14; the mask wraps the index, which needs a ring size that is a power of
// two. One byte of the ring is never counted as held, so equal indexes mean empty. Checking used
// against held also ends the walk if the lengths step over the write index.
int FuzzRingEntries(const Conn &conn)
{
    if (conn.ringRead >= ConnRingSize || conn.ringWrite >= ConnRingSize || conn.RingFree() < 0 ||
        conn.RingFree() >= ConnRingSize) {
        std::abort();
    }
    uint32_t at = conn.ringRead;
    int used = 0;
    int entries = 0;
    const int held = ConnRingSize - 1 - conn.RingFree();
    while (at != conn.ringWrite) {
        const int s = conn.ring[at];
        used += 1 + s;
        if (used > held) {
            std::abort();  // an entry runs past the write index: half written
        }
        at = (at + 1 + static_cast<uint32_t>(s)) & (ConnRingSize - 1);
        ++entries;
    }
    return entries;
}

// Index 0 becomes "A" with id 1 on connection 0, index 1 "B" with id 2 on connection 1. The result
// is null when count is 0 or the first slot is refused.
CarObject *AddFuzzPlayers(RaceObject *race, int count)
{
    CarObject *car = nullptr;
    for (int i = 0; i < count; ++i) {
        PlayerInfo info{};
        info.name[0] = static_cast<char>('A' + i);
        info.playerId = static_cast<uint8_t>(i + 1);
        info.connection = static_cast<uint8_t>(i);
        PlayerSlot *slot = race->AddSlot(info);
        if (slot != nullptr && i == 0) {
            slot->car = car = new CarObject;
        }
    }
    return car;
}

// For "ABC_red" the code checked is "ABC" and the skin name "red". The names are checked before
// LoadSessionSkins uses them to look for files.
void FuzzCheckReplaySkinNames()
{
    for (int i = 0; i < SessionSkins.count; ++i) {
        const char *name = SessionSkins.entries[i].name;
        const char code[4] = {name[0], name[1], name[2], 0};
        if (name[3] != '_' || !IsSafeSkinCode(code) || !IsSafeSkinFileName(name + 4)) {
            __builtin_trap();
        }
    }
    LoadSessionSkins();
}
