/*
 * Owns the one OpenGL context on the main window through SDL and reports the displays and their
 * modes. The context, its window and the library flag are shared state. Functions that touch the
 * context ask ContextUsable first, which forgets a context whose video layer stopped or whose
 * window was replaced, and the display queries ask VideoRunning. The pipeline counts keep queries
 * tied to the context they were made in, and the renderer probe uses a window and context of its
 * own.
 */
#include "platform/gl_context.h"

#include "platform/window.h"

#include <SDL.h>
// The header declares functions such as glGenQueries only when this is defined before it is
// included.
#define GL_GLEXT_PROTOTYPES 1
#include <SDL_opengl.h>
#include <dlfcn.h>
#include <link.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Set and cleared together with ContextWindow, so a context is never held without the window it
// belongs to.
SDL_GLContext Context = nullptr;
SDL_Window *ContextWindow = nullptr;
bool LibraryLoaded = false;
// PlatformGetGlRenderer returns a pointer to this buffer, so its next call overwrites the text a
// caller still holds.
char RendererName[256];

bool VideoRunning()
{
    return SDL_WasInit(SDL_INIT_VIDEO) != 0;
}

// The context dies with the video layer; forget it when that stopped under it.
bool ContextUsable()
{
    // A changed main window makes the context useless as well. It is deleted only while video
    // runs, since after a stop SDL has already torn it down.
    if (Context != nullptr && (!VideoRunning() || PlatformGetSdlWindow() != ContextWindow)) {
        if (VideoRunning()) {
            SDL_GL_DeleteContext(Context);
        }
        Context = nullptr;
        ContextWindow = nullptr;
    }
    return Context != nullptr;
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KZV_LEAK_CHECKED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define KZV_LEAK_CHECKED 1
#endif

// Under the leak checker every library loaded once a context exists (the
// OpenGL driver and what it brought in, the renderer probe's included)
// stays loaded to the program's end.
// The checker keeps its own record of the thread-local blocks of libraries
// loaded at run time and scans them at exit; a driver unloaded with the
// display left that record pointing at released memory, and the scan then
// crashed now and then ("Tracer caught signal 11").
void KeepLoadedLibraries()
{
#ifdef KZV_LEAK_CHECKED
    // The names first: the loader's list is not to be changed while it is
    // walked.
    std::vector<std::string> names;
    dl_iterate_phdr(
        [](struct dl_phdr_info *info, size_t, void *data) {
            // The main program is listed with an empty name, and only real library paths are of
            // use to dlopen. Returning 0 below continues the walk.
            if (info->dlpi_name != nullptr && info->dlpi_name[0] != 0) {
                static_cast<std::vector<std::string> *>(data)->emplace_back(info->dlpi_name);
            }
            return 0;
        },
        &names);
    for (const std::string &name : names) {
        // RTLD_NOLOAD loads nothing new but finds the library already present, and RTLD_NODELETE
        // marks it to stay. The handle is not needed afterwards.
        dlopen(name.c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
    }
#endif
}

PlatformPixelFormat FormatFromSdl(Uint32 format)
{
    // Tested first, because the layout and bit count macros below make sense only for packed
    // formats, not for palettes or FOURCC codes.
    if (SDL_ISPIXELFORMAT_INDEXED(format) || SDL_ISPIXELFORMAT_FOURCC(format)) {
        return PlatformPixelOther;
    }
    switch (SDL_PIXELLAYOUT(format)) {
    case SDL_PACKEDLAYOUT_565:
        return PlatformPixelRgb565;
    case SDL_PACKEDLAYOUT_1555:
    case SDL_PACKEDLAYOUT_5551:
        return PlatformPixelRgb555;
    default:
        break;
    }
    // SDL counts the used bits, so a 32-bit pixel without alpha reports 24. The order of the
    // channels is not looked at.
    if (SDL_BITSPERPIXEL(format) >= 24) {
        return SDL_ISPIXELFORMAT_ALPHA(format) ? PlatformPixelArgb8888 : PlatformPixelXrgb8888;
    }
    return PlatformPixelOther;
}

void CopyMode(const SDL_DisplayMode &from, PlatformDisplayMode *to)
{
    to->width = from.w;
    to->height = from.h;
    to->refreshRate = from.refresh_rate > 0 ? from.refresh_rate : 0;
    to->format = FormatFromSdl(from.format);
}

}  // namespace

// --- Library and context --------------------------------------------------------

bool PlatformLoadGl()
{
    if (!VideoRunning()) {
        // SDL drops the library with the video layer, so the flag must not survive it; a later
        // start then loads again.
        LibraryLoaded = false;
        return false;
    }
    if (LibraryLoaded) {
        return true;
    }
    LibraryLoaded = SDL_GL_LoadLibrary(nullptr) == 0;
    return LibraryLoaded;
}

void PlatformUnloadGl()
{
    // The context goes first, as deleting it needs the library.
    PlatformDestroyGlContext();
    if (LibraryLoaded && VideoRunning()) {
        SDL_GL_UnloadLibrary();
    }
    LibraryLoaded = false;
}

void PlatformSetGlAttributes(int depthBits, int stencilBits)
{
    if (!VideoRunning()) {
        return;
    }
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 5);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 5);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 5);
    // A negative count is taken as 0, meaning no such buffer is asked for.
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, depthBits < 0 ? 0 : depthBits);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, stencilBits < 0 ? 0 : stencilBits);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
}

