/*
 * Converts JPEG skins to DXT1 DDS files one at a time, so that a caller can spread the work over
 * frames. StartSkinConversion takes one snapshot of both folders into State and picks the first
 * outdated skin; ConvertNextSkin then converts the current one and moves forward until none is
 * left. ConvertSkinToDds builds the two paths and reports failures, while WriteSkinDds decodes,
 * builds the levels and saves; neither touches State. Without a preceding StartSkinConversion
 * there is no current skin, and ConvertNextSkin returns 0.
 */
#include "render/skin_conversion.h"

#include "core/colour.h"
#include "core/text_utils.h"
#include "platform/dds_file.h"
#include "platform/dxt_codec.h"
#include "platform/file_system.h"
#include "platform/jpeg_file.h"
#include "render/render_link.h"
#include "render/texture_files.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct ListedSkin {
    std::string name;  // without the extension, cut to 19 characters
    int64_t modifiedNs;
};

struct Conversion {
    bool listed = false;
    std::vector<ListedSkin> jpgs;
    std::vector<ListedSkin> ddss;
    int current = -1;   // index into jpgs, -1 none
    int index = 0;      // 1-based among those needing conversion
    int count = 0;
    // Counts successes only and outlives the lists: FreeLists carries it over, and the next
    // StartSkinConversion clears it.
    int converted = 0;
};
Conversion State;

// The folder's files with the extension, names without it and cut to 19
// characters.
std::vector<ListedSkin> ListSkins(const char *folder, const char *extension)
{
    std::vector<PlatformFolderEntry> entries;
    PlatformListFolder(folder, extension, &entries);
    std::vector<ListedSkin> skins;
    const size_t cut = std::strlen(extension);
    for (const PlatformFolderEntry &entry : entries) {
        // Relies on the entry name ending with the extension: "red.jpg" less 4 characters leaves
        // "red".
        std::string name = entry.name.substr(0, entry.name.size() - cut);
        if (name.size() > SkinListNameLength - 1) {
            name.resize(SkinListNameLength - 1);
        }
        skins.push_back({name, entry.modifiedNs});
    }
    return skins;
}

// The first DDS entry with a matching name decides. Equal times count as up to date. State.ddss is
// not updated during a run, so a skin that has just been converted still answers true here.
bool NeedsConversion(const ListedSkin &jpg)
{
    for (const ListedSkin &dds : State.ddss) {
        if (EqualsNoCase(dds.name.c_str(), jpg.name.c_str())) {
            return dds.modifiedNs < jpg.modifiedNs;
        }
    }
    return true;
}

// Looks only past `after`, which is what moves a run forward: searching from the start again would
// find the skin just converted, because its listed DDS entry has not changed. Passing -1 includes
// the first entry.
int NextNeeding(int after)
{
    for (int i = after + 1; i < static_cast<int>(State.jpgs.size()); ++i) {
        if (NeedsConversion(State.jpgs[static_cast<size_t>(i)])) {
            return i;
        }
    }
    return -1;
}

void PrintCurrent(int print)
{
    if (!print || State.current < 0) {
        return;
    }
    char text[96];
    std::snprintf(text, sizeof(text), "Converting skin %d of %d : %s", State.index, State.count,
                  State.jpgs[static_cast<size_t>(State.current)].name.c_str());
    RenderShell.printMessage(text, ColourLightGrey);
}

// Also zeroes index and count, so after a run the progress reads 0 of 0 with an empty name, while
// the number converted can still be read.
void FreeLists()
{
    const int converted = State.converted;
    State = Conversion{};
    State.converted = converted;
}

// 2 x 2 box filter of an RGBA picture; sides halve down to 1.
std::vector<uint8_t> HalvePicture(const std::vector<uint8_t> &rgba, int width, int height, int *outWidth,
                                  int *outHeight)
{
    const int w = width > 1 ? width / 2 : 1;
    const int h = height > 1 ? height / 2 : 1;
    std::vector<uint8_t> out(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            for (int c = 0; c < 4; ++c) {
                int sum = 0;
                for (int dy = 0; dy < 2; ++dy) {
                    for (int dx = 0; dx < 2; ++dx) {
                        // The clamp matters for a side of 1, where the second sample repeats the
                        // only row or column. A larger odd side loses its last one: width 5
                        // becomes 2, read from columns 0 to 3.
                        const int sx = std::min(x * 2 + dx, width - 1);
                        const int sy = std::min(y * 2 + dy, height - 1);
                        sum += rgba[(static_cast<size_t>(sy) * width + sx) * 4 + c];
                    }
                }
                // Adding 2 rounds to nearest: 1, 2, 3 and 4 sum to 10 and give 3, where plain
                // division would give 2.
                out[(static_cast<size_t>(y) * w + x) * 4 + c] = static_cast<uint8_t>((sum + 2) / 4);
            }
        }
    }
    *outWidth = w;
    *outHeight = h;
    return out;
}

}  // namespace

