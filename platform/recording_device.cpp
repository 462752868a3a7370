/*
 * Plays a display device without drawing anything: calls are logged with their arguments, enough
 * state is kept for later answers to agree with earlier calls, and the work of each frame is
 * counted. Resources sit in slot lists, and a handle leads to its slot; slot 0 is a placeholder,
 * so handle 0 means none. Fields such as failing, the refused formats and cooperativeLevel let the
 * owner script failures. Create and Reset set the presentation, the default states and an empty
 * back buffer, Clear paints real pixels, draws are only counted, and Present closes the frame's
 * counts.
 */
#include "platform/recording_device.h"

#include "platform/device_slots.h"
#include "platform/vertex_program.h"

#include <algorithm>
#include <cstring>

RecordingAdapter NullDisplayAdapter()
{
    RecordingAdapter adapter;
    adapter.description = "Null display";
    adapter.desktop = {1024, 768, 60, RenderFormatX8R8G8B8};
    const uint32_t x888 = RenderFormatX8R8G8B8;
    const uint32_t r565 = RenderFormatR5G6B5;
    // 1024x768 in X8R8G8B8 is listed twice, so code that builds a mode list from this meets a
    // duplicate, and 320x240 exists in one format only.
    adapter.modes = {
        {320, 240, 60, x888},   {640, 480, 60, x888},   {640, 480, 60, r565},   {800, 600, 60, x888},
        {800, 600, 60, r565},   {1024, 768, 60, x888},  {1024, 768, 60, r565},  {1024, 768, 60, x888},
        {1280, 960, 60, x888},  {1280, 960, 60, r565},
    };
    adapter.caps = NullDeviceCapsRecord();
    return adapter;
}

// The braces zero the record first, so a capability that is not named here reads as absent.
DeviceCapsRecord NullDeviceCapsRecord()
{
    DeviceCapsRecord caps{};
    caps.canRenderWindowed = 1;
    caps.hardwareTransform = 1;
    caps.vertexShaderVersion = 0x101;
    caps.maxTextureWidth = 4096;
    caps.maxTextureHeight = 4096;
    caps.clampAddressing = 1;
    caps.borderAddressing = 1;
    caps.destColourSourceBlend = 1;
    caps.sourceColourDestBlend = 1;
    caps.modulate2x = 1;
    caps.maxSimultaneousTextures = 2;
    caps.dynamicTextures = 1;
    caps.maxAnisotropy = 1;
    return caps;
}

// The states get their defaults here as well as in Create, so the getters have defined values to
// return before any device exists.
RecordingDevice::RecordingDevice()
{
    adapters.push_back(NullDisplayAdapter());
    usableDepthFormats = {RenderFormatD16, RenderFormatD24X8, RenderFormatD24S8};
    SetDefaultStates();
    textures_.emplace_back();  // handle 0 is none
    surfaces_.emplace_back();
    buffers_.emplace_back();
    // A dead entry keeps index 0 out of use, so the first real shader gets FirstShaderHandle + 1.
    shaders_.push_back(Shader{false, {}, {}});
}

RecordingDevice::~RecordingDevice() = default;

// --- Helpers ---------------------------------------------------------------------------

void RecordingDevice::Log(const char *name, std::initializer_list<uint32_t> args)
{
    // With logging off the calls still take effect and the frame counts still grow; only the log
    // stops.
    if (logCalls)
        calls.push_back(DeviceCall{name, std::vector<uint32_t>(args)});
}

// The name has to be spelled as the method passes it. As long as it is in failing, each call that
// asks under it is refused.
bool RecordingDevice::Fails(const char *name) const
{
    return failing.count(name) != 0;
}

// Covers render states, stage states, transforms and shader constants. Bound textures and the
// current shader are not touched here.
void RecordingDevice::SetDefaultStates()
{
    for (int s = 0; s < RenderStateCount; ++s) {
        renderStates[s] = DeviceDefaultRenderState(s);
    }
    for (int stage = 0; stage < DeviceStageCount; ++stage) {
        for (int t = 0; t < StageStateCount; ++t) {
            stageStates[stage][t] = DeviceDefaultStageState(stage, t);
        }
    }
    std::memset(transforms, 0, sizeof(transforms));
    // Elements 0, 5, 10 and 15 are the diagonal of a 4x4 matrix, so each transform starts as the
    // identity.
    for (auto &m : transforms) {
        m[0] = m[5] = m[10] = m[15] = 1.0f;
    }
    std::memset(constants, 0, sizeof(constants));
}

// Reads present_, so callers store the new presentation first. Drawing goes back to the back
// buffer, the viewport covers all of it and the scissor is off.
void RecordingDevice::MakeBackBuffer()
{
    // At least one pixel is kept, so a presentation with a width or height of 0 still gives a
    // buffer that is not empty.
    backBuffer_.assign(static_cast<size_t>(std::max(present_.width, 1)) * static_cast<size_t>(std::max(present_.height, 1)),
                       0);
    viewport_ = {0, 0, present_.width, present_.height, 0.0f, 1.0f};
    target_ = 0;
    scissorOn = false;
}

uint32_t RecordingDevice::NewSurface(const Surface &surface)
{
    return AddLiveSlot(surfaces_, surface);
}

// Null when no live texture has this handle, which callers test before any use. The pointer leads
// to the slot itself, which is how ReleaseTexture can mark it dead.
RecordingDevice::Texture *RecordingDevice::FindTexture(uint32_t texture)
{
    return FindLiveSlot(textures_, texture);
}