bool PlatformCreateGlContext()
{
    if (ContextUsable()) {
        return true;
    }
    SDL_Window *window = PlatformGetSdlWindow();
    if (window == nullptr || (SDL_GetWindowFlags(window) & SDL_WINDOW_OPENGL) == 0) {
        return false;
    }
    Context = SDL_GL_CreateContext(window);
    if (Context == nullptr) {
        return false;
    }
    // Recorded before the context is made current, because the failure path calls
    // PlatformDestroyGlContext, which works on both values.
    ContextWindow = window;
    if (SDL_GL_MakeCurrent(window, Context) != 0) {
        PlatformDestroyGlContext();
        return false;
    }
    SDL_GL_SetSwapInterval(0);
    KeepLoadedLibraries();
    return true;
}

void PlatformDestroyGlContext()
{
    if (!ContextUsable()) {
        return;
    }
    SDL_GL_MakeCurrent(ContextWindow, nullptr);
    SDL_GL_DeleteContext(Context);
    Context = nullptr;
    ContextWindow = nullptr;
}

bool PlatformHasGlContext()
{
    return ContextUsable();
}

void PlatformSwapGlBuffers()
{
    if (ContextUsable()) {
        SDL_GL_SwapWindow(ContextWindow);
    }
}

void PlatformFinishGl()
{
    if (ContextUsable()) {
        glFinish();
    }
}

namespace {

// The pipeline counts' queries while they run: primitives into clipping, out
// of it, fragment shader runs.
constexpr GLenum PipelineQueryKinds[3] = {GL_CLIPPING_INPUT_PRIMITIVES_ARB, GL_CLIPPING_OUTPUT_PRIMITIVES_ARB,
                                          GL_FRAGMENT_SHADER_INVOCATIONS_ARB};
GLuint PipelineQueries[3] = {0, 0, 0};
SDL_GLContext PipelineQueryContext = nullptr;  // the context they were made in
bool PipelineCounting = false;

}  // namespace

bool PlatformBeginGlPipelineCounts()
{
    // Only one count runs at a time, as the three query names are shared and OpenGL allows one
    // active query per kind.
    if (!ContextUsable() || PipelineCounting || !SDL_GL_ExtensionSupported("GL_ARB_pipeline_statistics_query")) {
        return false;
    }
    glGenQueries(3, PipelineQueries);
    PipelineQueryContext = Context;
    for (int i = 0; i < 3; ++i) {
        glBeginQuery(PipelineQueryKinds[i], PipelineQueries[i]);
    }
    PipelineCounting = true;
    return true;
}

bool PlatformEndGlPipelineCounts(GlPipelineCounts *counts)
{
    if (!PipelineCounting) {
        return false;
    }
    // Lowered before the checks, so that a context lost in between does not block the next begin.
    PipelineCounting = false;
    // Queries of a context gone went with it.
    if (!ContextUsable() || PipelineQueryContext != Context) {
        return false;
    }
    GLuint64 values[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        glEndQuery(PipelineQueryKinds[i]);
    }
    // Read only after all three have ended. Asking for GL_QUERY_RESULT waits until the value is
    // there.
    for (int i = 0; i < 3; ++i) {
        glGetQueryObjectui64v(PipelineQueries[i], GL_QUERY_RESULT, &values[i]);
    }
    glDeleteQueries(3, PipelineQueries);
    *counts = {values[0], values[1], values[2]};
    return true;
}

