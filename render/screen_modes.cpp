/*
 * Decides what lies behind each frame and moves the renderer between full screen and a window. A
 * small mode stack picks the frame's background; the first background call of a frame syncs with
 * the card, begins the scene and clears it, and FrameBegun makes repeat calls do nothing. The
 * switch functions record the wanted settings through RenderShell first and touch the device only
 * when one is running and no other switch is under way. Afterwards the screen size is reconciled
 * with the back buffer before the view geometry is worked out from it. The rest matches the pixel
 * packers to the back buffer's format.
 */
#include "render/screen_modes.h"

#include "core/colour.h"
#include "core/settings.h"
#include "platform/window.h"
#include "render/geometry_batch.h"
#include "render/material.h"
#include "render/render_device.h"
#include "render/state_cache.h"
#include "render/render_link.h"
#include "render/software_raster.h"
#include "render/standard_textures.h"
#include "render/texture_manager.h"

#include <algorithm>
#include <cstdio>

// Set by SyncGpuFrame even when the device then refuses the frame, so DrawFrameBackground makes
// one attempt and not several.
int FrameBegun = 0;
// While this is 1, GoFullScreen, GoToWindow and ResizeWindowedDevice still store settings or
// refresh the view but leave the device alone, so a window message arriving in mid-switch cannot
// start a second mode change.
int DisplaySwitchBusy = 0;
float ScreenCentreOffsetX = 1.0f;
float ScreenCentreOffsetY = 1.0f;
PixelPacker BackBufferPacker = PackRgbNoAlpha;
int BackBufferPixelBits = 32;
PixelPacker PackPixelColour = PackRgb;
// A copy, not a pointer into the adapter's list. GoFullScreen fills it even when no device is
// running; GoToWindow leaves it as it was.
DisplayModeEntry RememberedFullScreenMode{};

namespace {

uint32_t ModeStack[DisplayModeStackSize] = {DisplayModeMenu};
// Index of the top entry, not a count: 0 means one entry. Slot 0 holds DisplayModeMenu at all
// times, because a push increments first and a pop stops at 0, so reading the top needs no empty
// check.
int ModeStackTop = 0;

bool DeviceExists()
{
    return RenderDevice.RendererStarted == 2;
}

// The sync target rendered next ("Lag Prevent ").
int SyncIndex = 0;

// The menus' picture over the whole screen: the middle of the picture as
// wide as the screen's shape allows, depth writes off meanwhile.
void DrawBackgroundPicture()
{
    Material *picture = StandardMaterials.background;
    if (picture == nullptr || NoBackgroundFlag) {
        return;
    }
    // These values stand when no screenMetrics link is set: the quad then spans exactly -1 to 1.
    float aspect = 1.0f;
    float pixelWidth = 0.0f;
    float pixelHeight = 0.0f;
    if (TextureLinks.screenMetrics != nullptr) {
        TextureLinks.screenMetrics(&aspect, &pixelWidth, &pixelHeight);
    }
    // Insets the texture coordinates slightly from the picture's border.
    constexpr float Edge = 1.0f / 2048.0f;
    const float u0 = BackgroundQuadU0(aspect);
    const float u1 = 1.0f - u0;
    // The quad reaches one pixel measure past the screen on each side, so no uncovered edge shows.
    const float x0 = -1.0f - pixelWidth;
    const float x1 = 1.0f + pixelWidth;
    const float y0 = -1.0f - pixelHeight;
    const float y1 = 1.0f + pixelHeight;
    constexpr uint32_t White = 0xFFFFFFFFu;
    SetRenderStateCached(RsZWriteEnable, 0);
    BeginScreenBatch(picture);
    const uint16_t a = AddScreenVertex(x0, y0, u0, Edge, White);
    const uint16_t b = AddScreenVertex(x1, y0, u1, Edge, White);
    const uint16_t c = AddScreenVertex(x1, y1, u1, 1.0f - Edge, White);
    const uint16_t d = AddScreenVertex(x0, y1, u0, 1.0f - Edge, White);
    AddScreenQuad(a, b, c, d);
    // The flush has to come before depth writes return, since the batched quad is drawn with the
    // states in force at that moment.
    FlushScreenBatch();
    SetRenderStateCached(RsZWriteEnable, 1);
}

}  // namespace

// Left texture coordinate of the centred slice; the right one is its mirror, 1 - u0. An aspect of
// 0.75 gives (1 - 0.75) / 2 = 0.125, so the slice runs from 0.125 to 0.875. An aspect of 1 or more
// would give zero or less and is held at 1/2048.
float BackgroundQuadU0(float aspect)
{
    return std::max(1.0f / 2048.0f, (1.0f - aspect) / 2.0f);
}

