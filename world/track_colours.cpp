/*
 * Loads the surface records of a world file, gives each a tint averaged from its palette grid and
 * finds its texture. Read fills the set, or leaves it empty when a record is damaged. Initialise
 * must run before LoadAllTextures, because the lit colour is the base colour times the average it
 * works out, and before MarkUsed, because it can clear the used flag. Objects refer to records by
 * position, so the order of the file has to be kept.
 */
#include "world/track_colours.h"

#include <cstring>

#include "core/data_stream.h"
#include "core/shell_globals.h"
#include "core/text_utils.h"
#include "vehicle/solid_link.h"
#include "world/flag_object.h"
#include "world/lathe_object.h"
#include "world/object_holder.h"
#include "world/panel_object.h"
#include "world/solid_object.h"
#include "world/world.h"
#include "render/device_resources.h"
#include "render/material.h"
#include "render/render_device.h"
#include "render/standard_textures.h"

namespace {

// Fixed bytes of the smallest record of each form: counts that need more
// than the data holds are refused before anything is allocated.
constexpr int64_t MinNewRecordBytes = 2 + 1 + 1 + 16 + 16 + 4 + 12 + 4;
constexpr int64_t MinOldRecordBytes = 16 + 16 + 4 + 8 + 4 + 4 + 4 + 8 + 4 + 4;

// Worlds before this version carry the old fence and advertisement rules.
constexpr int FenceRuleVersion = 252;
constexpr uint8_t FenceSurfaceKind = 9;

// The 16 bytes in the file need not end in a zero, so the last is overwritten and a name keeps at
// most 15 characters.
void ReadName(DataStream *stream, char name[16])
{
    stream->ReadBytes(name, 16);
    name[15] = 0;
}

// Also takes a record that was read only in part: Read zero-fills the records, so arrays not
// reached are null and deleting them does nothing.
void FreeRecord(TrackColour &record)
{
    delete[] record.palette;
    delete[] record.columnEnds;
    delete[] record.cells;
    record.palette = nullptr;
    record.columnEnds = nullptr;
    record.cells = nullptr;
}

// Reads count entries into a fresh array, refusing a count that needs more
// bytes than are left. The array has one spare entry so that a count of 0
// still gives a valid pointer.
int ReadColourArray(DataStream *stream, int count, Colour *&out)
{
    if (int64_t(count) * 4 > stream->Remaining()) {
        return 1;
    }
    out = new Colour[count + 1]();
    for (int i = 0; i < count; ++i) {
        ReadColour(&out[i], stream);
    }
    return 0;
}

int ReadU32Array(DataStream *stream, int count, uint32_t *&out)
{
    if (int64_t(count) * 4 > stream->Remaining()) {
        return 1;
    }
    out = new uint32_t[count + 1]();
    for (int i = 0; i < count; ++i) {
        out[i] = stream->ReadU32();
    }
    return 0;
}

int ReadNewRecord(DataStream *stream, TrackColour &record)
{
    record.flags = static_cast<uint16_t>(stream->ReadU16());
    record.form = static_cast<uint8_t>(stream->ReadU8());
    stream->ReadU8();
    ReadName(stream, record.name);
    ReadName(stream, record.textureName);
    ReadColour(&record.colour, stream);
    uint8_t bytes[12];
    stream->ReadBytes(bytes, 12);
    record.uRepeat = bytes[0];
    record.vRepeat = bytes[1];
    record.uOffset = bytes[2];
    record.vOffset = bytes[3];
    record.rowCount = bytes[4];
    record.orientation = bytes[5];
    record.paletteCount = bytes[6];
    record.columnCount = bytes[7];
    record.surfaceKind = bytes[8];
    record.bumpKind = bytes[9];
    record.bumpAmplitude = bytes[10];
    record.bumpShift = bytes[11];
    record.lengthWord = stream->ReadU32();
    // Only form 1 has these 20 bytes in the file. Other forms keep a zero centre and angle and the
    // 2.0 extents that Read put in beforehand.
    if (record.form == 1) {
        record.mappingCentreX = stream->ReadU32();
        record.mappingCentreY = stream->ReadU32();
        record.mappingAngle = stream->ReadFloat();
        record.scale1 = stream->ReadFloat();
        record.scale2 = stream->ReadFloat();
    }
    if (stream->overrun) {
        return 1;
    }
    // Stops at the first array that does not fit; the later ones stay null, and Read then frees
    // the whole set.
    return ReadColourArray(stream, record.paletteCount, record.palette) ||
           ReadU32Array(stream, record.columnCount, record.columnEnds) ||
           ReadU32Array(stream, record.rowCount * record.columnCount, record.cells);
}

// A u32 count of which only the low byte is kept: a larger value would leave
// the rest of the record unread, so it is refused.
int ReadByteCount(DataStream *stream, uint8_t &count)
{
    const uint32_t value = stream->ReadU32();
    count = static_cast<uint8_t>(value);
    return value > 255u ? 1 : 0;
}

// Many byte-sized fields take a whole word here, and arrays sit between the fields. Bump
// amplitude, bump shift and mapping centre and angle are not stored and stay 0.
int ReadOldRecord(DataStream *stream, TrackColour &record)
{
    ReadName(stream, record.name);
    ReadName(stream, record.textureName);
    ReadColour(&record.colour, stream);
    record.rowCount = static_cast<uint8_t>(stream->ReadU32());
    record.orientation = static_cast<uint8_t>(stream->ReadU32());
    record.uRepeat = static_cast<uint8_t>(stream->ReadU8());
    record.vRepeat = static_cast<uint8_t>(stream->ReadU8());
    record.uOffset = static_cast<uint8_t>(stream->ReadU8());
    record.vOffset = static_cast<uint8_t>(stream->ReadU8());
    if (ReadByteCount(stream, record.paletteCount) || stream->overrun ||
        ReadColourArray(stream, record.paletteCount, record.palette)) {
        return 1;
    }
    if (ReadByteCount(stream, record.columnCount) || stream->overrun ||
        ReadU32Array(stream, record.columnCount, record.columnEnds) ||
        ReadU32Array(stream, record.rowCount * record.columnCount, record.cells)) {
        return 1;
    }
    record.surfaceKind = static_cast<uint8_t>(stream->ReadU32());
    record.bumpKind = static_cast<uint8_t>(stream->ReadU32());
    // The low 16 bits are the flags, the next 8 the form: 0x00010003 gives flags 3 and form 1.
    const uint32_t flagsWord = stream->ReadU32();
    record.flags = static_cast<uint16_t>(flagsWord);
    record.form = static_cast<uint8_t>(flagsWord >> 16);
    record.lengthWord = stream->ReadU32();
    return stream->overrun ? 1 : 0;
}

// Old worlds name their fences only by the record name.
bool IsOldFenceName(const char *name)
{
    return StartsWithNoCase(name, "fence") || EqualsNoCase(name, "BIN_L_A");
}

// Compares exactly the last five characters, so suffix must have five and length be at least five.
// For "WALLALPHA", of length 9, the comparison starts at index 4.
bool EndsWithNoCase(const char *text, size_t length, const char *suffix)
{
    return EqualsNoCase(text + length - 5, suffix);
}

} // namespace