RecordingDevice::Surface *RecordingDevice::FindSurface(uint32_t surface)
{
    return FindLiveSlot(surfaces_, surface);
}

RecordingDevice::Buffer *RecordingDevice::FindBuffer(uint32_t buffer)
{
    return FindLiveSlot(buffers_, buffer);
}

// Returns copies in the order the calls were made, so the result outlives ClearLog.
std::vector<DeviceCall> RecordingDevice::CallsNamed(const std::string &name) const
{
    std::vector<DeviceCall> found;
    for (const DeviceCall &call : calls) {
        if (call.name == name) {
            found.push_back(call);
        }
    }
    return found;
}

// Without the state calls, two sequences can be compared even when they set different numbers of
// states on the way.
std::vector<std::string> RecordingDevice::CallNames(bool withStates) const
{
    std::vector<std::string> names;
    for (const DeviceCall &call : calls) {
        const bool state = call.name == "SetRenderState" || call.name == "SetTextureStageState" ||
                           call.name == "GetRenderState" || call.name == "GetTextureStageState";
        if (withStates || !state) {
            names.push_back(call.name);
        }
    }
    return names;
}

void RecordingDevice::ClearLog()
{
    calls.clear();
}

// Counts what has to be released before Reset will succeed. Surfaces that only name the back
// buffer, the automatic depth buffer or a texture level are left out: a render target texture with
// one level surface open counts 1, not 2.
int RecordingDevice::DefaultPoolResources() const
{
    int count = 0;
    for (const Texture &t : textures_) {
        count += t.alive && t.pool == PoolDefault ? 1 : 0;
    }
    for (const Buffer &b : buffers_) {
        count += b.alive && b.pool == PoolDefault ? 1 : 0;
    }
    for (const Surface &s : surfaces_) {
        // Kind 0 is the back buffer, 1 the automatic depth buffer, 2 a texture level, 3 a created
        // depth surface and 4 a lockable target.
        count += s.alive && (s.kind == 3 || s.kind == 4) ? 1 : 0;
    }
    return count;
}

// Released textures keep their slot, so the alive marks are counted and not the length of the
// list.
int RecordingDevice::LiveTextures() const
{
    return static_cast<int>(std::count_if(textures_.begin(), textures_.end(), [](const Texture &t) { return t.alive; }));
}

int RecordingDevice::LiveBuffers() const
{
    return static_cast<int>(std::count_if(buffers_.begin(), buffers_.end(), [](const Buffer &b) { return b.alive; }));
}

int RecordingDevice::LiveSurfaces() const
{
    return static_cast<int>(std::count_if(surfaces_.begin(), surfaces_.end(), [](const Surface &s) { return s.alive; }));
}

// A copy of what was written through LockBuffer, readable without a lock; empty for a handle that
// is not live.
std::vector<uint8_t> RecordingDevice::BufferBytes(uint32_t buffer) const
{
    const Buffer *found = FindLiveSlot(buffers_, buffer);
    return found != nullptr ? found->bytes : std::vector<uint8_t>{};
}

uint32_t RecordingDevice::BufferUsage(uint32_t buffer) const
{
    const Buffer *found = FindLiveSlot(buffers_, buffer);
    return found != nullptr ? found->usage : 0;
}

uint32_t RecordingDevice::BackBufferPixel(int x, int y) const
{
    if (x < 0 || y < 0 || x >= present_.width || y >= present_.height) {
        return 0;
    }
    // Rows lie one after the other: at a width of 640, pixel (3, 2) is entry 1283.
    return backBuffer_[static_cast<size_t>(y) * static_cast<size_t>(present_.width) + static_cast<size_t>(x)];
}

bool RecordingDevice::Start()
{
    Log("Start", {});
    return startable;
}

void RecordingDevice::Stop()
{
    Log("Stop", {});
}

// --- Adapters --------------------------------------------------------------------------

int RecordingDevice::AdapterCount()
{
    return static_cast<int>(adapters.size());
}

const char *RecordingDevice::AdapterDescription(int adapter)
{
    if (adapter < 0 || adapter >= AdapterCount()) {
        return "";
    }
    return adapters[static_cast<size_t>(adapter)].description.c_str();
}

bool RecordingDevice::DesktopMode(int adapter, DeviceDisplayMode *mode)
{
    if (adapter < 0 || adapter >= AdapterCount() || mode == nullptr) {
        return false;
    }
    *mode = adapters[static_cast<size_t>(adapter)].desktop;
    return true;
}

int RecordingDevice::ModeCount(int adapter)
{
    if (adapter < 0 || adapter >= AdapterCount()) {
        return 0;
    }
    return static_cast<int>(adapters[static_cast<size_t>(adapter)].modes.size());
}

bool RecordingDevice::Mode(int adapter, int index, DeviceDisplayMode *mode)
{
    // A bad adapter needs no test of its own, because ModeCount answers 0 for it and then no index
    // is in range.
    if (index < 0 || index >= ModeCount(adapter) || mode == nullptr) {
        return false;
    }
    *mode = adapters[static_cast<size_t>(adapter)].modes[static_cast<size_t>(index)];
    return true;
}