// --- Display-mode stack ---------------------------------------------------------------

void PushDisplayMode(uint32_t mode)
{
    if (ModeStackTop < DisplayModeStackSize - 1) {
        ModeStack[++ModeStackTop] = mode;
    }
}

void PopDisplayMode()
{
    if (ModeStackTop > 0) {
        --ModeStackTop;
    }
}

// Nothing is taken away: the stack grows by one either way. A menu overlay on top stays on top,
// with the new mode slipped in beneath it: Menu, MenuOver becomes Menu, mode, MenuOver.
void ReplaceDisplayMode(uint32_t mode)
{
    if (ModeStack[ModeStackTop] == DisplayModeMenuOver) {
        PopDisplayMode();
        PushDisplayMode(mode);
        PushDisplayMode(DisplayModeMenuOver);
    } else {
        PushDisplayMode(mode);
    }
}

// Counterpart of ReplaceDisplayMode: under an overlay it removes the mode beneath and puts the
// overlay back, so Menu, mode, MenuOver becomes Menu, MenuOver. With only Menu, MenuOver the
// second pop does nothing and the stack ends unchanged.
void RemoveDisplayMode()
{
    if (ModeStack[ModeStackTop] == DisplayModeMenuOver) {
        PopDisplayMode();
        PopDisplayMode();
        PushDisplayMode(DisplayModeMenuOver);
    } else {
        PopDisplayMode();
    }
}

void ClearDisplayModeStack()
{
    ModeStackTop = 0;
    ModeStack[0] = DisplayModeMenu;
}

uint32_t TopDisplayMode()
{
    return ModeStack[ModeStackTop];
}

// --- Frame control --------------------------------------------------------------------------

void DrawFrameBackground()
{
    if (FrameBegun) {
        return;
    }
    const uint32_t mode = TopDisplayMode();
    if (mode == DisplayModeGroundClear) {
        const uint32_t colour = RenderShell.viewGroundColour();
        SyncGpuFrame();
        // The result is 1 when the device cannot draw. It is or-ed into the shell's flag, so a
        // flag already raised is kept.
        const int skipped = BeginDrawFrame();
        *RenderShell.noDrawFlag |= skipped;
        if (!skipped) {
            ClearFrame(colour, ClearTarget | ClearZBuffer);
        }
    } else if (mode == DisplayModeMenu || mode == DisplayModeMenuOver) {
        SyncGpuFrame();
        const int skipped = BeginDrawFrame();
        *RenderShell.noDrawFlag |= skipped;
        if (!skipped) {
            ClearFrame(0, ClearTarget | ClearZBuffer);
            DrawBackgroundPicture();
        }
    }
}

// Marks the frame begun before any early return, so that holds with lag prevention off or no
// device too. The two targets swap roles each call: with SyncIndex 0, surface 0 is cleared and
// surface 1 locked; the next call clears 1 and locks 0, which was cleared the call before.
void SyncGpuFrame()
{
    FrameBegun = 1;
    if (LagPrevent == 0 || RenderDevice.Device == nullptr) {
        return;
    }
    // Render a clear into one small target and read back the other, drawn a
    // frame earlier: the processor waits until the card has finished it.
    GraphicsDevice *device = RenderDevice.Device;
    const uint32_t target = BlockSurf[SyncIndex];
    if (target != 0) {
        device->SetRenderTarget(target, 0);
        device->Clear(ClearTarget, 0xFFFF0000u, 1.0f, 0);
        // Everything drawn afterwards goes to the current target, so the back buffer and its depth
        // surface must be put back here.
        device->SetRenderTarget(RenderDevice.BackBufferSurface, RenderDevice.DepthSurface);
    }
    SyncIndex ^= 1;
    const uint32_t other = BlockSurf[SyncIndex];
    if (other != 0) {
        DeviceLockedRect locked{};
        const uint32_t flags = LockReadOnly | (LagPrevent == 2 ? 0u : LockNoSysLock);
        // The pixels are never looked at; the lock is wanted only for its wait. A failed lock is
        // skipped and must not be unlocked.
        if (device->LockSurface(other, &locked, flags) == DeviceOk) {
            device->UnlockSurface(other);
        }
    }
}

// Returns 0 when the scene has begun and 1 when the frame must be skipped; in the second case no
// scene is open.
int BeginDrawFrame()
{
    if (!CheckRenderDevice()) {
        return 1;
    }
    BeginRenderScene();
    ApplyTextureFilterSettings();
    return 0;
}

