/*
 * Saves the finished frame as a BMP, for the numbered shots and for InSim requests. TakeScreenshot
 * chooses the path from the shared RenderShell state, SaveBackBuffer copies the pixels from the
 * device into memory, and WriteBmpFile encodes them. The outcome comes back up as a return code,
 * which becomes either a head-up message or an InSim answer. An InSim connection number outside
 * 0..7 means that no guest is waiting, so each path that answers a guest ends by storing 8 there.
 */
#include "render/screenshot.h"

#include "platform/file_system.h"
#include "render/render_device.h"
#include "render/render_link.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr int MinShotNumber = 1;
constexpr int MaxShotNumber = 99999999;
constexpr int BmpFileHeaderSize = 14;
constexpr int BmpInfoHeaderSize = 40;
constexpr int MaxInSimConnections = 8;
constexpr int InSimShotFailed = 3;

// Stores the low byte first, as BMP requires, whatever the host's byte order or the alignment of
// the address: 0x1234 becomes 34 12.
void PutU16(uint8_t *at, uint32_t value)
{
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

void PutU32(uint8_t *at, uint32_t value)
{
    PutU16(at, value & 0xFFFF);
    PutU16(at + 2, value >> 16);
}

}  // namespace

bool WriteBmpFile(const char *path, const uint8_t *image, int width, int height)
{
    // Rounds the row up to a multiple of four bytes: width 5 gives 15 bytes of pixels and a row of
    // 16.
    const uint32_t rowBytes = (static_cast<uint32_t>(width) * 3 + 3) & ~3u;
    const uint32_t pixelBytes = rowBytes * static_cast<uint32_t>(height);
    uint8_t header[BmpFileHeaderSize + BmpInfoHeaderSize] = {};
    header[0] = 'B';
    header[1] = 'M';
    PutU32(header + 2, sizeof(header) + pixelBytes);
    PutU32(header + 10, sizeof(header));
    uint8_t *info = header + BmpFileHeaderSize;
    PutU32(info, BmpInfoHeaderSize);
    PutU32(info + 4, static_cast<uint32_t>(width));
    // A positive height tells readers that the rows run from the bottom up, which the loop below
    // must match.
    PutU32(info + 8, static_cast<uint32_t>(height));
    PutU16(info + 12, 1);   // planes
    PutU16(info + 14, 24);  // bits per pixel
    PutU32(info + 20, pixelBytes);

    FILE *file = PlatformOpenFile(path, "wb");
    if (file == nullptr) {
        return false;
    }
    // The first failed write ends the row loop, but the file is still closed below.
    bool written = std::fwrite(header, sizeof(header), 1, file) == 1;
    std::vector<uint8_t> row(rowBytes, 0);
    for (int y = 0; y < height && written; ++y) {
        const uint8_t *from = image + static_cast<size_t>(height - 1 - y) * static_cast<size_t>(width) * 4;
        for (int x = 0; x < width; ++x) {
            // Only the first width * 3 bytes change, so the padding keeps the zeros the row was
            // made with.
            row[x * 3] = from[x * 4];
            row[x * 3 + 1] = from[x * 4 + 1];
            row[x * 3 + 2] = from[x * 4 + 2];
        }
        written = std::fwrite(row.data(), rowBytes, 1, file) == 1;
    }
    // Closing flushes buffered data, so a full disk may show up only here; both results must be
    // good.
    const bool closed = std::fclose(file) == 0;
    return written && closed;
}

namespace {

bool ShotFileExists(const char *path)
{
    FILE *file = PlatformOpenFile(path, "rb");
    if (file == nullptr) {
        return false;
    }
    std::fclose(file);
    return true;
}

// A name from an outside program must stay a plain file name inside
// data\shots: no way up, no folder separators, no drive, no control
// characters.
bool SafeShotName(const char *name)
{
    if (name[0] == 0 || std::strstr(name, "..") != nullptr) {
        return false;
    }
    for (const char *c = name; *c != 0; ++c) {
        const unsigned char ch = static_cast<unsigned char>(*c);
        if (ch < 32 || ch == 127 || ch == '/' || ch == '\\' || ch == ':') {
            return false;
        }
    }
    return true;
}

}  // namespace

void TakeScreenshot()
{
    *RenderShell.screenshotRequest = 0;
    // A reference, so the assignments below change the shared request itself.
    int &connection = *RenderShell.insimShotConnection;
    char *insimName = RenderShell.insimShotName;
    // Ends the name inside its buffer before any string function reads it.
    insimName[InSimShotNameSize - 1] = 0;
    // A guest's request with an empty name takes the numbered shot and is
    // answered with that name.
    const bool insim = connection >= 0 && connection < MaxInSimConnections;
    const bool named = insim && insimName[0] != 0;
    // The 32 spare bytes hold the folder, the prefix and ".bmp" around the longest name.
    char path[InSimShotNameSize + 32];
    if (named) {
        if (!SafeShotName(insimName)) {
            RenderShell.insimNotifyScreenshot(InSimShotFailed);
            connection = MaxInSimConnections;
            return;
        }
        std::snprintf(path, sizeof(path), "data\\shots\\%s.bmp", insimName);
    } else {
        // The number of "Next Shot " may be behind the files (a lost or
        // edited cfg.txt): never write over an earlier shot.
        int number = std::clamp(*RenderShell.nextShot, MinShotNumber, MaxShotNumber);
        // Takes the first free number from the setting upwards; the upper limit ends the search.
        for (;;) {
            std::snprintf(path, sizeof(path), "data\\shots\\kzv_%.8d.bmp", number);
            if (number == MaxShotNumber || !ShotFileExists(path)) {
                break;
            }
            ++number;
        }
        *RenderShell.nextShot = std::min(number + 1, MaxShotNumber);
        if (insim) {
            // Filled in before the notification below, without folder or extension.
            std::snprintf(insimName, InSimShotNameSize, "kzv_%.8d", number);
        }
    }
    const bool saved = SaveBackBuffer(path) == 0;
    if (!insim) {
        if (saved) {
            RenderShell.showHudMessageShort(path);
        }
        return;
    }
    RenderShell.insimNotifyScreenshot(saved ? 0 : InSimShotFailed);
    connection = MaxInSimConnections;
}

int SaveBackBuffer(const char *path)
{
    int width = 0;
    int height = 0;
    // The device is tested first, and a size of zero or less counts as a failed read, so the
    // buffer is never sized from it.
    bool read = RenderDevice.Device != nullptr &&
                RenderDevice.Device->SurfaceSize(RenderDevice.BackBufferSurface, &width, &height) && width > 0 &&
                height > 0;
    std::vector<uint8_t> image;
    if (read) {
        image.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
        read = RenderDevice.Device->ReadBackBuffer(image.data(), width, height) == DeviceOk;
    }
    if (!read) {
        RenderWarning("Could not get back buffer");
        return -1;
    }
    if (path == nullptr || !WriteBmpFile(path, image.data(), width, height)) {
        RenderWarning("Could not save surface to file");
        return -2;
    }
    return 0;
}