uint8_t TextureNameAlphaFlags(const char *textureName)
{
    const size_t length = strlen(textureName);
    if (length <= 5) {
        return 0;
    }
    if (EndsWithNoCase(textureName, length, "ALPHA") || EndsWithNoCase(textureName, length, "ALP15") ||
        EndsWithNoCase(textureName, length, "ALP24")) {
        return AlphaBlend;
    }
    if (EndsWithNoCase(textureName, length, "ATEST")) {
        return AlphaTest;
    }
    return 0;
}

namespace {

// Advertisement texture name -> picture file name, per track site.
struct AdvertSubstitution {
    const char *site;
    const char *textureName;
    const char *pictureName;
};

// None of our sites has advertisements of its own yet.
constexpr AdvertSubstitution AdvertTable[] = {
    {nullptr, nullptr, nullptr},
};

} // namespace

void SubstituteAdvertTextures(char textureName[16], const char *siteShortName)
{
    for (const AdvertSubstitution &entry : AdvertTable) {
        // The table's null row is skipped here. The site is tested first, so that EqualsNoCase is
        // not called with the null names of that row.
        if (!entry.site || !EqualsNoCase(entry.site, siteShortName) ||
            !EqualsNoCase(entry.textureName, textureName)) {
            continue;
        }
        // strncpy adds no zero when the picture name has 15 characters or more. Returning at once
        // keeps the new name from matching a later entry.
        strncpy(textureName, entry.pictureName, 15);
        textureName[15] = 0;
        return;
    }
}