bool RecordingDevice::CheckDisplayFormat(int adapter, uint32_t format)
{
    if (adapter < 0 || adapter >= AdapterCount()) {
        return false;
    }
    const auto &refused = adapters[static_cast<size_t>(adapter)].refusedFormats;
    const bool known = format == RenderFormatA8R8G8B8 || format == RenderFormatX8R8G8B8 ||
                       format == RenderFormatR5G6B5 || format == RenderFormatX1R5G5B5;
    // The format must be one of these four and must not be on this adapter's refused list.
    return known && std::find(refused.begin(), refused.end(), format) == refused.end();
}

// Refusals are held as pairs, so a depth format can be turned down with one display format and
// still pass with another.
bool RecordingDevice::CheckDepthFormat(int adapter, uint32_t displayFormat, uint32_t depthFormat)
{
    const std::pair<uint32_t, uint32_t> pair(displayFormat, depthFormat);
    return CheckDisplayFormat(adapter, displayFormat) &&
           std::find(usableDepthFormats.begin(), usableDepthFormats.end(), depthFormat) != usableDepthFormats.end() &&
           std::find(refusedDepthPairs.begin(), refusedDepthPairs.end(), pair) == refusedDepthPairs.end();
}

// The unnamed argument has no influence on the answer. Both ends of the range, 0 and
// MaxMultiSample, are accepted unless refused by name of their value.
bool RecordingDevice::CheckMultiSample(int adapter, uint32_t format, int, int multiSample)
{
    return CheckDisplayFormat(adapter, format) && multiSample >= 0 && multiSample <= MaxMultiSample &&
           refusedMultiSample.count(multiSample) == 0;
}

bool RecordingDevice::Caps(int adapter, DeviceCapsRecord *caps)
{
    if (adapter < 0 || adapter >= AdapterCount() || caps == nullptr) {
        return false;
    }
    *caps = adapters[static_cast<size_t>(adapter)].caps;
    return true;
}

// --- Life --------------------------------------------------------------------------------

uint32_t RecordingDevice::Create(int adapter, const DevicePresent &present, uint32_t behaviour)
{
    // Logged before the checks, so a refused attempt shows in the log as well.
    Log("Create", {static_cast<uint32_t>(adapter), static_cast<uint32_t>(present.width),
                   static_cast<uint32_t>(present.height), behaviour});
    if (Fails("Create") || adapter < 0 || adapter >= AdapterCount()) {
        return DeviceInvalidCall;
    }
    exists_ = true;
    // Must come before MakeBackBuffer, which takes its size from present_.
    present_ = present;
    SetDefaultStates();
    MakeBackBuffer();
    return DeviceOk;
}

uint32_t RecordingDevice::Reset(const DevicePresent &present)
{
    Log("Reset", {static_cast<uint32_t>(present.width), static_cast<uint32_t>(present.height),
                  static_cast<uint32_t>(present.multiSample), static_cast<uint32_t>(present.windowed)});
    // Resources in the default pool block a reset, so the caller has to release them all first and
    // make them again afterwards.
    if (!exists_ || Fails("Reset") || DefaultPoolResources() != 0) {
        // A failed reset leaves an existing device in the not-reset condition, which
        // TestCooperativeLevel and Present then report until a later Reset succeeds. With no
        // device the level stays as it was.
        cooperativeLevel = exists_ ? DeviceNotReset : cooperativeLevel;
        return DeviceInvalidCall;
    }
    present_ = present;
    SetDefaultStates();
    MakeBackBuffer();
    // Nothing is bound after a reset, so binding the same texture again is not counted as a
    // repeat.
    std::fill(std::begin(boundTextures_), std::end(boundTextures_), 0u);
    // Only the not-reset condition is lifted here; any other level the owner has set stays in
    // force.
    if (cooperativeLevel == DeviceNotReset) {
        cooperativeLevel = DeviceOk;
    }
    return DeviceOk;
}

uint32_t RecordingDevice::TestCooperativeLevel()
{
    Log("TestCooperativeLevel", {});
    return cooperativeLevel;
}

// Resource slots are left alone, so the live counts afterwards show what the caller has not
// released.
void RecordingDevice::Release()
{
    Log("Release", {});
    exists_ = false;
    inScene_ = false;
}

bool RecordingDevice::Exists()
{
    return exists_;
}

bool RecordingDevice::ClientSize(int *width, int *height)
{
    // A client size of zero or less stands for a window without a size; the outputs are then left
    // unwritten.
    if (clientWidth <= 0 || clientHeight <= 0) {
        return false;
    }
    *width = clientWidth;
    *height = clientHeight;
    return true;
}

const char *RecordingDevice::RendererName()
{
    return exists_ ? "Recording device" : "";
}

// --- Frames -------------------------------------------------------------------------------

uint32_t RecordingDevice::BeginScene()
{
    Log("BeginScene", {});
    // Scenes do not nest: a second BeginScene is refused until EndScene, and EndScene is refused
    // without a scene.
    if (inScene_) {
        return DeviceInvalidCall;
    }
    inScene_ = true;
    return DeviceOk;
}

uint32_t RecordingDevice::EndScene()
{
    Log("EndScene", {});
    if (!inScene_) {
        return DeviceInvalidCall;
    }
    inScene_ = false;
    return DeviceOk;
}

