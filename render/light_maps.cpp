/*
 * Cuts a long strip of light values into overlapping segments, packs them side by side into square
 * 16-bit page textures, and computes the vertex constants that lay the matching spot of the strip
 * on a car. Build fills the pages and the layout numbers; UploadProjectorConstants reads those
 * numbers to turn a position along the strip into a page, a column and a texture coordinate, so
 * both must agree on the layout. The upload also writes pageIndex, which LightTexture reads: it
 * has to run after the world and view matrices are set and before the texture is asked for.
 */
#include "render/light_maps.h"

#include "render/render_device.h"
#include "render/render_link.h"
#include "render/texture_manager.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// The translation row of a matrix cleared.
void ClearTranslation(float *m)
{
    m[12] = 0.0f;
    m[13] = 0.0f;
    m[14] = 0.0f;
}

}  // namespace

// --- Light maps ------------------------------------------------------------

uint16_t LightMapTexel(uint8_t red, uint8_t green, uint8_t blue, int doubled)
{
    // Five bits per channel: 100 becomes 100 >> 3 = 12, or 25 when doubled. Doubled values could
    // reach 63, so from 124 up they are held at 31; otherwise they would spill into the
    // neighbouring channel.
    auto channel = [doubled](uint8_t c) -> uint32_t {
        if (doubled) {
            const uint32_t twice = static_cast<uint32_t>(c) >> 2;
            return twice > 31 ? 31 : twice;
        }
        return static_cast<uint32_t>(c) >> 3;
    };
    return static_cast<uint16_t>(channel(red) << 10 | channel(green) << 5 | channel(blue));
}

LightMapSet::~LightMapSet()
{
    Release();
}

// An index outside the built pages gives null, as does an empty set, so LightTexture can pass
// pageIndex on unchecked.
TextureRecord *LightMapSet::Page(int index) const
{
    return pages != nullptr && index >= 0 && index < pageCount ? pages[index] : nullptr;
}

// pageCount covers just the pages entered so far, so a Build that stopped halfway is undone
// correctly too. Afterwards the set is empty and a second call does nothing.
void LightMapSet::Release()
{
    if (pages != nullptr) {
        for (int i = 0; i < pageCount; ++i) {
            DeleteTexture(pages[i]);
        }
    }
    delete[] pages;
    pages = nullptr;
    pageCount = 0;
}

int LightMapSet::Build(int doubled, int width, int length, const uint8_t *pixels, int side, int overlapRows)
{
    Release();
    segmentsPerPage = 0;
    step = 0;
    segmentCount = 0;
    pageSide = side;
    overlap = overlapRows;
    stripWidth = width;
    stripLength = length;
    // A strip that cannot be cut into columns of a page would divide by
    // zero or never advance.
    if (pixels == nullptr || side <= 0 || width <= 0 || width > side || overlapRows < 0 || overlapRows >= side ||
        length <= 0) {
        RenderLog("Light map refused: strip %d x %d, page %d, overlap %d", width, length, side, overlapRows);
        return 0;
    }
    // With a page side of 256, width 64, overlap 16 and length 1000: 4 columns per page, step 240,
    // (1000 + 239) / 240 = 5 segments and (5 + 3) / 4 = 2 pages.
    segmentsPerPage = side / width;
    step = side - overlapRows;
    segmentCount = static_cast<int32_t>((static_cast<int64_t>(length) + step - 1) / step);
    const int wanted = (segmentCount + segmentsPerPage - 1) / segmentsPerPage;
    pages = new TextureRecord *[static_cast<size_t>(wanted)]();
    for (int page = 0; page < wanted; ++page) {
        char name[TextureNameSize];
        std::snprintf(name, sizeof(name), "!!LMAP%02d", page);
        TextureRecord *record = nullptr;
        DeviceLockedRect locked{};
        GraphicsDevice *device = RenderDevice.Device;
        const bool made = CreateTexture(name, side, side, RenderFormatA1R5G5B5, &record, 0, 1, 1, 0) == 0 &&
                          record != nullptr && record->texture != 0;
        if (made) {
            // Entered before the lock is tried, so that Release deletes this page too if the lock
            // fails. A record left by a failed creation is not in the table and is deleted on its
            // own below.
            pages[page] = record;
            pageCount = page + 1;
        }
        if (!made || device == nullptr || device->LockTexture(record->texture, 0, nullptr, 0, &locked) != DeviceOk ||
            locked.bits == nullptr) {
            if (!made && record != nullptr) {
                DeleteTexture(record);
            }
            RenderLog("Light map refused: page %d could not be made", page);
            Release();
            return 0;
        }
        uint8_t *bits = static_cast<uint8_t *>(locked.bits);
        // Clears whole rows first, because columns may stay unfilled: the rest of a page whose
        // side is no multiple of the width, and the places after the last segment.
        for (int y = 0; y < side; ++y) {
            std::memset(bits + static_cast<size_t>(y) * static_cast<size_t>(locked.pitch), 0,
                        static_cast<size_t>(side) * 2);
        }
        for (int column = 0; column < segmentsPerPage; ++column) {
            const int segment = page * segmentsPerPage + column;
            if (segment >= segmentCount) {
                break;
            }
            const int64_t first = static_cast<int64_t>(segment) * step;
            for (int y = 0; y < side; ++y) {
                // Rows past the end continue at the start of the strip, as the track is treated as
                // a loop. In the example above segment 4 begins at row 960 and takes rows 0..215
                // after row 999.
                const int64_t row = (first + y) % length;
                const uint8_t *from = pixels + static_cast<size_t>(row) * static_cast<size_t>(width) * 4;
                // The pitch counts bytes and may exceed side * 2, so the row is found in bytes
                // before the cast; the column offset is in texels.
                uint16_t *to = reinterpret_cast<uint16_t *>(bits + static_cast<size_t>(y) * static_cast<size_t>(locked.pitch)) +
                               column * width;
                for (int x = 0; x < width; ++x) {
                    to[x] = LightMapTexel(from[x * 4], from[x * 4 + 1], from[x * 4 + 2], doubled);
                }
            }
        }
        device->UnlockTexture(record->texture, 0);
    }
    return 1;
}

