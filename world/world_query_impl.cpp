// The loaded world behind the vehicle library's world query: every question
// is answered by the world operation of the same name on CurrentWorld. The
// forwarder is registered by WorldCreate and answers "nothing loaded" while
// CurrentWorld is null or still loading.
#include "vehicle/rigid_body.h"
#include "vehicle/world_query.h"
#include "world/duplicator_object.h"
#include "world/layout.h"
#include "world/map_squares.h"
#include "world/track_colours.h"
#include "world/track_knowledge.h"
#include "world/world.h"
#include "world/world_object.h"

namespace {

// The highest kind GetSurfaceKind hands out; larger stored values are reported as this one.
constexpr int LastSurfaceKind = 16;

// Picks one of the two counted lists a map square keeps. The result carries the square's own
// pointer, not a copy of the entries, so it must not be used after the square's list is freed or
// rebuilt.
WorldObjectList SquareList(const MapSquare &square, bool solid)
{
    if (solid) {
        return {square.solidCount, square.solidList};
    }
    return {square.radiusCount, square.radiusList};
}

// Both grids are flat arrays indexed j * WorldGridSize + i, so a bad i would not always leave the
// array: i = -1 with j = 1 lands on the last square of row 0. Each coordinate is therefore tested
// separately, before the index is formed.
bool InGrid(int i, int j)
{
    return i >= 0 && i < WorldGridSize && j >= 0 && j < WorldGridSize;
}

// Keeps no state of its own: each call looks at CurrentWorld afresh, so one instance serves
// whichever world is current. Only IsLoaded tests for loading; the other world questions check
// just for null, so a caller that must not see a half-loaded world asks IsLoaded first. Calls that
// take an object go straight to it without any check, so the pointer must be non-null and the
// object still alive.
class LoadedWorld final : public WorldQuery {
public:
    bool IsLoaded() const override { return CurrentWorld && !WorldIsLoading(CurrentWorld); }
    float GetGravity() const override { return CurrentWorld ? CurrentWorld->gravity : 0.0f; }
    void GetWind(float out[3]) const override
    {
        for (int k = 0; k < 3; ++k) {
            out[k] = CurrentWorld ? CurrentWorld->wind.velocity[k] : 0.0f;
        }
    }

    // Without a world the result is 0 and the four range outputs are left unwritten, so the caller
    // must test the result before it uses them.
    int GetGridRange(int &i0, int &i1, int &j0, int &j1, int32_t x, int32_t y, int32_t r) const override
    {
        return CurrentWorld ? CurrentWorld->GetGridRange(i0, i1, j0, j1, x, y, r) : 0;
    }

    WorldObjectList GetSolidList(int i, int j) const override
    {
        if (!CurrentWorld || !InGrid(i, j)) {
            return {0, nullptr};
        }
        // j selects the row: i = 3, j = 2 reads entry 2 * WorldGridSize + 3.
        return SquareList(CurrentWorld->mapSquares[j * WorldGridSize + i], true);
    }
    WorldObjectList GetRadiusList(int i, int j) const override
    {
        if (!CurrentWorld || !InGrid(i, j)) {
            return {0, nullptr};
        }
        return SquareList(CurrentWorld->mapSquares[j * WorldGridSize + i], false);
    }
    // Null when there is no world or the square is off the grid. Otherwise the stored node pointer
    // is returned, and the grid keeps ownership.
    const ObjectGridNode *GetGridSquare(int i, int j) const override
    {
        if (!CurrentWorld || !InGrid(i, j)) {
            return nullptr;
        }
        return CurrentWorld->objectGrid[j * WorldGridSize + i];
    }

    void GetPosition(const WorldObject *object, int32_t &x, int32_t &y) const override
    {
        x = object->positionX;
        y = object->positionY;
    }
    WorldObjectBounds GetBounds(const WorldObject *object) const override
    {
        return {object->minX, object->maxX, object->minY, object->maxY};
    }
    uint8_t GetReachRadius(const WorldObject *object) const override { return object->reachRadius; }
    int IsPointInside(WorldObject *object, int32_t x, int32_t y, int32_t margin) const override
    {
        return object->IsPointInside(x, y, margin);
    }
    int Contact(WorldObject *object, const FixVector &endPoint, const FixVector &segment, ContactProbe &probe,
                uint32_t *bumpKind, int32_t *bumpWeight, int32_t *bumpHeight) const override
    {
        return object->Contact(endPoint, segment, probe, bumpKind, bumpWeight, bumpHeight);
    }

    void ContactEach(WorldObject *object, ContactProbe *const *probes, int count) const override
    {
        object->ContactEach(probes, count);
    }