uint32_t RecordingDevice::Clear(uint32_t flags, uint32_t argb, float z, uint32_t stencil)
{
    // The log holds only 32-bit integers, so the depth goes in as its bit pattern: 1.0 appears as
    // 0x3F800000.
    Log("Clear", {flags, argb, FloatBits(z), stencil});
    // No depth or stencil values are stored, so a clear without the target flag has nothing to do
    // and still succeeds.
    if (!exists_ || (flags & ClearTarget) == 0) {
        return DeviceOk;
    }
    int width = present_.width;
    int height = present_.height;
    uint32_t *pixels = backBuffer_.data();
    int pitch = present_.width;
    if (target_ != 0) {
        Surface *surface = FindSurface(target_);
        Texture *texture = surface != nullptr ? FindTexture(surface->texture) : nullptr;
        // The fill writes whole 32-bit pixels, so a texture with another texel size is left as it
        // is and the call succeeds.
        if (texture == nullptr || FormatTexelBytes(texture->format) != 4) {
            return DeviceOk;
        }
        width = texture->width;
        height = texture->height;
        pixels = reinterpret_cast<uint32_t *>(texture->levels[0].data());
        pitch = width;
    }
    // The viewport may reach outside the target, so both edges are clipped: x = -10 with a width
    // of 30 fills columns 0 to 19.
    const int x0 = std::clamp(viewport_.x, 0, width);
    const int y0 = std::clamp(viewport_.y, 0, height);
    const int x1 = std::clamp(viewport_.x + viewport_.width, 0, width);
    const int y1 = std::clamp(viewport_.y + viewport_.height, 0, height);
    if (x1 <= x0 || y1 <= y0) {
        return DeviceOk;
    }
    // The first row filled, the others copied from it: a whole-frame clear
    // every frame costs a pixel loop per row otherwise, which dominates a
    // headless program's frame in an instrumented build.
    const size_t rowPixels = static_cast<size_t>(x1 - x0);
    // The pitch counts pixels here, not bytes, because the pointer is to 32-bit values.
    uint32_t *first = pixels + static_cast<size_t>(y0) * static_cast<size_t>(pitch) + x0;
    std::fill(first, first + rowPixels, argb);
    for (int y = y0 + 1; y < y1; ++y) {
        std::memcpy(pixels + static_cast<size_t>(y) * static_cast<size_t>(pitch) + x0, first,
                    rowPixels * sizeof(uint32_t));
    }
    return DeviceOk;
}

uint32_t RecordingDevice::Present()
{
    Log("Present", {});
    ++presents;
    // The finished counts must be saved before they are zeroed. lastFrame then holds a complete
    // frame while frame gathers the next one.
    lastFrame = frame;
    frame = DeviceFrameCounts{};
    // Passing on the cooperative level lets a caller notice a lost device at the end of its frame.
    return exists_ ? cooperativeLevel : DeviceInvalidCall;
}

uint32_t RecordingDevice::SetViewport(const DeviceViewport &viewport)
{
    Log("SetViewport", {static_cast<uint32_t>(viewport.x), static_cast<uint32_t>(viewport.y),
                        static_cast<uint32_t>(viewport.width), static_cast<uint32_t>(viewport.height)});
    // Stored unchecked; Clear does the clipping when it uses it.
    viewport_ = viewport;
    return DeviceOk;
}

// Logged as on (0 or 1), left, top, right, bottom.
uint32_t RecordingDevice::SetScissorRect(const DeviceRect *rect)
{
    if (rect == nullptr) {
        Log("SetScissorRect", {0u, 0u, 0u, 0u, 0u});
    } else {
        Log("SetScissorRect", {1u, static_cast<uint32_t>(rect->left), static_cast<uint32_t>(rect->top),
                               static_cast<uint32_t>(rect->right), static_cast<uint32_t>(rect->bottom)});
    }
    // A rectangle with equal edges is accepted as empty, one with swapped edges is refused. A
    // refusal keeps the earlier scissor setting.
    if (!exists_ || (rect != nullptr && (rect->right < rect->left || rect->bottom < rect->top))) {
        return DeviceInvalidCall;
    }
    // Null switches the scissor off and leaves the last rectangle in place.
    scissorOn = rect != nullptr;
    if (rect != nullptr) {
        scissor = *rect;
    }
    return DeviceOk;
}

// --- Targets -----------------------------------------------------------------------------------

uint32_t RecordingDevice::BackBufferSurface()
{
    // Each successful call takes a handle for the same back buffer that needs its own
    // ReleaseSurface.
    if (!exists_) {
        return 0;
    }
    Surface surface;
    surface.kind = 0;
    surface.width = present_.width;
    surface.height = present_.height;
    return NewSurface(surface);
}

uint32_t RecordingDevice::DepthStencilSurface()
{
    // There is a depth surface to name only if the presentation asked for an automatic one.
    if (!exists_ || !present_.autoDepthStencil) {
        return 0;
    }
    Surface surface;
    surface.kind = 1;
    surface.width = present_.width;
    surface.height = present_.height;
    return NewSurface(surface);
}

uint32_t RecordingDevice::TextureSurface(uint32_t texture, int level)
{
    Texture *found = FindTexture(texture);
    if (found == nullptr || Fails("TextureSurface") || level < 0 || level >= static_cast<int>(found->levels.size())) {
        return 0;
    }
    Surface surface;
    surface.kind = 2;
    // The surface keeps the texture's handle, not a pointer, so after the texture is released a
    // lookup through it finds nothing.
    surface.texture = texture;
    surface.level = level;
    // Sizes halve per level and stop at 1: level 3 of a 256x4 texture is 32x1.
    surface.width = std::max(found->width >> level, 1);
    surface.height = std::max(found->height >> level, 1);
    return NewSurface(surface);
}