// --- The car's projector constants -----------------------------------------

ProjectorConstantSource::ProjectorConstantSource()
{
    // The base's sun colour starts as (1, 1, 1, 0): the car's own default.
    sunColour[0] = 1.0f;
    sunColour[1] = 1.0f;
    sunColour[2] = 1.0f;
    sunColour[3] = 0.0f;
}

void ProjectorConstantSource::UploadVertexConstants()
{
    UploadProjectorConstants(*this);
}

TextureRecord *ProjectorConstantSource::LightTexture() const
{
    return lightMap != nullptr ? lightMap->Page(pageIndex) : nullptr;
}

void UploadProjectorConstants(ProjectorConstantSource &source)
{
    const TransformState &transforms = GetTransformState();
    float inverseWorld[16];
    if (InvertMatrix(inverseWorld, transforms.world) != 0) {
        SetIdentityMatrix(inverseWorld);
    }

    // 1. The base constants in the car's object space.
    std::memcpy(ObjectSpaceMatrix, inverseWorld, sizeof(ObjectSpaceMatrix));
    ClearTranslation(ObjectSpaceMatrix);
    // The qualified name calls the base version. A plain virtual call would come back here through
    // the override and recurse without end.
    source.VertexConstantSource::UploadVertexConstants();
    // ObjectSpaceMatrix is shared, so the identity is put back; otherwise this car's rotation
    // would stay in force for later uploads.
    SetIdentityMatrix(ObjectSpaceMatrix);

    // 2. The light map's projection.
    const LightMapSet *map = source.lightMap;
    // Also guards the divisions by step and segmentsPerPage below. Without a map pageIndex stays
    // 0, for which Page returns null.
    const bool mapped = map != nullptr && map->pageCount > 0 && map->step > 0 && map->segmentsPerPage > 0;
    const float side = mapped ? static_cast<float>(map->pageSide) : 1.0f;
    const float k1 = side * source.xScale;
    const float k2 = side * source.yScale;
    const float s = source.headingSine;
    const float c = source.headingCosine;
    // Points are row vectors, with the translation in elements 12..14. The third row is zero, so
    // the z left after the inverse world matrix does not move the texture coordinate.
    float m[16] = {c * k1, -s * k1, 0, 0, s * k2, c * k2, source.heightFactor * k2, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    float low[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    float high[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    source.pageIndex = 0;
    if (mapped) {
        const float length = static_cast<float>(map->stripLength);
        const float fraction = std::isfinite(source.stripFraction) && source.stripFraction > 0.0f
                                   ? source.stripFraction
                                   : 0.0f;
        // Going back half the overlap picks the segment in which the spot lies at least that far
        // from both page edges; v adds the half again. With length 1000, overlap 16 and step 240,
        // fraction 0.5 gives r = 492, segment 2 and v = (12 + 8) / 256, which is strip row 500.
        // Fraction 0 gives r = -8, wrapped to 992, in segment 4.
        float r = length * fraction - static_cast<float>(map->overlap) / 2.0f;
        if (r < 0.0f) {
            r += length;
        }
        if (r >= length) {
            r = std::fmod(r, length);
        }
        int segment = static_cast<int>(r / static_cast<float>(map->step));
        if (segment >= map->segmentCount) {
            segment = map->segmentCount - 1;
        }
        if (segment < 0) {
            segment = 0;
        }
        source.pageIndex = segment / map->segmentsPerPage;
        const int column = segment % map->segmentsPerPage;
        const float u = (static_cast<float>(column) + source.uOffset) * static_cast<float>(map->stripWidth) / side;
        const float v = (r - static_cast<float>(segment * map->step) + static_cast<float>(map->overlap) / 2.0f) / side;
        // The car's position (its object-space origin) lands at (u, v).
        const float *t = &inverseWorld[12];
        for (int col = 0; col < 3; ++col) {
            // The product's translation is the inverse world translation times m plus m's own, so
            // m's own is solved to make the sum (u, v, 0).
            const float moved = t[0] * m[col] + t[1] * m[4 + col] + t[2] * m[8 + col];
            const float target = col == 0 ? u : col == 1 ? v : 0.0f;
            m[12 + col] = target - moved;
        }
        const float perPage = static_cast<float>(map->segmentsPerPage);
        // Half a texel inside the column on both sides, so that filtering does not pick up its
        // neighbour. Column 2 of 4 on a 256 page gives 0.5 + 0.00195 to 0.75 - 0.00195.
        low[0] = static_cast<float>(column) / perPage + 0.5f / side;
        low[1] = 0.0f;
        low[2] = 0.0f;
        high[0] = static_cast<float>(column + 1) / perPage - 0.5f / side;
        high[1] = 1.0f;
        high[2] = 0.0f;
    }
    float projection[16];
    MultiplyMatrix(projection, inverseWorld, m);
    // Transposed so that each constant register holds one output column, and a dot product with
    // the position yields one coordinate.
    TransposeMatrix(projection, projection);
    SetVertexConstants(12, projection, 4);
    // 3. The clamp range.
    SetVertexConstants(16, low, 1);
    SetVertexConstants(17, high, 1);

    // 4. The eye in object space.
    float worldView[16];
    float inverseWorldView[16];
    MultiplyMatrix(worldView, transforms.world, transforms.view);
    if (InvertMatrix(inverseWorldView, worldView) != 0) {
        SetIdentityMatrix(inverseWorldView);
    }
    // The eye stands at the lens depth on the view-space z axis (0 but
    // under the garage's preview lens).
    const float lens = transforms.lensDepth;
    const float eye[4] = {inverseWorldView[12] + lens * inverseWorldView[8],
                          inverseWorldView[13] + lens * inverseWorldView[9],
                          inverseWorldView[14] + lens * inverseWorldView[10], 1.0f};
    SetVertexConstants(30, eye, 1);

    // 5. The reflection matrix.
    float turn[16];
    std::memcpy(turn, transforms.world, sizeof(turn));
    ClearTranslation(turn);
    const float a = EnvironmentRotation[0];
    const float b = EnvironmentRotation[1];
    // Moves direction components from -1..1 into texture range: with a = 1 and b = 0, x = -1 gives
    // 1 and x = 1 gives 0. The pair a, b turns the reflection about the z axis.
    const float r[16] = {-0.5f * a, 0.5f * b, 0, 0, -0.5f * b, -0.5f * a, 0, 0, 0, 0, -2, 0, 0.5f, 0.5f, 0.2f, 1};
    float reflection[16];
    MultiplyMatrix(reflection, turn, r);
    TransposeMatrix(reflection, reflection);
    SetVertexConstants(31, reflection, 4);

    // 6. The reflection's scale and colour.
    const float scale[4] = {0.5f, 0.5f, 1.0f, 1.0f};
    const float strength[4] = {0.0f, 0.0f, 0.0f, source.reflectionStrength};
    SetVertexConstants(35, scale, 1);
    SetVertexConstants(36, strength, 1);
}
