// Drawing the people beside the track: figure objects, crowd rows and the
// marshals of the layout's restricted circles. Each figure is a posed
// driver record drawn skinned through the model node of its detail level.
// Drawing reads the figures only: it never steps SharedRandom.

#include <cmath>

#include "render/model_node.h"
#include "render/view.h"
#include "world/figure_object.h"
#include "world/layout.h"
#include "world/world.h"

namespace {

constexpr int32_t FigureSphereRadius = 2 * 65536;

// The view-space position of a world point (16.16).
FixVector ToView(int32_t x, int32_t y, int32_t z)
{
    const ViewRecord &view = *CurrentView;
    const FixVector relative = {x - view.eye.x, y - view.eye.y, z - view.eye.z};
    FixVector out;
    TransformFixVector(ViewMatrix.matrix, relative, out);
    return out;
}

float ViewLength(const FixVector &v)
{
    const double x = v.x, y = v.y, z = v.z;
    return static_cast<float>(std::sqrt(x * x + y * y + z * z));
}

// The first level whose limit the distance (16.16, already scaled) does not
// exceed; -1 beyond the last.
int FigureLevel(const FigureHumanSystem &humans, int record, float distance)
{
    const int levels = humans.LevelCount(record);
    for (int level = 0; level < levels; ++level) {
        if (distance <= static_cast<float>(humans.LevelDistance(record, level))) {
            return level;
        }
    }
    return -1;
}

// The figure through `placement` (its frame to world space) at the level.
void DrawFigureAt(const FigureHumanSystem &humans, const DriverFigure &figure, const FixTransform &placement,
                  int level)
{
    ModelNode *node = humans.LevelDrawable(figure.record, level);
    if (node == nullptr || figure.keys == nullptr) {
        return;
    }
    FixTransform parent;
    ViewMatrix.Compose(placement, parent);
    node->DrawSkinned(parent, figure.keys, static_cast<int>(figure.jointCount));
}

// A figure standing at its own transform, culled by its 2 m sphere unless
// its group is known to be wholly inside.
void DrawStandingFigure(const FigureHumanSystem &humans, const DriverFigure &figure, bool test)
{
    if (figure.record < 0) {
        return;
    }
    const FixVector inView = ToView(figure.transform.position.x, figure.transform.position.y,
                                    figure.transform.position.z);
    if (test) {
        FigureSphereTests++;
        if (ClassifySphereInView(inView, FigureSphereRadius) == ViewOutside) {
            return;
        }
    }
    const int level = FigureLevel(humans, figure.record, ViewLength(inView) * LodDistanceFactor);
    if (level >= 0) {
        DrawFigureAt(humans, figure, figure.transform, level);
    }
}

}  // namespace

int FigureSphereTests = 0;

void FigureObject::Draw()
{
    const FigureHumanSystem *humans = GetFigureHumanSystem();
    if (humans == nullptr || figure == nullptr) {
        return;
    }
    DrawStandingFigure(*humans, *figure, true);
}

void CrowdObject::Draw()
{
    const FigureHumanSystem *humans = GetFigureHumanSystem();
    if (humans == nullptr || figures == nullptr || figureCount <= 0) {
        return;
    }
    const int row = ClassifySphereInView(ToView(centreX, centreY, centreZ), radius);
    if (row == ViewOutside) {
        return;
    }
    for (int i = 0; i < figureCount; ++i) {
        DrawStandingFigure(*humans, figures[i], row != 0);
    }
}

void World::DrawFigureInstance(const FixTransform &transform, const LayoutRecord &circle)
{
    const FigureHumanSystem *humans = GetFigureHumanSystem();
    const int index = (circle.flags & 3) - 1;
    if (humans == nullptr || index < 0 || index >= WorldFigureCount) {
        return;
    }
    const DriverFigure &figure = figures[index];
    if (figure.record < 0 || figure.keys == nullptr) {
        return;
    }
    const FixVector inView = ToView(transform.position.x, transform.position.y, transform.position.z);
    if (ClassifySphereInView(inView, FigureSphereRadius) == ViewOutside) {
        return;
    }
    // Thresholds count whole units of 2 m.
    const float distance = ViewLength(inView) * ViewZoomFactor;
    const int64_t units = static_cast<int64_t>(distance / (2.0f * 65536.0f));
    const int levels = humans->LevelCount(figure.record);
    int level = -1;
    for (int l = 0; l < levels; ++l) {
        if (humans->LevelDistance(figure.record, l) / (2 * 65536) >= units) {
            level = l;
            break;
        }
    }
    if (level < 0) {
        return;
    }
    FixTransform placement;
    transform.Compose(figure.transform, placement);
    DrawFigureAt(*humans, figure, placement, level);
}