// Kinds 0 and 1 answer from present_, so a handle taken before a Reset reports the new size after
// it.
bool RecordingDevice::SurfaceSize(uint32_t surface, int *width, int *height)
{
    Surface *found = FindSurface(surface);
    if (found == nullptr) {
        return false;
    }
    *width = found->kind <= 1 ? present_.width : found->width;
    *height = found->kind <= 1 ? present_.height : found->height;
    return true;
}

uint32_t RecordingDevice::SetRenderTarget(uint32_t surface, uint32_t depthSurface)
{
    Log("SetRenderTarget", {surface, depthSurface});
    Surface *found = FindSurface(surface);
    if (Fails("SetRenderTarget") || found == nullptr) {
        return DeviceInvalidCall;
    }
    ++frame.targetSwitches;
    // The back buffer is kept as 0 and not as its handle, so releasing that handle later does not
    // disturb the target.
    target_ = found->kind == 0 ? 0 : surface;
    int width = 0;
    int height = 0;
    // The handle was found above, so this lookup succeeds. The viewport then covers the whole new
    // target, and a caller that wants a smaller one must set it after the switch.
    SurfaceSize(surface, &width, &height);
    viewport_ = {0, 0, width, height, 0.0f, 1.0f};
    return DeviceOk;
}

uint32_t RecordingDevice::CreateDepthSurface(int width, int height, uint32_t format, uint32_t *surface)
{
    Log("CreateDepthSurface", {static_cast<uint32_t>(width), static_cast<uint32_t>(height), format});
    // Bad sizes and a scripted failure give the same out-of-memory answer.
    if (Fails("CreateDepthSurface") || width <= 0 || height <= 0) {
        return DeviceOutOfMemory;
    }
    Surface made;
    // Has a size but no pixel memory; it counts as a default-pool resource until it is released.
    made.kind = 3;
    made.width = width;
    made.height = height;
    *surface = NewSurface(made);
    return DeviceOk;
}

uint32_t RecordingDevice::CreateLockableTarget(int width, int height, uint32_t format, uint32_t *surface)
{
    Log("CreateLockableTarget", {static_cast<uint32_t>(width), static_cast<uint32_t>(height), format});
    if (Fails("CreateLockableTarget") || width <= 0 || height <= 0) {
        return DeviceOutOfMemory;
    }
    Surface made;
    made.kind = 4;
    made.width = width;
    made.height = height;
    // Each pixel gets four bytes whatever the format asked for, matching the pitch LockSurface
    // reports: 640 pixels give 2560 bytes.
    made.pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0);
    *surface = NewSurface(made);
    return DeviceOk;
}

uint32_t RecordingDevice::LockSurface(uint32_t surface, DeviceLockedRect *locked, uint32_t flags)
{
    Log("LockSurface", {surface, flags});
    Surface *found = FindSurface(surface);
    // Only a lockable target owns pixel memory, so the other kinds are refused. The pointer is
    // good until ReleaseSurface empties that memory.
    if (Fails("LockSurface") || found == nullptr || found->kind != 4) {
        return DeviceInvalidCall;
    }
    locked->bits = found->pixels.data();
    locked->pitch = found->width * 4;
    return DeviceOk;
}

uint32_t RecordingDevice::UnlockSurface(uint32_t surface)
{
    Log("UnlockSurface", {surface});
    // Locks are not tracked, so this checks the handle and not whether the surface was locked.
    return FindSurface(surface) != nullptr ? DeviceOk : DeviceInvalidCall;
}

uint32_t RecordingDevice::CopyRect(uint32_t from, const DeviceRect &rect, uint32_t to, int x, int y)
{
    Log("CopyRect", {from, static_cast<uint32_t>(rect.left), static_cast<uint32_t>(rect.top),
                     static_cast<uint32_t>(rect.right), static_cast<uint32_t>(rect.bottom), to,
                     static_cast<uint32_t>(x), static_cast<uint32_t>(y)});
    // No pixels are moved: the log entry is the whole effect, and the rectangle is not checked
    // against either size.
    return FindSurface(from) != nullptr && FindSurface(to) != nullptr ? DeviceOk : DeviceInvalidCall;
}

void RecordingDevice::ReleaseSurface(uint32_t surface)
{
    Surface *found = FindSurface(surface);
    // Logged only for a live handle, so releasing 0 or releasing twice leaves no entry.
    if (found != nullptr) {
        Log("ReleaseSurface", {surface});
        found->alive = false;
        found->pixels.clear();
    }
}

uint32_t RecordingDevice::ReadBackBuffer(uint8_t *out, int width, int height)
{
    Log("ReadBackBuffer", {static_cast<uint32_t>(width), static_cast<uint32_t>(height)});
    // The size must match the presentation exactly, and out must have room for width * height * 4
    // bytes.
    if (!exists_ || Fails("ReadBackBuffer") || width != present_.width || height != present_.height) {
        return DeviceInvalidCall;
    }
    for (size_t i = 0; i < backBuffer_.size(); ++i) {
        // Written lowest byte first, whatever the machine's own order: 0xFF102030 becomes 30, 20,
        // 10, FF.
        const uint32_t c = backBuffer_[i];
        out[i * 4] = static_cast<uint8_t>(c);
        out[i * 4 + 1] = static_cast<uint8_t>(c >> 8);
        out[i * 4 + 2] = static_cast<uint8_t>(c >> 16);
        out[i * 4 + 3] = static_cast<uint8_t>(c >> 24);
    }
    return DeviceOk;
}