    int SolidContactQuery(const FixVector &point, const FixVector &ray, ContactProbe &record) const override
    {
        // The leading :: is needed: without it the name would find this member function, which
        // would call itself without end. ProbeSolidBelow below needs it for the same reason.
        return ::SolidContactQuery(point, ray, record);
    }
    int32_t ProbeSolidBelow(int32_t x, int32_t y, int32_t z, int deep) const override
    {
        return ::ProbeSolidBelow(x, y, z, deep);
    }

    // A null surface counts as kind 0. Only the upper end is limited: 16 stays 16, while 17 or 40
    // becomes 16.
    int GetSurfaceKind(const TrackColour *surface) const override
    {
        if (!surface) {
            return 0;
        }
        return surface->surfaceKind > LastSurfaceKind ? LastSurfaceKind : surface->surfaceKind;
    }
    int GetSurfaceFlagBit0(const TrackColour *surface) const override { return surface ? surface->flags & 1 : 0; }
    Colour GetSurfaceLitColour(const TrackColour *surface) const override
    {
        return surface ? surface->lit : Colour{0, 0, 0, 0};
    }

    // The route lines are a global rather than part of the world, so the CurrentWorld test keeps a
    // value held there from counting when there is no world.
    bool IsStartOverride() const override { return CurrentWorld && LayoutRouteLines.startOverride != 0; }
    int GetCheckpointCount() const override { return CurrentWorld ? CurrentWorld->GetCheckpointCount() : 0; }
    uint8_t GetKnowledgeChanged() const override { return CurrentWorld ? CurrentWorld->knowledgeChanged : 0; }
    // Dropped silently without a world. ResetAiDrivers reads this value to decide whether the
    // track knowledge is written.
    void SetKnowledgeChanged(uint8_t changed) override
    {
        if (CurrentWorld) {
            CurrentWorld->knowledgeChanged = changed;
        }
    }
    // Unlike the neighbouring questions, the answer without a world is 4, not 0.
    int GetStartLightState() const override { return CurrentWorld ? CurrentWorld->startLightState : 4; }
    bool HasSpeedLimitZones() const override { return CurrentWorld && CurrentWorld->speedZoneCount > 0; }

    int GetMovableCount() const override { return CurrentWorld ? CurrentWorld->movableObjectCount : 0; }
    // Valid indexes run from 0 to GetMovableCount() - 1; anything else gives null, as does having
    // no world.
    DuplicatorObject *GetMovableObject(int index) const override
    {
        if (!CurrentWorld || index < 0 || index >= CurrentWorld->movableObjectCount) {
            return nullptr;
        }
        return CurrentWorld->movableObjects[index];
    }
    // The position stored in the object itself; its body is not consulted.
    void GetHomePosition(const DuplicatorObject *object, int32_t &x, int32_t &y) const override
    {
        x = object->positionX;
        y = object->positionY;
    }
    uint8_t GetKnocked(const DuplicatorObject *object) const override { return object->knocked; }
    void SetKnocked(DuplicatorObject *object, uint8_t knocked) override { object->knocked = knocked; }
    uint8_t GetFrozen(const DuplicatorObject *object) const override { return object->frozen; }
    void SetFrozen(DuplicatorObject *object, uint8_t frozen) override { object->frozen = frozen; }
    RigidBody *GetBody(const DuplicatorObject *object) const override { return object->body; }
    void CreateBody(DuplicatorObject *object) override { object->CreateBody(); }
    void FreeBody(DuplicatorObject *object) override { object->FreeBody(); }
    void GridAddObject(DuplicatorObject *object) override
    {
        if (CurrentWorld) {
            CurrentWorld->GridAddObject(object);
        }
    }
    void GridRemoveObject(DuplicatorObject *object) override
    {
        if (CurrentWorld) {
            CurrentWorld->GridRemoveObject(object);
        }
    }
};

// The address of this instance also serves as its identity when UnregisterWorldQuery decides
// whether to clear the registration.
LoadedWorld loadedWorld;
ResetAiDriversHook resetAiDriversHook = nullptr;

} // namespace

void RegisterWorldQuery()
{
    SetWorldQuery(&loadedWorld);
}

// Clears the registration only while it still points at this forwarder, so a different query
// registered in the meantime stays in place.
void UnregisterWorldQuery()
{
    if (CurrentWorldQuery() == &loadedWorld) {
        SetWorldQuery(nullptr);
    }
}

// Replaces the previous hook; null turns the call off.
void SetResetAiDriversHook(ResetAiDriversHook hook)
{
    resetAiDriversHook = hook;
}

// The hook runs before the flag is tested, so a change it marks through SetKnowledgeChanged is
// still written by this same call. The write does not depend on a hook being set.
void ResetAiDrivers()
{
    if (resetAiDriversHook) {
        resetAiDriversHook();
    }
    if (CurrentWorld && CurrentWorld->knowledgeChanged) {
        WriteTrackKnowledge(CurrentWorld);
    }
}