void PlatformSetGlSwapInterval(int interval)
{
    if (ContextUsable()) {
        SDL_GL_SetSwapInterval(interval != 0 ? 1 : 0);
    }
}

void PlatformGetGlDrawableSize(int *width, int *height)
{
    int w = 0;
    int h = 0;
    if (ContextUsable()) {
        SDL_GL_GetDrawableSize(ContextWindow, &w, &h);
    }
    if (width != nullptr) {
        *width = w;
    }
    if (height != nullptr) {
        *height = h;
    }
}

void PlatformGetGlVersion(int *major, int *minor)
{
    int high = 0;
    int low = 0;
    if (ContextUsable()) {
        // "major.minor[.release] [vendor text]"; glGetIntegerv(GL_MAJOR_VERSION)
        // exists only from 3.0 on.
        const char *text = reinterpret_cast<const char *>(glGetString(GL_VERSION));
        // For "4.6.0 vendor" this reads 4 and 6. If only one number is found, both go back to 0,
        // so no half-read version gets out.
        if (text == nullptr || std::sscanf(text, "%d.%d", &high, &low) != 2) {
            high = 0;
            low = 0;
        }
    }
    if (major != nullptr) {
        *major = high;
    }
    if (minor != nullptr) {
        *minor = low;
    }
}

const char *PlatformGetGlRenderer()
{
    RendererName[0] = 0;
    if (ContextUsable()) {
        const char *text = reinterpret_cast<const char *>(glGetString(GL_RENDERER));
        if (text != nullptr) {
            // Cut to 255 characters plus the terminator if the driver's text is longer.
            std::snprintf(RendererName, sizeof(RendererName), "%s", text);
        }
    }
    return RendererName;
}

void PlatformProbeGlRenderer(char *out, int size)
{
    // Emptied first, so each early way out leaves an empty string; size must be at least 1.
    out[0] = 0;
    const bool started = VideoRunning();
    // Video is started here only if it was not running, and stopped at the end under the same
    // condition, so the caller finds it as it was.
    if (!started && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        return;
    }
    SDL_Window *window = SDL_CreateWindow("", 0, 0, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (window != nullptr) {
        SDL_GLContext context = SDL_GL_CreateContext(window);
        if (context != nullptr) {
            KeepLoadedLibraries();
            const char *text = reinterpret_cast<const char *>(glGetString(GL_RENDERER));
            std::snprintf(out, static_cast<size_t>(size), "%s", text != nullptr ? text : "");
            // The context goes before its window, and the name has been copied by then, as the
            // driver's string belongs to the context.
            SDL_GL_DeleteContext(context);
        }
        SDL_DestroyWindow(window);
    }
    if (!started) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
}

// --- Displays and their modes ----------------------------------------------------

int PlatformGetDisplayCount()
{
    if (!VideoRunning()) {
        return 0;
    }
    const int count = SDL_GetNumVideoDisplays();
    // SDL reports an error as a negative count, which callers see as no displays.
    return count > 0 ? count : 0;
}

const char *PlatformGetDisplayName(int display)
{
    if (!VideoRunning()) {
        return "";
    }
    const char *name = SDL_GetDisplayName(display);
    return name != nullptr ? name : "";
}

int PlatformGetDisplayModeCount(int display)
{
    if (!VideoRunning()) {
        return 0;
    }
    const int count = SDL_GetNumDisplayModes(display);
    return count > 0 ? count : 0;
}

bool PlatformGetDisplayMode(int display, int index, PlatformDisplayMode *mode)
{
    SDL_DisplayMode found{};
    // The tests run in this order so that SDL is asked only with video running; on failure the
    // caller's record is left untouched.
    if (mode == nullptr || !VideoRunning() || SDL_GetDisplayMode(display, index, &found) != 0) {
        return false;
    }
    CopyMode(found, mode);
    return true;
}

bool PlatformGetDesktopDisplayMode(int display, PlatformDisplayMode *mode)
{
    SDL_DisplayMode found{};
    if (mode == nullptr || !VideoRunning() || SDL_GetDesktopDisplayMode(display, &found) != 0) {
        return false;
    }
    CopyMode(found, mode);
    return true;
}