ColourSet::~ColourSet()
{
    Free();
}

void ColourSet::Free()
{
    for (int i = 0; i < count; ++i) {
        FreeRecord(records[i]);
    }
    delete[] records;
    records = nullptr;
    count = 0;
}

int ColourSet::Read(DataStream *stream, int version, const char *siteShortName)
{
    Free();
    const int recordCount = static_cast<uint16_t>(stream->ReadU16());
    const int newForm = stream->ReadU8();
    stream->ReadU8();
    if (stream->overrun) {
        return 1;
    }
    // Without their arrays a new record takes 56 bytes and an old one 72, so a count of 100 needs
    // 5600 or 7200 bytes to be left.
    const int64_t minBytes = newForm ? MinNewRecordBytes : MinOldRecordBytes;
    if (recordCount * minBytes > stream->Remaining()) {
        return 1;
    }
    // count is set before the loop so that Free, called on a bad record, covers the whole array,
    // including records not yet read.
    records = new TrackColour[recordCount]();
    count = recordCount;
    for (int i = 0; i < count; ++i) {
        TrackColour &record = records[i];
        record.scale1 = 2.0f;
        record.scale2 = 2.0f;
        if (newForm ? ReadNewRecord(stream, record) : ReadOldRecord(stream, record)) {
            Free();
            return 1;
        }
        // Both old rules change the record before it is used elsewhere, so LoadTexture already
        // gets the picture name and SurfaceDetailClass the fence kind.
        if (!newForm && version < FenceRuleVersion) {
            if (record.surfaceKind != FenceSurfaceKind && IsOldFenceName(record.name)) {
                record.surfaceKind = FenceSurfaceKind;
            }
            SubstituteAdvertTextures(record.textureName, siteShortName);
        }
    }
    if (stream->overrun) {
        Free();
        return 1;
    }
    return 0;
}

void ColourSet::Initialise(int oldColourFlags)
{
    for (int r = 0; r < count; ++r) {
        TrackColour &record = records[r];
        bool paletteFlag = false;
        for (int i = 0; i < record.paletteCount; ++i) {
            paletteFlag = paletteFlag || (record.palette[i].flags & 1);
        }
        int64_t sum[3] = {0, 0, 0};
        bool contributed = false;
        const int indicesPerCell = oldColourFlags ? 4 : 1;
        for (int row = 0; row < record.rowCount; ++row) {
            int64_t previousEnd = 0;
            for (int c = 0; c < record.columnCount; ++c) {
                const int64_t end = record.columnEnds[c];
                // A column counts by its width, as a 16.16 share of the row. With ends 16384 and
                // 65536 and reds 200 and 100, the shares are a quarter and three quarters: 50 + 75
                // gives a red of 125 for a single row.
                const int64_t weight = end - previousEnd;
                previousEnd = end;
                const uint32_t cell = record.cells[row * record.columnCount + c];
                for (int k = 0; k < indicesPerCell; ++k) {
                    // An old cell is taken apart from its lowest byte up: 0xFFFFFF02 names palette
                    // colour 2 once and no colour three times.
                    const uint32_t index = oldColourFlags ? (cell >> (8 * k)) & 0xFF : cell;
                    // An index beyond the palette names no colour.
                    if (index == NoPaletteIndex || index >= record.paletteCount) {
                        continue;
                    }
                    const Colour &colour = record.palette[index];
                    sum[0] += (colour.red * weight) >> 16;
                    sum[1] += (colour.green * weight) >> 16;
                    sum[2] += (colour.blue * weight) >> 16;
                    contributed = true;
                }
            }
        }
        if (contributed) {
            record.flags |= ColourHasCells;
        } else {
            // Keeps only bits 0 and 3. This clears ColourUsed as well as ColourHasCells, so marks
            // set before this call are lost for a record without cells.
            record.flags &= 9;
        }
        // A record without rows (never written by our tools) averages to black.
        const int64_t divisor = int64_t(record.rowCount) * (oldColourFlags ? 2 : 1);
        uint8_t channel[3] = {0, 0, 0};
        for (int i = 0; i < 3 && divisor > 0; ++i) {
            const int64_t value = sum[i] / divisor;
            // Column ends that fall give a negative weight and ends past 65536 more than a full
            // row, so the value is limited before it becomes a byte.
            channel[i] = static_cast<uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
        }
        record.average = {channel[0], channel[1], channel[2], static_cast<uint8_t>(paletteFlag ? 1 : 0)};
    }
}