// --- Textures -------------------------------------------------------------------------------------

uint32_t RecordingDevice::CreateTexture(int width, int height, int levels, uint32_t usage, uint32_t format,
                                        uint32_t pool, uint32_t *texture)
{
    Log("CreateTexture", {static_cast<uint32_t>(width), static_cast<uint32_t>(height), static_cast<uint32_t>(levels),
                          usage, format, pool});
    // A format is known when it has either a size per texel or, for compressed ones, a size per
    // block.
    const bool known = FormatTexelBytes(format) != 0 || FormatBlockBytes(format) != 0;
    if (Fails("CreateTexture") || width <= 0 || height <= 0 || !known || refusedTextureFormats.count(format) != 0) {
        // A scripted failure reads as lack of memory, while bad arguments and refused formats read
        // as an invalid call.
        return Fails("CreateTexture") ? DeviceOutOfMemory : DeviceInvalidCall;
    }
    // Counts the levels down to 1x1 along the longer side: 256x64 gives 9.
    int most = 1;
    while ((width >> most) > 0 || (height >> most) > 0) {
        ++most;
    }
    Texture made;
    made.alive = true;
    made.width = width;
    made.height = height;
    made.format = format;
    made.usage = usage;
    // A render target goes into the default pool whatever the caller asked for, and so blocks
    // Reset until released.
    made.pool = (usage & UsageRenderTarget) != 0 ? PoolDefault : pool;
    // Zero or fewer levels asks for the full chain; too large a number is cut to it.
    const int count = levels <= 0 ? most : std::min(levels, most);
    for (int level = 0; level < count; ++level) {
        made.levels.emplace_back(static_cast<size_t>(FormatLevelBytes(format, std::max(width >> level, 1),
                                                                      std::max(height >> level, 1))),
                                 0);
    }
    // Always a new slot at the end, so the handle of a released texture never comes to mean a
    // newer one.
    textures_.push_back(std::move(made));
    *texture = static_cast<uint32_t>(textures_.size() - 1);
    return DeviceOk;
}

int RecordingDevice::TextureLevels(uint32_t texture)
{
    Texture *found = FindTexture(texture);
    return found != nullptr ? static_cast<int>(found->levels.size()) : 0;
}

bool RecordingDevice::TextureLevelSize(uint32_t texture, int level, int *width, int *height)
{
    Texture *found = FindTexture(texture);
    if (found == nullptr || level < 0 || level >= static_cast<int>(found->levels.size())) {
        return false;
    }
    *width = std::max(found->width >> level, 1);
    *height = std::max(found->height >> level, 1);
    return true;
}

uint32_t RecordingDevice::LockTexture(uint32_t texture, int level, const DeviceRect *rect, uint32_t flags,
                                      DeviceLockedRect *locked)
{
    Log("LockTexture", {texture, static_cast<uint32_t>(level), flags});
    Texture *found = FindTexture(texture);
    if (Fails("LockTexture") || found == nullptr || level < 0 || level >= static_cast<int>(found->levels.size())) {
        return DeviceInvalidCall;
    }
    ++frame.textureLocks;
    const int width = std::max(found->width >> level, 1);
    const int pitch = FormatRowBytes(found->format, width);
    // Counts the whole level even when only a rectangle of it is locked.
    frame.uploadBytes += static_cast<int64_t>(found->levels[static_cast<size_t>(level)].size());
    uint8_t *bits = found->levels[static_cast<size_t>(level)].data();
    if (rect != nullptr) {
        const bool blocks = FormatBlockBytes(found->format) != 0;
        // Compressed formats are addressed in blocks of 4x4 texels: with 8-byte blocks, left 8 and
        // top 4 mean block row 1 and byte 16 in that row.
        const int row = blocks ? rect->top / 4 : rect->top;
        const int column = blocks ? rect->left / 4 * FormatBlockBytes(found->format)
                                  : rect->left * FormatTexelBytes(found->format);
        bits += static_cast<size_t>(row) * static_cast<size_t>(pitch) + static_cast<size_t>(column);
    }
    // The caller writes straight into the stored level, so UnlockTexture has nothing to copy back.
    locked->bits = bits;
    locked->pitch = pitch;
    return DeviceOk;
}

uint32_t RecordingDevice::UnlockTexture(uint32_t texture, int level)
{
    Log("UnlockTexture", {texture, static_cast<uint32_t>(level)});
    return FindTexture(texture) != nullptr ? DeviceOk : DeviceInvalidCall;
}

uint32_t RecordingDevice::SetTexture(int stage, uint32_t texture)
{
    Log("SetTexture", {static_cast<uint32_t>(stage), texture});
    if (stage < 0 || stage >= DeviceStageCount) {
        return DeviceInvalidCall;
    }
    ++frame.textureBinds;
    // The comparison has to come before the store below, or each bind would look like a repeat.
    frame.repeatedStates += boundTextures_[stage] == texture ? 1 : 0;
    boundTextures_[stage] = texture;
    return DeviceOk;
}

void RecordingDevice::ReleaseTexture(uint32_t texture)
{
    Texture *found = FindTexture(texture);
    if (found != nullptr) {
        Log("ReleaseTexture", {texture});
        found->alive = false;
        found->levels.clear();
        // Takes the texture off the stages too, so none keeps a dead handle.
        for (uint32_t &bound : boundTextures_) {
            bound = bound == texture ? 0 : bound;
        }
    }
}

