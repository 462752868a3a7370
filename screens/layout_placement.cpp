// The editing side of the free view: records made at the mouse, the edit
// keys, selection, the kind and type buttons, the layout file buttons and the
// clickable squares over placed objects.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/main_window.h"
#include "core/settings.h"
#include "core/shell_globals.h"
#include "core/text_utils.h"
#include "core/translation_table.h"
#include "net/game_batch.h"
#include "net/race_setup_packets.h"
#include "platform/file_system.h"
#include "platform/keys.h"
#include "race/game_session.h"
#include "race/game_state.h"
#include "race/race_length.h"
#include "race/race_links.h"
#include "race/race_object.h"
#include "render/geometry_batch.h"
#include "render/model_node.h"
#include "render/render_object.h"
#include "render/standard_textures.h"
#include "render/view.h"
#include "scene/camera_motion.h"
#include "scene/car_draw.h"
#include "scene/editor_markers.h"
#include "screens/layout_editor.h"
#include "screens/options_screen.h"
#include "ui/dialogs.h"
#include "ui/interface_colours.h"
#include "ui/interface_draw.h"
#include "ui/interface_items.h"
#include "ui/message_lines.h"
#include "world/duplicator_object.h"
#include "world/layout_packets.h"
#include "world/object_holder.h"
#include "world/track_code.h"
#include "world/world.h"

namespace {

// Half a turn in radians. The page keeps headings within -pi..pi, and a record maps that same span
// onto one byte, so the wrap and both conversions must use this value.
constexpr float PlacementPi = 3.14159265358979f;
constexpr float PlacementRow = 0.05f;
constexpr float PlacementColumn = 0.75f;
// LayoutEditorMakeRecordAtMouse returns this when the ground was hit but the point does not fit in
// a record. It is nonzero, so callers compare with 1 instead of testing for true.
constexpr int PlacementInvalidPosition = -1;

LayoutEditorScreen *PlacementEditor(MenuPage *page)
{
    return static_cast<LayoutEditorScreen *>(page);
}

const char *RouteObjectName(int route)
{
    switch (route) {
    case 1:
        return Tx(Text_3a_actstart);
    case 2:
        return Tx(Text_3a_actfinsh);
    case 3:
        return Tx(Text_3a_actchck1);
    case 4:
        return Tx(Text_3a_actchck2);
    case 5:
        return Tx(Text_3a_actchck3);
    default:
        return Tx(Text_3a_actobjct);
    }
}

// Layout objects are the last layoutObjectCount entries of the world's object array. With 500
// objects of which 20 belong to the layout, indices 480..499 are accepted. A selection of -1, a
// stale index or an object of the track itself gives null, which is what makes the cast to
// DuplicatorObject valid.
DuplicatorObject *PlacementObject(int index)
{
    World *world = CurrentWorld;
    if (world == nullptr || index < world->objectCount - world->layoutObjectCount || index >= world->objectCount) {
        return nullptr;
    }
    return static_cast<DuplicatorObject *>(world->objects[index]);
}

bool PlacementLimitReached()
{
    const World *world = CurrentWorld;
    // No world counts as full, so code that has passed this test may read CurrentWorld without
    // checking it again. The layout's own limit and the limit of the world's whole array both
    // apply.
    return world == nullptr || world->layoutObjectCount >= MaxLayoutObjects || world->objectCount >= MaxWorldObjects;
}

// Builds a four-byte header with the record's bytes behind it and only queues the packet. A remove
// and an add can therefore be queued together, and they leave with the flush in
// PlacementChangeSent.
void SendLayoutEdit(uint8_t action, const LayoutRecord &record)
{
    uint8_t packet[LayoutEditPacketSize] = {MP_LAYOUT_EDIT, action, 0, 0};
    LayoutRecordToBytes(record, packet + 4);
    QueueLayoutGamePacket(packet, LayoutEditPacketSize);
}

// After every change sent: out it goes, the single-player replay stops
// recording (it cannot hold layout edits) and the layout is unsaved.
void PlacementChangeSent()
{
    FlushLayoutGameBatch();
    StopReplayRecording();
    // The value 2 also brings up the "save changes" row in LayoutEditorAddLayoutControls.
    LayoutLoaded = 2;
}

void PlacementRefused(TextId what)
{
    PrintMessage2(Tx(what), Tx(Text_3h_inva_pos), &MessageColours[ColourSalmon]);
}

int RaceLengthCode()
{
    return RaceObjectPtr != nullptr ? RaceObjectPtr->raceLength : 0;
}

// Both selections change meaning with the kind: selectedType is a holder index or a circle mode,
// and selectedObject a world index or a circle index. Neither may survive the switch, or it would
// point into the wrong table.
void SelectKind(MenuPage *base, intptr_t, intptr_t kind)
{
    LayoutEditorScreen *page = PlacementEditor(base);
    page->objectKind = static_cast<uint32_t>(kind);
    if (kind == EditorKindCircles) {
        // Circles need a mode at all times, so they start with the restricted area instead of with
        // nothing chosen.
        page->selectedType = 0;
    } else {
        page->selectedType = -1;
    }
    page->selectedObject = -1;
}

void SelectObjectType(MenuPage *base, intptr_t, intptr_t type)
{
    LayoutEditorScreen *page = PlacementEditor(base);
    page->selectedObject = -1;
    // A click on the type already chosen clears it, and the add key then answers that no type is
    // selected.
    page->selectedType = page->selectedType == type ? -1 : static_cast<int32_t>(type);
}

void SelectCircleMode(MenuPage *base, intptr_t, intptr_t mode)
{
    LayoutEditorScreen *page = PlacementEditor(base);
    // Unlike the object types, this does not toggle: one of the two modes stays chosen, because
    // MakeLayoutRecordAt builds a circle of one mode or the other.
    page->selectedType = static_cast<int32_t>(mode);
    page->selectedObject = -1;
}

void SelectMarshallStyle(MenuPage *base, intptr_t, intptr_t style)
{
    PlacementEditor(base)->marshallStyle = static_cast<uint32_t>(style);
}

void RouteIndexAnswer(MenuPage *base, const char *text, intptr_t)
{
    // atoi gives 0 for text that does not start with a number, so such an entry is handled as
    // index 0. The range check is in LayoutEditorEditRouteIndex.
    LayoutEditorEditRouteIndex(PlacementEditor(base), std::atoi(text));
}

void OpenRouteIndexEntry(MenuPage *base, intptr_t, intptr_t)
{
    LayoutEditorScreen *page = PlacementEditor(base);
    char title[96];
    // The title quotes the button's own label, which LayoutEditorAddControls wrote into
    // routeIndexText when it added the button.
    std::snprintf(title, sizeof title, Tx(Text_3a_newvalfx), page->routeIndexText);
    OpenTextInput(page, RouteIndexAnswer, title, 16, 0, nullptr, 0, 0, nullptr);
}

void ClearAllButton(MenuPage *page, intptr_t, intptr_t)
{
    OpenMessageBox(page, LayoutEditorClearAllConfirmed, Tx(Text_3a_clrall_q), nullptr, 0, 0, MessageBoxYesNo);
}

void PlacementTrackPrefix(char *out, int size)
{
    char code[16] = {};
    // Without a world the code is looked up for an empty track name. A code of XY1 would give the
    // prefix "XY1_".
    GetTrackCode(code, sizeof code, CurrentWorld != nullptr ? CurrentWorld->trackName : "");
    std::snprintf(out, static_cast<size_t>(size), "%s_", code);
}

// The track code and "_" stay fixed in front of the typed name.
int PlacementPrefixCursor(const char *prefix)
{
    return static_cast<int>(std::min<size_t>(std::strlen(prefix), 7));
}

// The button numbers are the item parameters set in LayoutEditorAddLayoutControls: 0 load, 1 save
// changes, 2 options, 4 save. Both sides must change together.
void LayoutButton(MenuPage *base, intptr_t, intptr_t button)
{
    LayoutEditorScreen *page = PlacementEditor(base);
    char prefix[24];
    PlacementTrackPrefix(prefix, sizeof prefix);
    switch (button) {
    case 0: {
        // The dialog puts the fixed track code and "_" in front of the star,
        // which gives the track's layout file pattern.
        char pattern[128];
        MakeLayoutPath(pattern, sizeof pattern, "*");
        OpenTextInput(page, LayoutEditorLoadAnswer, Tx(Text_3a_tit_ldly), 32, 0, prefix, PlacementPrefixCursor(prefix),
                      TextInputLoad, pattern);
        SetTextInputRenamed(page, [](MenuPage *, const char *from, const char *to) { FollowLayoutRename(from, to); });
        break;
    }
    case 1:
    case 4:
        // Saving changes offers the current layout name again, while button 4 starts from the bare
        // track prefix. An unnamed layout starts from the prefix in both cases. The cursor
        // position comes from the prefix even when the full name is shown.
        OpenTextInput(page, LayoutEditorSaveAnswer, Tx(Text_3a_layoutsv), 32, 0,
                      button == 1 && LayoutName[0] != 0 ? LayoutName : prefix, PlacementPrefixCursor(prefix),
                      TextInputSave, nullptr);
        break;
    case 2:
        OpenChildPage(page, OptionsScreenFromParent(page));
        break;
    default:
        break;
    }
}

// A marker stands 1/8 m above the surface under the record: the record's
// quarter-metre height alone can lie under the road and hide the marker.
void MarkerPosition(const LayoutRecord &record, int32_t position[3], float &heading)
{
    int32_t ground[3];
    float height = 0.0f;
    float tilt1 = 0.0f;
    float tilt2 = 0.0f;
    // The first unpacking supplies x, y and the quarter-metre height. That height stays in place
    // when the second one, which looks for the ground, fails.
    UnpackLayoutRecordPosition(record, position, heading);
    if (UnpackLayoutRecord(record, ground, height, heading, tilt1, tilt2)) {
        // 8192 is 1/8 m in 16.16. Only the height is replaced; x and y stay those of the record.
        position[2] = ground[2] + 8192;
    }
}

FixVector MarkerPoint(const int32_t position[3])
{
    return {position[0], position[1], position[2]};
}

}  // namespace