void EndDrawFrame()
{
    EndRenderScene();
}

// The filters go to stage 0 only. A MipFilter of 4 gives 3 for all three filters and an anisotropy
// of 4; 1 changes just the mip filter to 2; 0 or less keeps the starting values. Right after a
// state reload those starting values are used whatever the setting, which takes effect from the
// next call.
void ApplyTextureFilterSettings()
{
    ForgetLastLodClass();
    uint32_t mag = 2;
    uint32_t min = 2;
    uint32_t mip = 1;
    uint32_t anisotropy = 1;
    if (StateCacheReloaded) {
        // The first frame after the states were sent again.
        StateCacheReloaded = 0;
    } else if (MipFilter == 1) {
        mip = 2;
    } else if (MipFilter >= 2) {
        mag = 3;
        min = 3;
        mip = 3;
        anisotropy = static_cast<uint32_t>(MipFilter);
    }
    SetTextureStageStateCached(0, TssMagFilter, mag);
    SetTextureStageStateCached(0, TssMinFilter, min);
    SetTextureStageStateCached(0, TssMipFilter, mip);
    SetTextureStageStateCached(0, TssMaxAnisotropy, anisotropy);
    FlushStateCache();
}

// --- Graphics start and display switches --------------------------------------------------------------

int StartGraphics()
{
    RenderDevice.BackBufferHeight = *RenderShell.screenHeight;
    RenderDevice.Windowed = *RenderShell.windowed != 0 ? 1 : 0;
    RenderDevice.BackBufferWidth = *RenderShell.screenWidth;
    RenderDevice.MultiSample = *RenderShell.antialiasing;
    RenderDevice.VerticalSync = *RenderShell.verticalSync;
    RenderDevice.FogEnabled = *RenderShell.fogEnabled;
    RenderDevice.TestShadows = *RenderShell.testShadows;
    DisplaySwitchBusy = 1;
    if (CreateRenderDevice(*RenderShell.fullScreenModeIndex) != 0) {
        RenderLog("Could not initialise KZVE");
        return 0;
    }
    // May overwrite the shell's screen size with the back buffer's, so it precedes the view
    // geometry.
    LogScreenDimensions("initialise graphics");
    RenderShell.applyViewGeometry();
    DisplaySwitchBusy = 0;
    PlatformRaiseWindow();
    return 1;
}

void StopGraphics()
{
    DisplaySwitchBusy = 1;
    ShutDownRenderer();
    DisplaySwitchBusy = 0;
}

// Returns 0, with nothing changed, when the adapter lists no modes. The index is clamped: 99 on an
// adapter with 20 modes selects 19. That same modeCount check is why the selected mode can be
// dereferenced without a null test.
int GoFullScreen(int modeIndex)
{
    const AdapterRecord *adapter = GetCurrentDisplayMode();
    if (adapter == nullptr || adapter->modeCount == 0) {
        return 0;
    }
    *RenderShell.fullScreenModeIndex = std::clamp(modeIndex, 0, static_cast<int>(adapter->modeCount) - 1);
    const DisplayModeEntry &mode = *GetSelectedDisplayMode();
    RememberedFullScreenMode = mode;
    *RenderShell.windowed = 0;
    if (!DisplaySwitchBusy && DeviceExists()) {
        RenderShell.shutDownInputDevices();
        DisplaySwitchBusy = 1;
        *RenderShell.screenWidth = static_cast<int>(mode.width);
        *RenderShell.screenHeight = static_cast<int>(mode.height);
        RenderShell.applyWindowStyle();
        ChangeDisplayMode(static_cast<int>(mode.width), static_cast<int>(mode.height),
                          *RenderShell.fullScreenModeIndex, 0, RenderDevice.MultiSample);
        LogScreenDimensions("go full screen");
        RenderTextureState = 2;
        RenderShell.restartWorldGraphics();
        DisplaySwitchBusy = 0;
        RenderShell.requestInputRestart();
    }
    RenderShell.applyViewGeometry();
    RenderShell.updateCursorClip();
    return 1;
}