// The shift divides by 256, not 255, so white times white gives 65025 >> 8 = 254, slightly below
// full.
void TrackColour::ComputeLitColour()
{
    lit.red = static_cast<uint8_t>((colour.red * average.red) >> 8);
    lit.green = static_cast<uint8_t>((colour.green * average.green) >> 8);
    lit.blue = static_cast<uint8_t>((colour.blue * average.blue) >> 8);
    lit.flags = static_cast<uint8_t>(colour.flags | (average.flags & 1));
}

// The texture detail class of a surface kind: roads 3, kerbs and rough
// ground 2, the softer ground 1.
static int SurfaceDetailClass(uint8_t kind)
{
    if (kind >= 1 && kind <= 5) {
        return 2;
    }
    if (kind >= 6 && kind <= 11) {
        return 1;
    }
    return 3;
}

// Can be called again when the graphics state changes: it starts from no texture and no alpha
// flags, and each path ends by working out lit afresh.
void TrackColour::LoadTexture()
{
    alphaFlags = 0;
    texture = nullptr;
    if (!GraphicsEnabled) {
        ComputeLitColour();
        return;
    }
    if (textureName[0] == 0) {
        texture = StandardMaterials.plainDefault;
        // The colour read from the file is replaced by white, so lit is then almost the plain
        // average; only the flag byte survives.
        colour = {255, 255, 255, colour.flags};
    } else if (EqualsNoCase(textureName, "s_sky") || EqualsNoCase(textureName, "s_env")) {
        alphaFlags = AlphaSkyTexture;
        const bool sky = EqualsNoCase(textureName, "s_sky");
        // The world's sky textures must be in place before this runs; without a world, or with an
        // empty slot, the default material is used instead.
        texture = CurrentWorld ? CurrentWorld->skyTextures[sky ? 1 : 2] : nullptr;
        if (!texture) {
            texture = DefaultMaterial;
        }
        colour = {255, 255, 255, colour.flags};
    } else if (RenderDevice.Device == nullptr) {
        // Without a device (the data tools load worlds with graphics on) no
        // picture could be drawn, and no device release would free its
        // material.
        alphaFlags = TextureNameAlphaFlags(textureName);
    } else {
        alphaFlags = TextureNameAlphaFlags(textureName);
        char name[sizeof textureName + 1] = {};
        std::memcpy(name, textureName, sizeof textureName);
        texture = GetTextureMaterial(name, 0, 0, 0, 0, SurfaceDetailClass(surfaceKind), nullptr);
        ReportTextureError(texture, name);
    }
    ComputeLitColour();
}

void ColourSet::LoadAllTextures()
{
    for (int i = 0; i < count; ++i) {
        records[i].LoadTexture();
    }
}

void ColourSet::MarkUsed(WorldObject *const *objects, int objectCount, const ObjectHolder *holders,
                         int holderCount)
{
    for (int i = 0; i < count; ++i) {
        records[i].flags &= static_cast<uint16_t>(~ColourUsed);
    }
    // An index at or past count is ignored, so an object that names no record of this set marks
    // nothing.
    auto mark = [this](uint32_t index) {
        if (index < static_cast<uint32_t>(count)) {
            records[index].flags |= ColourUsed;
        }
    };
    for (int i = 0; i < objectCount; ++i) {
        const WorldObject *object = objects[i];
        if (!object) {
            continue;
        }
        // The type value alone decides the cast, so each constant must stay tied to its class.
        // Objects of other types mark nothing.
        if (object->GetType() == ObjectPanel) {
            mark(static_cast<const PanelObject *>(object)->surface);
        } else if (object->GetType() == ObjectFlag) {
            mark(static_cast<const FlagObject *>(object)->surface);
        } else if (object->GetType() == ObjectSolid) {
            const auto *solid = static_cast<const SolidObject *>(object);
            for (int k = 0; k < solid->linkCount; ++k) {
                mark(solid->links[k].surface);
            }
        }
    }
    for (int i = 0; i < holderCount; ++i) {
        const ObjectHolder &holder = holders[i];
        // A lathe holder without a lathe is passed over; with the default arguments this loop does
        // not run.
        if (holder.kind == HolderLathe && holder.lathe) {
            for (uint32_t k = 0; k < holder.lathe->linkCount; ++k) {
                mark(holder.lathe->links[k].surface);
            }
        }
    }
}