// The index in the prefix table is the returned kind, so the table must follow the order of
// EditorObjectKind. A name such as "ConeRed" gives 1; a null name or one without a known prefix
// counts as a general object.
int ObjectKindFromName(const char *name)
{
    if (name == nullptr) {
        return EditorKindObjects;
    }
    static const char *const Prefixes[3] = {"chalk", "cone", "tyre"};
    for (int kind = 0; kind < 3; ++kind) {
        const size_t length = std::strlen(Prefixes[kind]);
        bool match = std::strlen(name) >= length;
        for (size_t i = 0; match && i < length; ++i) {
            // Only the name is lowered, so the prefixes must be written in lower case. The cast
            // keeps characters above 127 from reaching tolower as negative values, for which it is
            // undefined.
            match = std::tolower(static_cast<unsigned char>(name[i])) == Prefixes[kind][i];
        }
        if (match) {
            return kind;
        }
    }
    return EditorKindObjects;
}

// Packs a 16.16 point into a record. The route decides which other arguments are read: type for
// route 0, circleMode and style for a circle, width for routes 2 to 5 and circles. Route 0 needs a
// type of 0 or more, since the cast would turn -1 into 255. On a refusal the record is left
// untouched.
int MakeLayoutRecordAt(const FixVector &point, int route, int type, int circleMode, int style, float width,
                       float heading, LayoutRecord *record)
{
    // A record keeps x and y in 1/16 m in 16 bits and the height in quarter
    // metres in a signed byte: a point beyond that would wrap into another
    // place, so it is refused.
    const int32_t x = point.x >> 12;
    const int32_t y = point.y >> 12;
    const int32_t z = point.z >> 14;
    if (x < -32768 || x > 32767 || y < -32768 || y > 32767 || z < -128 || z > 127) {
        return 0;
    }
    *record = LayoutRecord{};
    record->x = static_cast<int16_t>(x);
    record->y = static_cast<int16_t>(y);
    record->height = static_cast<int8_t>(z);
    // The width is stored as whole metres of its half: 6 m gives 3, and 7 m rounds to 4 and reads
    // back as 8 m. The editor's range of 2..30 m gives 1..15, which fits the four bits that the
    // readers take out again.
    const int r = static_cast<int>(std::lround(width * 0.5f));
    // Maps -pi..pi onto 0..255: heading 0 gives 128 and a quarter turn gives 192. A heading of
    // exactly pi gives 256, which the mask turns into 0, the same direction as -pi.
    const int headingByte = static_cast<int>(std::lround((PlacementPi + heading) * 256.0f / (2.0f * PlacementPi))) & 255;
    record->heading = static_cast<uint8_t>(headingByte);
    if (route == 0) {
        record->flags = 0;
        record->duplicator = static_cast<uint8_t>(type);
    } else if (route == 1) {
        record->flags = 128;
    } else if (route >= 2 && route <= 5) {
        // Bit 7 marks a timing object, the bits from 2 up hold the half-width and the low two bits
        // say which one. The first checkpoint (route 3) at 6 m gives 128 + 12 + 1 = 141.
        record->flags = static_cast<uint8_t>((128 + 4 * r + (route - 2)) & 255);
    } else if (circleMode == 0) {
        // A restricted area has bit 7 set, the radius from bit 2 up and the marshall style in the
        // low two bits: style 2 at 6 m gives 128 + 12 + 2 = 142.
        record->flags = static_cast<uint8_t>(((128 | (style & 3)) + 4 * (r & 255)) & 255);
        record->duplicator = LayoutCircleIndex;
    } else {
        // A clear bit 7 makes the circle a route checker. Its heading byte holds the route index
        // instead of a direction, so it starts at 0 and the callers fill in the real index.
        record->flags = static_cast<uint8_t>((4 * r) & 127);
        record->duplicator = LayoutCircleIndex;
        record->heading = 0;
    }
    return 1;
}

