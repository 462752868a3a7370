#pragma once

#include <cstdint>
#include <memory>

#include "vehicle/solid_link.h"
#include "world/lit_mesh_object.h"

class PanelObject;
struct SolidPlace;

// The most curves a solid may have: the mesh and contact passes hold room
// for this many.
constexpr int MaxSolidCurves = 64;

// The box of one colliding link over a stretch of t: its plan extent in
// metres from corner A and its heights (16.16), each widened beyond what the
// contact's roundings can reach.
struct SolidLinkBox {
    float xLow, xHigh, yLow, yHigh;
    int32_t heightLow, heightHigh;
};

// The stretches of t the link boxes cover: t from -1/16 to 17/16 in steps of
// 1/16 (16.16 units).
constexpr int SolidBoxShift = 12;
constexpr int SolidBoxBins = 18;
constexpr int32_t SolidBoxFirstT = -(int32_t(1) << SolidBoxShift);

// Solid flag bits.
constexpr uint16_t SolidCollides = 1;          // takes part in contact lists
constexpr uint16_t SolidCopyPanelShape = 2;    // panel A's shape is copied onto panel B
constexpr uint16_t SolidUnsortedAlpha = 0x20;

// Curve flag bits.
constexpr uint8_t CurveSmooth = 1;
constexpr uint8_t CurveDegenerate = 2;

// The configuration bit that lap timing sets for the current configuration:
// a solid's contact writes its checkpoint number only when its checkpoint
// mask holds this bit.
extern uint32_t CheckpointConfigBit;

// One curve of a solid: from a vertex of panel A to a vertex of panel B.
struct SolidCurve {
    uint8_t kind;          // 0 curved in plan and height, 1 straight in plan, 2 straight
    uint8_t flags;         // CurveSmooth, CurveDegenerate
    uint8_t vertexA, vertexB;
    int32_t lateral[4];    // 16.16 cubic of u(t), the fraction of the width from the chosen edge
    int32_t height[4];     // 16.16 cubic of h(t) in metres
    float slopeA, slopeB;  // added to the panels' height slopes
    float angleA, angleB;  // added to the panels' plan angles (radians)
};

// What ResolvePanels reports.
enum SolidResolveError {
    SolidResolveOk = 0,
    SolidBadPanelIndex,    // a panel index names no panel of the world
    SolidBadVertexIndex,   // a curve names a vertex beyond its panel's vertices
    SolidBadSurface,       // a link names a surface beyond the colour set
};

// A section of drivable surface lofted between two panels: each curve joins
// a vertex of panel A to one of panel B, each link is the strip between two
// curves with one surface. Its detail levels are the lit mesh's levels
// (segment count and distance).
class SolidObject : public LitMeshObject {
public:
    SolidObject();

    void Release() override;
    int IsPointInside(int32_t x, int32_t y, int32_t margin) override;
    // Links are hit from the side their cross-section normal points to only.
    // Surfaces come from CurrentWorld's colour set; bumps from its bump map
    // and curve.
    // A link is passed over before its divisions when the probe's segment
    // lies wholly above, below or beside the strip by more than the margin
    // that the link test's roundings need (docs/car_step.md has the proof):
    // such a link cannot be hit, and nothing is written for it.
    int Contact(const FixVector &endPoint, const FixVector &segment, ContactProbe &probe, uint32_t *bumpKind,
                int32_t *bumpWeight, int32_t *bumpHeight) override;
    // Contact for each probe in turn, each with its own end point and segment
    // and without bumps. The probes' places on the solid and the link boxes
    // are worked out for several probes at once, the whole test only for
    // those the boxes do not pass over: every probe gets the bytes a Contact
    // call gives it.
    void ContactEach(ContactProbe *const *probes, int count) override;
    // The whole link test for every link (for the tests of the bound).
    int ContactWithoutBound(const FixVector &endPoint, const FixVector &segment, ContactProbe &probe,
                            uint32_t *bumpKind, int32_t *bumpWeight, int32_t *bumpHeight);
    // Contact, returning how many links the bound passed over.
    int CountLinksPassedOver(const FixVector &endPoint, const FixVector &segment, ContactProbe &probe);
    // 1 when the link boxes alone show that the bound passes over every
    // link for this probe (Contact then returns 0 before the curves are
    // evaluated), 0 when they do not or the solid has none. `bumpHeight` is
    // the caller's bump height or null, as for Contact.
    int BoxesPassOver(const FixVector &endPoint, const FixVector &segment, const int32_t *bumpHeight) const;
    int Read(DataStream *stream, int version) override;
    int GetType() const override { return ObjectSolid; }
    // Needs ResolvePanels and prepared panels.
    void Prepare() override;
    int IsSolid() const override { return flags & SolidCollides; }
    // Modes 3 (bounds, z range, centre) and 4 (radius) measure the surface
    // with the rows the mesh is built from; the mesh modes come with drawing.
    void Build(int level, int mode) override;
    // Modes 0..2: the draw mode, and with mode 0 the dynamic mesh of the
    // level through the strip mesh builder (world_meshes.cpp).
    void BuildMesh(int level, int mode);
    // Two normals per link (at its curves a and b) of the row at t; the
    // curves with CurveSmooth share the sum of the normals that meet there.
    void ComputeLinkNormals(int32_t t, const FixVector *row, FixVector *normals, int linkCountUsed) const;