int HasCurrentDdsSkin(const char *jpgName)
{
    for (const ListedSkin &jpg : State.jpgs) {
        if (jpgName != nullptr && EqualsNoCase(jpg.name.c_str(), jpgName)) {
            return NeedsConversion(jpg) ? 0 : 1;
        }
    }
    return 0;
}

bool WriteSkinDds(const char *jpgPath, const char *ddsPath, bool *readFailed)
{
    JpegImage picture;
    const bool read = ReadJpegFile(jpgPath, &picture);
    if (readFailed != nullptr) {
        *readFailed = !read;
    }
    if (!read) {
        return false;
    }
    int width = picture.width;
    int height = picture.height;
    std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
    for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i) {
        rgba[i * 4] = picture.pixels[i * 3];
        rgba[i * 4 + 1] = picture.pixels[i * 3 + 1];
        rgba[i * 4 + 2] = picture.pixels[i * 3 + 2];
        rgba[i * 4 + 3] = 255;
    }
    DdsImage image;
    // Stored before the loop, which shrinks width and height to 1.
    image.width = width;
    image.height = height;
    // Encodes before halving, so the full picture is the first level and 1 x 1 the last: 8 x 2
    // gives 8 x 2, 4 x 1, 2 x 1 and 1 x 1.
    for (;;) {
        std::vector<uint8_t> blocks;
        EncodeDxt(rgba.data(), width, height, false, &blocks);
        image.levels.push_back(std::move(blocks));
        if (width == 1 && height == 1) {
            break;
        }
        rgba = HalvePicture(rgba, width, height, &width, &height);
    }
    const std::string path = ddsPath;
    const size_t cut = path.find_last_of("\\/");
    if (cut != std::string::npos) {
        PlatformMakeDirectory(path.substr(0, cut).c_str());
    }
    return SaveDdsFile(ddsPath, image);
}

int ConvertSkinToDds(const char *name)
{
    RenderLog("convert : %s", name != nullptr ? name : "");
    // A listed name has at most 19 characters, so the longer DDS path needs 38 plus the
    // terminator. Names of up to 44 characters fit both buffers whole.
    char jpgPath[64];
    char ddsPath[64];
    std::snprintf(jpgPath, sizeof(jpgPath), "data\\skins\\%s.jpg", name != nullptr ? name : "");
    std::snprintf(ddsPath, sizeof(ddsPath), "data\\skins_dds\\%s.dds", name != nullptr ? name : "");
    bool readFailed = false;
    if (WriteSkinDds(jpgPath, ddsPath, &readFailed)) {
        return 1;
    }
    char text[96];
    std::snprintf(text, sizeof(text), readFailed ? "Could not load file : %s" : "Could not save file : %s",
                  readFailed ? jpgPath : ddsPath);
    RenderWarning(text);
    return 0;
}

int StartSkinConversion(int print)
{
    State = Conversion{};
    State.listed = true;
    State.jpgs = ListSkins("data\\skins", ".jpg");
    State.ddss = ListSkins("data\\skins_dds", ".dds");
    for (const ListedSkin &jpg : State.jpgs) {
        State.count += NeedsConversion(jpg) ? 1 : 0;
    }
    State.current = NextNeeding(-1);
    if (State.current < 0) {
        FreeLists();
        return 0;
    }
    State.index = 1;
    PrintCurrent(print);
    return State.count;
}

int ConvertNextSkin(int print)
{
    if (State.current < 0) {
        return 0;
    }
    // A failure adds 0 and is passed over like a success, so one unreadable file cannot hold up
    // the run: three skins with the second failing end with converted at 2.
    State.converted += ConvertSkinToDds(State.jpgs[static_cast<size_t>(State.current)].name.c_str());
    State.current = NextNeeding(State.current);
    if (State.current < 0) {
        FreeLists();
        return 0;
    }
    ++State.index;
    PrintCurrent(print);
    return 1;
}

void EndSkinConversion()
{
    FreeLists();
}

SkinConversionState GetSkinConversionState()
{
    SkinConversionState state{};
    state.index = State.index;
    state.count = State.count;
    state.converted = State.converted;
    // The pointer refers to a string inside State.jpgs, so it must not be kept past the call that
    // frees or rebuilds the lists.
    state.name = State.current >= 0 ? State.jpgs[static_cast<size_t>(State.current)].name.c_str() : "";
    return state;
}