// Returns 1 with the record filled, 0 when the pointer meets no ground, or
// PlacementInvalidPosition when the point cannot be stored. The record may be read only after a 1.
int LayoutEditorMakeRecordAtMouse(LayoutEditorScreen *page, LayoutRecord *record, int route)
{
    FixVector eye;
    GetFreeViewEyeAndBack(&eye, nullptr);
    // In modes 0 and 1 the pick plane lies the editor height below the eye: an eye at 12.6 m with
    // a height of 2.6 m picks on the 10 m level. Mode 2 picks at height zero.
    const int32_t plane = FreeViewMode == 2 ? 0 : eye.z - static_cast<int32_t>(EditorHeight * 65536.0f);
    FixVector point;
    if (!PickGroundPointAtHeight(&point, plane)) {
        return 0;
    }
    // selectedType goes in both as the object type and as the circle mode, because the page keeps
    // both in one field. MakeLayoutRecordAt reads only the one that fits the route.
    if (!MakeLayoutRecordAt(point, route, page->selectedType, page->selectedType, static_cast<int>(page->marshallStyle),
                            page->checkWidth, page->heading, record)) {
        return PlacementInvalidPosition;
    }
    return 1;
}

// Adds the start, the finish or a checkpoint at the mouse. A layout holds one of each, so a route
// already present is refused before the object limit is looked at. Circle mode ignores these keys.
void LayoutEditorAddRouteObject(LayoutEditorScreen *page, int route)
{
    if (page->objectKind == EditorKindCircles) {
        return;
    }
    if (LayoutHasRouteIndex(route)) {
        char text[128];
        std::snprintf(text, sizeof text, Tx(Text_3a_xalready), RouteObjectName(route));
        PrintInfoBeep(text);
    } else if (PlacementLimitReached()) {
        PrintInfoBeep(Tx(Text_3a_noaddmor));
    } else {
        LayoutRecord record;
        const int made = LayoutEditorMakeRecordAtMouse(page, &record, route);
        if (made == PlacementInvalidPosition) {
            PlacementRefused(Text_3h_cant_add);
            page->selectedObject = -1;
        } else if (made == 0) {
            page->selectedObject = -1;
        } else {
            // The new object is expected at the end of the array, so its index is the count before
            // the change. It has to be read before the packet is sent.
            page->selectedObject = CurrentWorld->objectCount;
            SendLayoutEdit(LayoutActionAdd, record);
            // The second byte is the race length code, the same field that LayoutEditorStepLaps
            // fills. A new timing object thus sets the length back to code 1.
            const uint8_t laps[4] = {MP_RACE_RESET_LAPS, 1, 0, 0};
            QueueLayoutGamePacket(laps, 4);
            PlacementChangeSent();
        }
    }
    // A timing object has no type button, so the choice is dropped however the attempt ended. The
    // next press of O then needs a type chosen again.
    page->selectedType = -1;
}