// --- States and transforms -------------------------------------------------------------------

uint32_t RecordingDevice::SetRenderState(uint32_t state, uint32_t value)
{
    Log("SetRenderState", {state, value});
    // The state number is the array index, so it is checked before any use; a refused call is
    // logged but not counted.
    if (state >= static_cast<uint32_t>(RenderStateCount)) {
        return DeviceInvalidCall;
    }
    ++frame.renderStates;
    // Setting the value already in force is legal and only counted. This counter is shared with
    // SetTexture and SetTextureStageState.
    frame.repeatedStates += renderStates[state] == value ? 1 : 0;
    renderStates[state] = value;
    return DeviceOk;
}

uint32_t RecordingDevice::GetRenderState(uint32_t state, uint32_t *value)
{
    // Reads write no log entry, and a refused one leaves *value alone.
    if (state >= static_cast<uint32_t>(RenderStateCount)) {
        return DeviceInvalidCall;
    }
    *value = renderStates[state];
    return DeviceOk;
}

uint32_t RecordingDevice::SetTextureStageState(int stage, uint32_t type, uint32_t value)
{
    Log("SetTextureStageState", {static_cast<uint32_t>(stage), type, value});
    if (stage < 0 || stage >= DeviceStageCount || type >= static_cast<uint32_t>(StageStateCount)) {
        return DeviceInvalidCall;
    }
    ++frame.stageStates;
    frame.repeatedStates += stageStates[stage][type] == value ? 1 : 0;
    // Stored separately per stage, so the same state on another stage is neither changed nor
    // counted as a repeat.
    stageStates[stage][type] = value;
    return DeviceOk;
}

uint32_t RecordingDevice::GetTextureStageState(int stage, uint32_t type, uint32_t *value)
{
    if (stage < 0 || stage >= DeviceStageCount || type >= static_cast<uint32_t>(StageStateCount)) {
        return DeviceInvalidCall;
    }
    *value = stageStates[stage][type];
    return DeviceOk;
}

uint32_t RecordingDevice::SetTransform(uint32_t kind, const float *matrix)
{
    Log("SetTransform", {kind});
    // Slot 0 holds the world matrix, 1 the view and 2 the projection. The log has only the kind;
    // the numbers themselves are read from transforms.
    const int slot = kind == TransformWorld ? 0 : kind == TransformView ? 1 : kind == TransformProjection ? 2 : -1;
    if (slot < 0 || matrix == nullptr) {
        return DeviceInvalidCall;
    }
    std::memcpy(transforms[slot], matrix, sizeof(transforms[slot]));
    return DeviceOk;
}

// --- Buffers --------------------------------------------------------------------------------------

uint32_t RecordingDevice::CreateVertexBuffer(int bytes, uint32_t usage, uint32_t fvf, uint32_t pool, uint32_t *buffer)
{
    Log("CreateVertexBuffer", {static_cast<uint32_t>(bytes), usage, fvf, pool});
    if (Fails("CreateVertexBuffer") || bytes <= 0) {
        return DeviceOutOfMemory;
    }
    Buffer made;
    made.alive = true;
    // Dynamic buffers are put in the default pool whatever was asked, so they too must go before a
    // Reset.
    made.pool = (usage & UsageDynamic) != 0 ? PoolDefault : pool;
    made.usage = usage;
    made.bytes.assign(static_cast<size_t>(bytes), 0);
    buffers_.push_back(std::move(made));
    *buffer = static_cast<uint32_t>(buffers_.size() - 1);
    return DeviceOk;
}

uint32_t RecordingDevice::CreateIndexBuffer(int bytes, uint32_t usage, uint32_t format, uint32_t pool,
                                            uint32_t *buffer)
{
    Log("CreateIndexBuffer", {static_cast<uint32_t>(bytes), usage, format, pool});
    if (Fails("CreateIndexBuffer") || bytes <= 0 ||
        (format != RenderFormatIndex16 && format != RenderFormatIndex32)) {
        return DeviceOutOfMemory;
    }
    Buffer made;
    made.alive = true;
    // Tells LockBuffer which of the two lock counters to raise.
    made.index = true;
    made.pool = (usage & UsageDynamic) != 0 ? PoolDefault : pool;
    made.usage = usage;
    made.bytes.assign(static_cast<size_t>(bytes), 0);
    buffers_.push_back(std::move(made));
    *buffer = static_cast<uint32_t>(buffers_.size() - 1);
    return DeviceOk;
}

uint32_t RecordingDevice::LockBuffer(uint32_t buffer, int offset, int size, uint32_t flags, void **data)
{
    Log("LockBuffer", {buffer, static_cast<uint32_t>(offset), static_cast<uint32_t>(size), flags});
    Buffer *found = FindBuffer(buffer);
    // The sum is made in size_t, where two non-negative ints cannot overflow. Ending exactly at
    // the buffer's end is allowed.
    if (Fails("LockBuffer") || found == nullptr || offset < 0 || size < 0 ||
        static_cast<size_t>(offset) + static_cast<size_t>(size) > found->bytes.size()) {
        return DeviceInvalidCall;
    }
    ++frame.bufferLocks;
    ++(found->index ? frame.indexLocks : frame.vertexLocks);
    // Size 0 means up to the end: offset 200 in a buffer of 1000 bytes counts as 800.
    frame.uploadBytes += size > 0 ? size : static_cast<int64_t>(found->bytes.size()) - offset;
    *data = found->bytes.data() + offset;
    return DeviceOk;
}

