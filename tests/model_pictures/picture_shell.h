#pragma once

// The shell's side of the render link for the picture tests on the OpenGL
// device: the values the render core reads and writes, and the link to them.

#include "render/render_link.h"

namespace picture_shell {

struct ShellValues {
    int screenWidth = 0;
    int screenHeight = 0;
    int windowed = 1;
    int modeIndex = 0;
    int antialiasing = 0;
    int nextShot = 1;
    int shotRequest = 0;
    int refreshRequest = 0;
    int noDraw = 0;
};

inline ShellValues Shell;

// Links the render core to Shell; with quiet set its log lines are dropped.
inline void Connect(bool quiet = false)
{
    RenderShellLink link{};
    link.screenWidth = &Shell.screenWidth;
    link.screenHeight = &Shell.screenHeight;
    link.windowed = &Shell.windowed;
    link.fullScreenModeIndex = &Shell.modeIndex;
    link.antialiasing = &Shell.antialiasing;
    link.nextShot = &Shell.nextShot;
    link.screenshotRequest = &Shell.shotRequest;
    link.textureRefreshRequest = &Shell.refreshRequest;
    link.noDrawFlag = &Shell.noDraw;
    if (quiet) {
        link.logLine = [](const char *) {};
    }
    SetRenderShellLink(link);
}

}  // namespace picture_shell