// Turns key states into single presses and carries them out in a fixed order: move, add, delete,
// then the timing objects. It must run every frame while editing, since the latches learn of a
// release only here.
void LayoutEditorPlaceObject(LayoutEditorScreen *page)
{
    // The order must match EditorLatch, because the position in this table is the latch number.
    const int keys[EditorLatchCount] = {'M', 'O', VkDelete, 'S', 'F', '1', '2', '3'};
    bool fire[EditorLatchCount] = {};
    for (int i = 0; i < EditorLatchCount; ++i) {
        const bool held = KeyState[keys[i]] != 0;
        // A key acts only in the frame it goes down, so holding O adds one object and not one per
        // frame. The latch is updated whether or not the press leads to anything.
        fire[i] = held && !page->latches[i];
        page->latches[i] = held ? 1 : 0;
    }
    const bool circles = page->objectKind == EditorKindCircles;
    if (fire[LatchMove]) {
        if (circles && page->selectedObject >= 0 && page->selectedObject < LayoutCircles.count) {
            const LayoutRecord old = LayoutCircles.records[page->selectedObject];
            LayoutRecord record;
            if (LayoutEditorMakeRecordAtMouse(page, &record, EditorRouteCircle) == 1) {
                // When a route checker stays a route checker, its heading byte is its place in the
                // route and must survive the move. A restricted area takes the page's heading
                // instead.
                if ((old.flags & LayoutRestrictedFlag) == 0 && (record.flags & LayoutRestrictedFlag) == 0) {
                    record.heading = old.heading;
                }
                SendLayoutEdit(LayoutActionRemove, old);
                SendLayoutEdit(LayoutActionAdd, record);
                PlacementChangeSent();
                // One record removed and one added leave the count as it was, and the moved circle
                // is expected last. With 5 circles, moving number 1 selects number 4.
                page->selectedObject = LayoutCircles.count - 1;
            }
        } else if (!circles && PlacementObject(page->selectedObject) != nullptr) {
            DuplicatorObject *object = PlacementObject(page->selectedObject);
            const LayoutRecord old = PackLayoutRecord(*object);
            LayoutRecord record;
            // The record is made again with the object's own route, so a moved checkpoint remains
            // that checkpoint. Heading and width come from the page, where
            // LayoutEditorSelectObject put the object's own values.
            const int route = GetRouteIndex(*object);
            const int savedType = page->selectedType;
            // The record maker takes the type from the page, so the object's type is lent to it
            // for this one call and the user's choice is put back afterwards.
            page->selectedType = old.duplicator;
            const int made = LayoutEditorMakeRecordAtMouse(page, &record, route);
            page->selectedType = savedType;
            int32_t position[3];
            float height = 0.0f;
            float heading = 0.0f;
            float tilt1 = 0.0f;
            float tilt2 = 0.0f;
            // The new record must also unpack before anything is sent. Otherwise the old object
            // would be removed with no valid one to take its place.
            if (made == 1 && UnpackLayoutRecord(record, position, height, heading, tilt1, tilt2)) {
                SendLayoutEdit(LayoutActionRemove, old);
                SendLayoutEdit(LayoutActionAdd, record);
                PlacementChangeSent();
                page->selectedObject = CurrentWorld->objectCount - 1;
            } else if (made != 0) {
                PlacementRefused(Text_3h_cant_mov);
            }
        } else {
            PrintInfoBeep(Tx(Text_3a_noobselm));
            page->selectedObject = -1;
        }
    }
    // The latch was set even with Shift held, so letting go of Shift while O is still down does
    // not add anything.
    if (fire[LatchAdd] && !ShiftHeld) {
        if (circles) {
            if (LayoutCircles.count >= MaxLayoutCircles) {
                PrintInfoBeep(Tx(Text_3g_nomoreci));
            } else {
                LayoutRecord record;
                if (LayoutEditorMakeRecordAtMouse(page, &record, EditorRouteCircle) == 1) {
                    if (page->selectedType == 1) {
                        // The count is taken before the new circle is sent, so it is the next free
                        // index: with checkers 0, 1 and 2 in place the new one gets 3.
                        record.heading = static_cast<uint8_t>(CountLayoutCheckCircles());
                    }
                    page->selectedObject = LayoutCircles.count;
                    SendLayoutEdit(LayoutActionAdd, record);
                    PlacementChangeSent();
                } else {
                    page->selectedObject = -1;
                }
            }
        } else if (page->selectedType < 0) {
            PrintInfoBeep(Tx(Text_3a_noobtype));
        } else if (PlacementLimitReached()) {
            PrintInfoBeep(Tx(Text_3a_noaddmor));
        } else {
            LayoutRecord record;
            const int made = LayoutEditorMakeRecordAtMouse(page, &record, 0);
            int32_t position[3];
            float height = 0.0f;
            float heading = 0.0f;
            float tilt1 = 0.0f;
            float tilt2 = 0.0f;
            if (made == 1 && UnpackLayoutRecord(record, position, height, heading, tilt1, tilt2)) {
                page->selectedObject = CurrentWorld->objectCount;
                SendLayoutEdit(LayoutActionAdd, record);
                PlacementChangeSent();
            } else if (made != 0) {
                PlacementRefused(Text_3h_cant_add);
            }
        }
    }
    if (fire[LatchDelete]) {
        if (circles && page->selectedObject >= 0 && page->selectedObject < LayoutCircles.count) {
            SendLayoutEdit(LayoutActionRemove, LayoutCircles.records[page->selectedObject]);
            PlacementChangeSent();
            // Later entries may take over the freed index, so keeping the selection could make the
            // next key act on a different object.
            page->selectedObject = -1;
        } else if (!circles && PlacementObject(page->selectedObject) != nullptr) {
            SendLayoutEdit(LayoutActionRemove, PackLayoutRecord(*PlacementObject(page->selectedObject)));
            PlacementChangeSent();
            page->selectedObject = -1;
        } else {
            PrintInfoBeep(Tx(Text_3a_noobseld));
        }
    }
    for (int route = 1; route <= 5; ++route) {
        // Routes 1..5 map onto LatchStart to LatchCheck3, which works only while those five
        // latches stay together in this order.
        if (fire[LatchStart + route - 1]) {
            LayoutEditorAddRouteObject(page, route);
        }
    }
}

void LayoutEditorHeldKeys(LayoutEditorScreen *page, float dt)
{
    // The heading turns one radian per second. The cap at half a turn means one correction is
    // enough after even a very long frame: from pi it reaches at most 2 pi, which wraps to 0.
    const float turn = std::min(dt, PlacementPi);
    if (KeyState[VkOemComma]) {
        page->heading += turn;
        // Example: 3.10 plus 0.10 is 3.20, past pi, and becomes about -3.08, which is the same
        // direction.
        if (page->heading > PlacementPi) {
            page->heading -= 2.0f * PlacementPi;
        }
    }
    if (KeyState[VkOemPeriod]) {
        page->heading -= turn;
        if (page->heading < -PlacementPi) {
            page->heading += 2.0f * PlacementPi;
        }
    }
    // The width changes by 4 m per second but by at most 1 m in a call, so a long frame cannot
    // sweep through the range.
    const float widen = std::min(4.0f * dt, 1.0f);
    if (KeyState[int{'E'}]) {
        // The upper limit of 30 m keeps the half-width at 15, the largest value that fits the four
        // bits of the record's flags.
        page->checkWidth = std::min(page->checkWidth + widen, 30.0f);
    }
    if (KeyState[int{'W'}]) {
        page->checkWidth = std::max(page->checkWidth - widen, 2.0f);
    }
}