uint32_t RecordingDevice::UnlockBuffer(uint32_t buffer)
{
    Log("UnlockBuffer", {buffer});
    return FindBuffer(buffer) != nullptr ? DeviceOk : DeviceInvalidCall;
}

void RecordingDevice::ReleaseBuffer(uint32_t buffer)
{
    Buffer *found = FindBuffer(buffer);
    if (found != nullptr) {
        Log("ReleaseBuffer", {buffer});
        // The slot stays behind as a dead one, so later calls with this handle are refused instead
        // of reaching another buffer.
        found->alive = false;
        found->bytes.clear();
    }
}

uint32_t RecordingDevice::SetStreamSource(uint32_t buffer, int stride)
{
    // The buffer handle is recorded but not looked up, so a dead one is accepted here.
    Log("SetStreamSource", {buffer, static_cast<uint32_t>(stride)});
    return DeviceOk;
}

uint32_t RecordingDevice::SetIndices(uint32_t buffer, int baseVertex)
{
    Log("SetIndices", {buffer, static_cast<uint32_t>(baseVertex)});
    return DeviceOk;
}

// --- Vertex shaders and drawing --------------------------------------------------------------------

uint32_t RecordingDevice::CreateVertexShader(const uint32_t *declaration, const uint32_t *code, uint32_t *handle)
{
    Log("CreateVertexShader", {});
    const int length = VertexProgramLength(code);
    // A length of 0 from VertexProgramLength counts as no usable program.
    if (Fails("CreateVertexShader") || declaration == nullptr || length == 0) {
        return DeviceInvalidCall;
    }
    // The code is copied, so the caller need not keep its array after the call.
    Shader shader{true, std::vector<uint32_t>(code, code + length), {}};
    // Copies up to and including the end mark 0xFFFFFFFF, and at most 64 words if no mark turns
    // up.
    for (int i = 0; i < 64; ++i) {
        shader.declaration.push_back(declaration[i]);
        if (declaration[i] == 0xFFFFFFFFu) {
            break;
        }
    }
    shaders_.push_back(std::move(shader));
    *handle = FirstShaderHandle + static_cast<uint32_t>(shaders_.size() - 1);
    return DeviceOk;
}

const std::vector<uint32_t> *RecordingDevice::ShaderCode(uint32_t handle) const
{
    // For a handle below FirstShaderHandle this subtraction wraps to a huge number, which is why
    // the handle itself is compared first.
    const uint32_t index = handle - FirstShaderHandle;
    if (handle < FirstShaderHandle || index >= shaders_.size() || !shaders_[index].alive) {
        return nullptr;
    }
    return &shaders_[index].code;
}

const std::vector<uint32_t> *RecordingDevice::ShaderDeclaration(uint32_t handle) const
{
    const uint32_t index = handle - FirstShaderHandle;
    if (handle < FirstShaderHandle || index >= shaders_.size() || !shaders_[index].alive) {
        return nullptr;
    }
    return &shaders_[index].declaration;
}

// Empties the code and retires the slot. currentShader is not changed, even when it names this
// shader.
uint32_t RecordingDevice::DeleteVertexShader(uint32_t handle)
{
    Log("DeleteVertexShader", {handle});
    const uint32_t index = handle - FirstShaderHandle;
    if (handle < FirstShaderHandle || index >= shaders_.size() || !shaders_[index].alive) {
        return DeviceInvalidCall;
    }
    shaders_[index].alive = false;
    shaders_[index].code.clear();
    return DeviceOk;
}

uint32_t RecordingDevice::SetVertexShader(uint32_t handleOrFvf)
{
    Log("SetVertexShader", {handleOrFvf});
    // The argument may be a shader handle or a vertex format; the raw value is compared without
    // asking which it is.
    frame.repeatedShaders += currentShader == handleOrFvf ? 1 : 0;
    currentShader = handleOrFvf;
    ++frame.shaderSelections;
    return DeviceOk;
}

uint32_t RecordingDevice::SetVertexShaderConstant(int firstRegister, const float *values, int count)
{
    Log("SetVertexShaderConstant", {static_cast<uint32_t>(firstRegister), static_cast<uint32_t>(count)});
    // There are 96 registers of four floats: starting at 94, two fit and three are refused.
    if (firstRegister < 0 || count < 0 || firstRegister + count > 96) {
        return DeviceInvalidCall;
    }
    std::memcpy(constants[firstRegister], values, sizeof(float) * 4 * static_cast<size_t>(count));
    // Counts registers, not calls, so one call that sets 8 adds 8.
    frame.constantRegisters += count;
    return DeviceOk;
}

uint32_t RecordingDevice::DrawIndexedTriangles(int minIndex, int vertexCount, int startIndex, int triangleCount)
{
    Log("DrawIndexedTriangles", {static_cast<uint32_t>(minIndex), static_cast<uint32_t>(vertexCount),
                                 static_cast<uint32_t>(startIndex), static_cast<uint32_t>(triangleCount)});
    // Nothing is rasterised and no argument is checked; the draw exists only in the log and in
    // these counts.
    ++frame.drawCalls;
    frame.triangles += triangleCount;
    return DeviceOk;
}