// Returns 1 when windowed mode was accepted, 0 when refused.
int GoToWindow()
{
    // A nonzero answer means the switch is not possible, despite how the call reads.
    if (CanGoToWindow()) {
        return 0;
    }
    *RenderShell.windowed = 1;
    if (!DisplaySwitchBusy && DeviceExists()) {
        RenderShell.shutDownInputDevices();
        DisplaySwitchBusy = 1;
        RenderShell.applyWindowStyle();
        // Measured after the style change, so the device gets the client area of the restyled
        // window.
        GetRenderClientSize(RenderShell.screenWidth, RenderShell.screenHeight);
        ChangeDisplayMode(*RenderShell.screenWidth, *RenderShell.screenHeight, -1, 1, RenderDevice.MultiSample);
        LogScreenDimensions("go to window");
        RenderTextureState = 2;
        RenderShell.restartWorldGraphics();
        DisplaySwitchBusy = 0;
        RenderShell.requestInputRestart();
    }
    RenderShell.applyViewGeometry();
    RenderShell.updateCursorClip();
    return 1;
}

int ResizeWindowedDevice()
{
    if (!DisplaySwitchBusy && DeviceExists()) {
        int width = 0;
        int height = 0;
        GetRenderClientSize(&width, &height);
        // Tests what the device is running as, not the shell's wanted setting; in full screen the
        // measured size is discarded.
        if (RenderDevice.Windowed) {
            *RenderShell.screenWidth = width;
            *RenderShell.screenHeight = height;
            // A minimised window has no client area; the device keeps its size.
            if (width != 0 && height != 0) {
                ChangeDisplayMode(width, height, -1, RenderDevice.Windowed, RenderDevice.MultiSample);
                LogScreenDimensions("resize");
                RenderTextureState = 2;
                RenderShell.restartWorldGraphics();
            }
        }
        RenderShell.applyViewGeometry();
    }
    RenderShell.updateCursorClip();
    return 0;
}

// Returns 0 when a window is possible and 1, after a warning, when it is not. With no adapter
// known it does not object.
int CanGoToWindow()
{
    const AdapterRecord *adapter = GetCurrentDisplayMode();
    if (adapter == nullptr) {
        return 0;
    }
    if (adapter->ordinal != 0) {
        RenderWarning("Can't go to window - not using the primary adapter");
        return 1;
    }
    if (!adapter->CanRenderWindowed) {
        RenderWarning("This adapter can't render in windowed mode");
        return 1;
    }
    return 0;
}

// Clamps the stored index again on reading, because it may not fit the current adapter's list.
// Null when there are no modes.
const DisplayModeEntry *GetSelectedDisplayMode()
{
    const AdapterRecord *adapter = GetCurrentDisplayMode();
    if (adapter == nullptr || adapter->modeCount == 0) {
        return nullptr;
    }
    const int index = std::clamp(*RenderShell.fullScreenModeIndex, 0, static_cast<int>(adapter->modeCount) - 1);
    return &adapter->modes[index];
}

// Does more than log: on a mismatch the shell's screen size is overwritten with the back buffer's,
// which the device actually uses. Equal sizes return silently.
void LogScreenDimensions(const char *reason)
{
    if (RenderDevice.BackBufferWidth == *RenderShell.screenWidth &&
        RenderDevice.BackBufferHeight == *RenderShell.screenHeight) {
        return;
    }
    char text[160];
    std::snprintf(text, sizeof(text), "Screen dimensions changed : %s", reason != nullptr ? reason : "");
    RenderWarning(text);
    *RenderShell.screenWidth = RenderDevice.BackBufferWidth;
    *RenderShell.screenHeight = RenderDevice.BackBufferHeight;
}

// --- Colour packers -------------------------------------------------------------------------------------

const char *SelectPixelFormat()
{
    BackBufferFormatChanged = 0;
    const char *name = "unknown";
    switch (RenderDevice.BackBufferFormat) {
    case RenderFormatA8R8G8B8:
        BackBufferPacker = PackRgbNoAlpha;
        BackBufferPixelBits = 32;
        name = "A888";
        break;
    case RenderFormatX8R8G8B8:
        BackBufferPacker = PackRgbNoAlpha;
        BackBufferPixelBits = 32;
        name = "X888";
        break;
    case RenderFormatR5G6B5:
        BackBufferPacker = PackRgb565;
        BackBufferPixelBits = 16;
        name = "565";
        break;
    case RenderFormatX1R5G5B5:
        BackBufferPacker = PackRgb555;
        BackBufferPixelBits = 16;
        name = "X555";
        break;
    default:
        break;
    }
    SetPixelPacker();
    return name;
}

// The software raster target follows the back buffer, while PackPixelColour is PackRgb whatever
// the format.
void SetPixelPacker()
{
    RasterTarget.pixelBits = BackBufferPixelBits;
    RasterTarget.packer = BackBufferPacker;
    PackPixelColour = PackRgb;
}