// A second click on the same object clears the selection. Otherwise the object's values are loaded
// into the page, so that moving it, or adding another, starts from its heading and its type or
// width.
void LayoutEditorSelectObject(MenuPage *base, intptr_t, intptr_t index)
{
    LayoutEditorScreen *page = PlacementEditor(base);
    if (page->selectedObject == index) {
        page->selectedObject = -1;
        return;
    }
    DuplicatorObject *object = PlacementObject(static_cast<int>(index));
    if (object == nullptr) {
        return;
    }
    page->selectedObject = static_cast<int32_t>(index);
    const LayoutRecord record = PackLayoutRecord(*object);
    // The reverse of the packing in MakeLayoutRecordAt: 192 gives a quarter turn and 128 gives 0.
    // The result is in steps of 1/256 turn.
    page->heading = static_cast<float>(record.heading) * 2.0f * PlacementPi / 256.0f - PlacementPi;
    const int route = GetRouteIndex(*object);
    if (route == 0) {
        page->selectedType = record.duplicator;
        const World *world = CurrentWorld;
        if (world != nullptr && record.duplicator < world->duplicatorCount) {
            // The kind follows the object, so the column of types shows the list that contains the
            // selected one.
            page->objectKind = static_cast<uint32_t>(ObjectKindFromName(world->duplicators[record.duplicator].GetName()));
        }
    } else if (route >= 2 && route <= 5) {
        // Masking off bit 7 and shifting out the two route bits leaves the half-width: 141 gives
        // 13, then 3, so 6 m.
        page->checkWidth = static_cast<float>(2 * ((record.flags & 127) >> 2));
    }
}

void LayoutEditorSelectCircle(MenuPage *base, intptr_t, intptr_t index)
{
    LayoutEditorScreen *page = PlacementEditor(base);
    if (page->selectedObject == index) {
        page->selectedObject = -1;
        return;
    }
    if (index < 0 || index >= LayoutCircles.count) {
        return;
    }
    page->selectedObject = static_cast<int32_t>(index);
    const LayoutRecord &record = LayoutCircles.records[index];
    // Dividing by 4 drops the style bits and the remainder drops bit 7: 142 gives 35, then 3, so a
    // width of 6 m.
    page->checkWidth = static_cast<float>(2 * ((record.flags / 4) % 16));
    // A route checker has neither style nor direction, so the page keeps its own. Reading the
    // heading byte here would turn a route index into an angle.
    if (record.flags < 128) {
        page->selectedType = 1;
    } else {
        page->selectedType = 0;
        page->marshallStyle = record.flags % 4u;
        page->heading = static_cast<float>(record.heading) * 2.0f * PlacementPi / 256.0f - PlacementPi;
    }
}

// Gives the selected route checker another place in the route. It returns 1 only when a change was
// sent; no selection, a restricted area, an index out of range or the index it already has all
// return 0.
int LayoutEditorEditRouteIndex(LayoutEditorScreen *page, int index)
{
    if (page->selectedObject < 0 || page->selectedObject >= LayoutCircles.count) {
        return 0;
    }
    const LayoutRecord old = LayoutCircles.records[page->selectedObject];
    if (old.flags >= 128) {
        return 0;
    }
    const int checkers = CountLayoutCheckCircles();
    // With three checkers the allowed indices are 0..2, and the box names that upper limit.
    if (index < 0 || index > checkers - 1) {
        ShowTextBoxF(page, Tx(Text_3g_idx_0tox), checkers - 1);
        return 0;
    }
    if (index == old.heading) {
        return 0;
    }
    LayoutRecord record = old;
    record.heading = static_cast<uint8_t>(index);
    // A record cannot be altered in place: the old one is removed and the changed copy added. Only
    // this checker is sent, and it is then expected as the last circle.
    SendLayoutEdit(LayoutActionRemove, old);
    SendLayoutEdit(LayoutActionAdd, record);
    PlacementChangeSent();
    page->selectedObject = LayoutCircles.count - 1;
    return 1;
}

// Steps the race length code, not the lap count; LapsFromCode turns the code into laps for
// display. The two arrow buttons pass 0 for down and 1 for up.
void LayoutEditorStepLaps(MenuPage *, intptr_t, intptr_t up)
{
    if (RaceLinks.guestJoining != nullptr && RaceLinks.guestJoining()) {
        PrintInfoBeep(Tx(Text_3g_waitplyc));
        return;
    }
    const int code = RaceLengthCode();
    int next = 0;
    if (!up && code > 1) {
        // Codes above 190 drop straight to 190: both 191 and 230 give 190. Stepping up stops at
        // 190, and code 0, used when there is no race object, can only go up to 1.
        next = std::min(code - 1, 190);
    } else if (up && code < 190) {
        next = code + 1;
    } else {
        return;
    }
    // The race length counts as part of the layout, so it becomes unsaved. This does not go
    // through PlacementChangeSent, and replay recording is not stopped here.
    LayoutLoaded = 2;
    const uint8_t packet[4] = {MP_RACE_RESET_LAPS, static_cast<uint8_t>(next), 0, 0};
    QueueLayoutGamePacket(packet, 4);
    FlushLayoutGameBatch();
}

void LayoutEditorClearAllConfirmed(MenuPage *base, uint32_t, uint32_t)
{
    LayoutEditorScreen *page = PlacementEditor(base);
    SendLayoutClear();
    ClearLayoutName();
    FlushLayoutGameBatch();
    StopReplayRecording();
    char prefix[24];
    PlacementTrackPrefix(prefix, sizeof prefix);
    char path[256];
    MakeLayoutPath(path, sizeof path, prefix);
    CreateEmptyLayoutFile(path);
    page->selectedObject = -1;
    // The indices held so far refer to the cleared layout. Circles fall back to mode 0, since they
    // need a mode, and the other kinds to no type.
    page->selectedType = page->objectKind == EditorKindCircles ? 0 : -1;
}

void LayoutEditorLoadAnswer(MenuPage *, const char *name, intptr_t)
{
    if (GameState == 1) {
        PrintInfoBeep(Tx(Text_3a_nolodent));
        return;
    }
    // The chosen layout becomes the newest by its time alone; its bytes are
    // never written again, so a failed write cannot lose it.
    char path[256];
    MakeLayoutPath(path, sizeof path, name);
    PlatformTouchFile(path);
    StopReplayRecording();
    // An empty layout has no records waiting, so no chunk is sent for it.
    if (OpenLayoutFile(name) && LayoutRecordsToSend != 0) {
        SendLayoutChunk();
    }
}