    // Turns the two panel indices into panel pointers and checks that every
    // curve's vertices and every link's surface exist. 0, or a
    // SolidResolveError; the loader then fails the load.
    int ResolvePanels(WorldObject *const *objects, int objectCount, int colourCount);

    // Lists the colliding links and the curves they use for Contact; Read
    // calls it once its links and curves are in.
    void ListContactLinks();

    // The surface point of a curve at t (16.16): plan point and height.
    void EvaluateCurve(const SolidCurve &curve, int32_t t, FixVector &point) const;

    uint16_t flags = 0;
    uint16_t sideA = 1, sideB = 1;      // 1 as stored, else mirrored
    uint16_t indexA = 0, indexB = 0;    // panel indices in the world's object array
    uint8_t checkpoint = 0;             // 0 = not a checkpoint
    uint8_t spareByte = 0;
    uint8_t curveCount = 0;
    uint8_t linkCount = 0;
    uint32_t checkpointMask = ConfigMaskAll;
    SolidCurve *curves = nullptr;       // owned
    SolidLink *links = nullptr;         // owned
    float segmentLength = 0.0f;         // metres
    float textureScale = 0.0f;
    PanelObject *panelA = nullptr;
    PanelObject *panelB = nullptr;
    FixVector cornerA = {}, cornerB = {};        // ends of the chosen long edge
    FixVector directionA = {}, directionB = {};  // unit lateral directions (B negated)
    FixVector widthA = {}, widthB = {};          // cross vectors at the two ends
    int32_t meanLength = 0;                       // 16.16
    // The contact's terms of the corners and widths (Prepare): the long
    // edge, the width's change and the first width in metres, the square
    // term of the quadratic in t, and 0 when the geometry is too far
    // spread for the contact's 64-bit products.
    struct Frame {
        float dx, dy, dwx, dwy, wax, way, a;
        int32_t usable;
    } frame = {};
    int32_t minZ = 0, maxZ = 0;                   // 16.16 height range (Build mode 3)
    // The curves of colliding links, each once, in the order the links first
    // name them, and the colliding links whose curves exist, in link order
    // (ListContactLinks).
    uint8_t contactCurveCount = 0;
    uint8_t contactCurves[MaxSolidCurves] = {};
    int contactLinkCount = 0;
    std::unique_ptr<uint8_t[]> contactLinks;
    // The colliding links' boxes, SolidBoxBins rows of contactLinkCount
    // (Prepare; none for a solid too wide for the bound), and the bound's
    // largest margin (16.16 m) over every t they cover, without the probe's
    // reach.
    std::unique_ptr<SolidLinkBox[]> linkBoxes;
    int64_t boxMargin = 0;

private:
    // Lays out linkBoxes and boxMargin from the prepared cubics.
    void BuildLinkBoxes();
    // The contact's steps after t and the fraction across s are known.
    template <bool Bounded, bool Counted>
    int ContactAt(const FixVector &endPoint, const FixVector &segment, ContactProbe &probe, uint32_t *bumpKind,
                  int32_t *bumpWeight, int32_t *bumpHeight, const SolidPlace &at, int32_t s);
    template <bool Bounded, bool Counted>
    int ContactWith(const FixVector &endPoint, const FixVector &segment, ContactProbe &probe, uint32_t *bumpKind,
                    int32_t *bumpWeight, int32_t *bumpHeight);
};