void LayoutEditorSaveAnswer(MenuPage *page, const char *name, intptr_t)
{
    if (GameState == 1) {
        PrintInfoBeep(Tx(Text_3a_nosavent));
        return;
    }
    SaveLayoutFile(name, page);
}

// Builds the kind buttons across the top and, below them on the right, the choices for the current
// kind. The colours come from the page's present selection, so the controls have to be added again
// for a change to show.
void LayoutEditorAddControls(LayoutEditorScreen *page)
{
    static const TextId KindTexts[EditorKindCount] = {Text_3g_ob_chalk, Text_3g_ob_cones, Text_3g_ob_tyres,
                                                       Text_3g_ob_other, Text_3g_ob_marsh};
    for (int kind = 0; kind < EditorKindCount; ++kind) {
        // Five buttons of width 0.2 fill x from 0 to 1; the last one spans 0.8 to 1.0.
        const float x0 = 0.2f * static_cast<float>(kind);
        const Colour *colour = page->objectKind == static_cast<uint32_t>(kind) ? &InterfaceColours.textSelected
                                                                              : &InterfaceColours.textUnselected;
        AddItem(page, x0, -1.0f, x0 + 0.2f, -1.0f + PlacementRow, kind, Tx(KindTexts[kind]), 0, 0, ItemButton,
                colour, SelectKind);
    }
    float y = -1.0f + 1.5f * PlacementRow;
    const World *world = CurrentWorld;
    if (page->objectKind < EditorKindCircles) {
        for (int i = 0; world != nullptr && i < world->duplicatorCount; ++i) {
            const ObjectHolder &holder = world->duplicators[i];
            // The holder index i stays the item parameter although skipped holders leave no gap in
            // the column, so SelectObjectType receives a world index and not a row number.
            if (!holder.placeable || ObjectKindFromName(holder.GetName()) != static_cast<int>(page->objectKind)) {
                continue;
            }
            const Colour *colour = page->selectedType == i ? &InterfaceColours.textSelected
                                                            : &InterfaceColours.textUnselected;
            AddItemLatin(page, PlacementColumn, y, 1.0f, y + PlacementRow, i, holder.GetName(), 0, 0,
                         ItemButton, colour, SelectObjectType);
            y += PlacementRow;
        }
        return;
    }
    for (int mode = 0; mode < 2; ++mode) {
        const Colour *colour = page->selectedType == mode ? &InterfaceColours.textSelected
                                                           : &InterfaceColours.textUnselected;
        AddItem(page, PlacementColumn, y, 1.0f, y + PlacementRow, mode,
                Tx(mode == 0 ? Text_3g_restarea : Text_3g_rt_check), 0, 0, ItemButton, colour,
                SelectCircleMode);
        y += PlacementRow;
    }
    y += 1.5f * PlacementRow;
    if (page->selectedType == 0) {
        static const TextId StyleTexts[4] = {Text_3g_marsh_no, Text_3g_marsh_st, Text_3g_marsh_le,
                                             Text_3g_marsh_ri};
        for (int style = 0; style < 4; ++style) {
            const Colour *colour = page->marshallStyle == static_cast<uint32_t>(style)
                                       ? &InterfaceColours.textSelected
                                       : &InterfaceColours.textUnselected;
            AddItem(page, PlacementColumn, y, 1.0f, y + PlacementRow, style, Tx(StyleTexts[style]), 0, 0,
                    ItemButton, colour, SelectMarshallStyle);
            y += PlacementRow;
        }
    } else if (page->selectedObject >= 0 && page->selectedObject < LayoutCircles.count &&
               LayoutCircles.records[page->selectedObject].flags < 128) {
        // The text is written into the page and not a local buffer, because OpenRouteIndexEntry
        // reads it again when the button is pressed.
        std::snprintf(page->routeIndexText, sizeof page->routeIndexText, Tx(Text_3g_rt_idx_x),
                      LayoutCircles.records[page->selectedObject].heading);
        AddItem(page, PlacementColumn, y, 1.0f, y + PlacementRow, 0, page->routeIndexText, 0, 0, ItemButton,
                &InterfaceColours.textUnselected, OpenRouteIndexEntry);
    }
}

void LayoutEditorAddLayoutControls(LayoutEditorScreen *page, float y)
{
    const World *world = CurrentWorld;
    const int objects = world != nullptr ? world->layoutObjectCount : 0;
    const float x0 = PlacementColumn;
    const float x1 = 1.0f;
    auto row = [&](const char *text, int param, ItemCallback callback, const Colour *colour) {
        // A row without a callback is a plain label and is added with no owning page. Each row
        // then moves y up by one, so the calls below run from the bottom of the column to the top.
        AddItem(callback != nullptr ? page : nullptr, x0, y, x1, y + PlacementRow, param, text, 0, 0,
                ItemButton, colour, callback);
        y -= PlacementRow;
    };
    // Without edit rights the only thing offered is saving the layout, and only when it has
    // objects; circles do not count towards this.
    if (!page->editRights) {
        if (objects > 0) {
            row(Tx(Text_3a_savelayo), 4, LayoutButton, &InterfaceColours.titleGrey);
        }
        return;
    }
    row(LayoutName[0] != 0 ? LayoutName : Tx(Text_3a_unnm_brk), 0, nullptr, &InterfaceColours.textUnselected);
    if (objects + LayoutCircles.count == 0) {
        row(Tx(Text_3a_emty_brk), 0, nullptr, &InterfaceColours.textUnselected);
    } else {
        std::snprintf(page->objectsText, sizeof page->objectsText, Tx(Text_3a_objs_num), objects + LayoutCircles.count);
        row(page->objectsText, 0, nullptr, &InterfaceColours.textUnselected);
    }
    if (LayoutLoaded == 2) {
        row(Tx(Text_3a_savechan), 1, LayoutButton, &InterfaceColours.titleGrey);
    }
    row(Tx(Text_3a_savelayo), 4, LayoutButton, &InterfaceColours.titleGrey);
    row(Tx(Text_3a_loadlayo), 0, LayoutButton, &InterfaceColours.titleGrey);
    row(Tx(Text_3a_opselect), 2, LayoutButton, &InterfaceColours.textSelected);
    if (objects + LayoutCircles.count > 0) {
        row(Tx(Text_3a_clearall), 0, ClearAllButton, &InterfaceColours.buttonRed);
    }
    // Laps make sense only for a layout with a start point, so the row appears once there is one
    // and object placing is on.
    if ((ScreenFlags & ScreenFlagPlaceObjects) != 0 && LayoutHasStartPoint()) {
        const int laps = LapsFromCode(RaceLengthCode());
        if (laps == 0) {
            std::snprintf(page->lapsText, sizeof page->lapsText, "%s", Tx(Text_3a_errorsml));
        } else {
            std::snprintf(page->lapsText, sizeof page->lapsText, Tx(Text_3a_laps_num), laps);
        }
        AddItemLatin(page, x0, y, x0 + 0.05f, y + PlacementRow, 0, "\x8b", 0, 0, ItemButton,
                      &InterfaceColours.textUnselected, LayoutEditorStepLaps);
        AddItem(nullptr, x0 + 0.05f, y, x1 - 0.05f, y + PlacementRow, 0, page->lapsText, 0, 0, ItemButton,
                &InterfaceColours.textUnselected, nullptr);
        AddItemLatin(page, x1 - 0.05f, y, x1, y + PlacementRow, 1, "\x9b", 0, 0, ItemButton,
                      &InterfaceColours.textUnselected, LayoutEditorStepLaps);
        // The three lap items share one row and bypass the row helper, so y is moved by hand.
        y -= PlacementRow;
    }
    if (page->measureState == 2) {
        // The points are 16.16, so the division gives metres. Offsets of 3, 4 and 0 m show a
        // distance of 5 m.
        const float dx = static_cast<float>(page->measure[1].x - page->measure[0].x) / 65536.0f;
        const float dy = static_cast<float>(page->measure[1].y - page->measure[0].y) / 65536.0f;
        const float dz = static_cast<float>(page->measure[1].z - page->measure[0].z) / 65536.0f;
        // Static storage keeps the text alive after this function returns, which a local buffer
        // would not.
        static char distance[48];
        std::snprintf(distance, sizeof distance, Tx(Text_3g_dist_x_m), std::sqrt(dx * dx + dy * dy + dz * dz));
        row(distance, 0, nullptr, &InterfaceColours.textUnselected);
    }
}

void LayoutEditorAddMarkerSquares(LayoutEditorScreen *page)
{
    // Square on the screen: the half-width is the half-height over the
    // screen's aspect.
    const float halfHeight = 0.01f;
    const float halfWidth = 0.01f * ScreenAspect;
    auto square = [&](const FixVector &point, int index, ItemCallback callback) {
        float sx = 0.0f;
        float sy = 0.0f;
        // A point that cannot be projected onto the screen gets no square and so cannot be
        // clicked.
        if (!ProjectToScreen(point, &sx, &sy)) {
            return;
        }
        static const Colour Yellow = {255, 255, 0, 0};
        static const Colour Orange = {255, 160, 60, 0};
        AddItem(page, sx - halfWidth, sy - halfHeight, sx + halfWidth, sy + halfHeight, index, 0, 0, 0, ItemTick,
                page->selectedObject == index ? &Yellow : &Orange, callback);
    };
    if (page->objectKind == EditorKindCircles) {
        for (int i = 0; i < LayoutCircles.count; ++i) {
            int32_t position[3];
            float heading = 0.0f;
            MarkerPosition(LayoutCircles.records[i], position, heading);
            // The index handed over is a circle index here and a world object index in the loop
            // below, matching what each callback stores in selectedObject.
            square({position[0], position[1], position[2]}, i, LayoutEditorSelectCircle);
        }
        return;
    }
    const World *world = CurrentWorld;
    if (world == nullptr) {
        return;
    }
    for (int i = world->objectCount - world->layoutObjectCount; i < world->objectCount; ++i) {
        const DuplicatorObject *object = static_cast<const DuplicatorObject *>(world->objects[i]);
        int32_t position[3];
        float heading = 0.0f;
        // The position comes from the packed record through MarkerPosition, as for the drawn
        // markers, so square and marker coincide.
        MarkerPosition(PackLayoutRecord(*object), position, heading);
        square({position[0], position[1], position[2]}, i, LayoutEditorSelectObject);
    }
}

namespace {

void DrawRouteMarker(const LayoutRecord &record, int route)
{
    static const uint8_t RouteColours[6][3] = {
        {0, 0, 0}, {100, 220, 60}, {230, 110, 90}, {0, 0, 255}, {160, 160, 255}, {0, 255, 255}};
    int32_t position[3];
    float heading = 0.0f;
    MarkerPosition(record, position, heading);
    const FixVector point = MarkerPoint(position);
    if (route == 1) {
        DrawMarkerArrow(point, heading, 65536, 32768, RouteColours[1]);
    } else if (route >= 2 && route <= 5) {
        const int32_t halfWidth = ((record.flags & 127) >> 2) << 16;
        DrawMarkerBar(point, heading, 32768, halfWidth, RouteColours[route]);
    }
}

void DrawCircleMarker(const LayoutRecord &record)
{
    static const uint8_t Red[3] = {255, 0, 0};
    static const uint8_t Green[3] = {0, 255, 0};
    int32_t position[3];
    float heading = 0.0f;
    MarkerPosition(record, position, heading);
    // The stored half-width serves as the radius, so the page's check width is the circle's
    // diameter. The remainder removes bit 7, which only selects the colour below.
    const int32_t radius = ((record.flags / 4) % 16) << 16;
    DrawMarkerRing(MarkerPoint(position), radius, record.flags >= 128 ? Red : Green);
}

// The world point of view space, in metres.
void MeasureViewPoint(const FixVector &point, float out[3])
{
    FixVector inView;
    ViewMatrix.Apply(point, inView);
    out[0] = static_cast<float>(inView.x) / 65536.0f;
    out[1] = static_cast<float>(inView.y) / 65536.0f;
    out[2] = static_cast<float>(inView.z) / 65536.0f;
}

// A running measure takes the ground point under the pointer as its second
// point; each set point stands as a post 2 m high with a black disc on top.
void DrawMeasurePosts(LayoutEditorScreen *page)
{
    if (page->measureState == 0) {
        return;
    }
    FixVector point;
    if (LayoutEditorPickGround(&point)) {
        page->measure[1] = point;
        // The state is decided anew at each draw: with the pointer off the ground the second post
        // and the distance row disappear, and they return with it. The first point is never
        // changed here.
        page->measureState = 2;
    } else {
        page->measureState = 1;
    }
    const int posts = page->measureState == 2 ? 2 : 1;
    // The posts are transformed into view space by MeasureViewPoint, so the device's view matrix
    // is reset; otherwise the view would be applied twice.
    ResetViewMatrix();
    BeginWorldBatch(StandardMaterials.plainDefault, 0, 0);
    for (int i = 0; i < posts; ++i) {
        const FixVector foot = page->measure[i];
        const FixVector top = {foot.x, foot.y, foot.z + 2 * 65536};
        float a[3];
        float b[3];
        MeasureViewPoint(foot, a);
        MeasureViewPoint(top, b);
        DrawLitCylinder(a, b, 0.02f, 0, 0);
        DrawFacingDisc(b, 0.04f, 0xFF000000u);
    }
    // The batch has to be drawn before the view matrix is put back for the drawing that follows.
    FlushWorldBatch();
    SetViewMatrix(ViewDeviceMatrix);
}

// The type's model where O would drop it, built on first use.
void DrawTypePreview(const LayoutEditorScreen *page, const LayoutRecord &record)
{
    World *world = CurrentWorld;
    if (world == nullptr || page->selectedType < 0 || page->selectedType >= world->duplicatorCount) {
        return;
    }
    ObjectHolder &holder = world->duplicators[page->selectedType];
    int32_t ground[3];
    float height = 0.0f;
    float heading = 0.0f;
    float pitch = 0.0f;
    float roll = 0.0f;
    if (!UnpackLayoutRecord(record, ground, height, heading, pitch, roll)) {
        return;
    }
    if (holder.model == nullptr) {
        holder.BuildModel();
        // A holder whose model cannot be built shows no preview, and building is tried again at
        // the next draw.
        if (holder.model == nullptr) {
            return;
        }
    }
    FixMatrix rotation;
    FixRotationZXY(rotation, AngleFromRadians(heading), AngleFromRadians(pitch), AngleFromRadians(roll));
    FixTransform placement;
    // The height from the unpacking is used instead of the ground height, converted from metres to
    // 16.16.
    placement.Set(rotation, {ground[0], ground[1], static_cast<int32_t>(std::lround(height * 65536.0f))});
    FixTransform inView;
    ViewMatrix.Compose(placement, inView);
    holder.model->Draw(1, inView, 0);
}

// The marshall figure of a restricted area that O would add, turned to the
// heading of new objects.
void DrawCirclePreviewFigure(const LayoutRecord &record)
{
    World *world = CurrentWorld;
    // Bit 7 must be set for a restricted area, and style 0 in the low two bits means no marshall,
    // so there is no figure to show.
    if (world == nullptr || record.flags < 128 || (record.flags & 3) == 0) {
        return;
    }
    int32_t ground[3];
    float height = 0.0f;
    float heading = 0.0f;
    float pitch = 0.0f;
    float roll = 0.0f;
    if (!UnpackLayoutRecord(record, ground, height, heading, pitch, roll)) {
        return;
    }
    FixTransform transform{};
    transform.position = {ground[0], ground[1], ground[2]};
    FixRotationZ(transform.matrix, AngleFromRadians(heading));
    world->DrawFigureInstance(transform, record);
}

}  // namespace

int LayoutEditorPickGround(FixVector *point)
{
    FixVector eye;
    GetFreeViewEyeAndBack(&eye, nullptr);
    const int32_t plane = FreeViewMode == 2 ? 0 : eye.z - static_cast<int32_t>(EditorHeight * 65536.0f);
    if (!PickGroundPointAtHeight(point, plane)) {
        return 0;
    }
    // Down onto the highest surface near the pick plane.
    DropEditorPointToSurface(point, 2 * 65536, 6 * 65536);
    return 1;
}

void LayoutEditorDrawMarkers()
{
    LayoutEditorScreen *page = LayoutEditorPtr;
    if (page == nullptr) {
        return;
    }
    // Comes before the tests for edit rights and object placing, so measuring works without
    // either.
    DrawMeasurePosts(page);
    if (!page->editRights || (ScreenFlags & ScreenFlagPlaceObjects) == 0 || (ScreenFlags & ScreenFlagHideInterface) != 0) {
        return;
    }
    const World *world = CurrentWorld;
    if (world != nullptr) {
        for (int i = world->objectCount - world->layoutObjectCount; i < world->objectCount; ++i) {
            const DuplicatorObject *object = static_cast<const DuplicatorObject *>(world->objects[i]);
            const int route = GetRouteIndex(*object);
            // Ordinary layout objects have route 0 and are visible as models, so only timing
            // objects need a marker.
            if (route != 0) {
                DrawRouteMarker(PackLayoutRecord(*object), route);
            }
        }
    }
    for (int i = 0; i < LayoutCircles.count; ++i) {
        DrawCircleMarker(LayoutCircles.records[i]);
    }
    // What O or M would make at the mouse.
    LayoutRecord record;
    if (page->objectKind == EditorKindCircles) {
        if (LayoutEditorMakeRecordAtMouse(page, &record, EditorRouteCircle) == 1) {
            DrawCircleMarker(record);
            DrawCirclePreviewFigure(record);
        }
    } else if (const DuplicatorObject *selected = PlacementObject(page->selectedObject)) {
        const int route = GetRouteIndex(*selected);
        if (route != 0 && LayoutEditorMakeRecordAtMouse(page, &record, route) == 1) {
            DrawRouteMarker(record, route);
        }
    } else if (page->selectedType >= 0 && LayoutEditorMakeRecordAtMouse(page, &record, 0) == 1) {
        DrawTypePreview(page, record);
    }
}
