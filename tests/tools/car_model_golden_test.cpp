#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/car_table.h"
#include "render/model_build.h"
#include "render/model_node.h"
#include "render/render_object.h"
#include "tests/tools/generated_cars_fixture.h"
#include "vehicle/car_data_loader.h"
#include "vehicle/car_object.h"

// The model builds of the twenty generated cars, bit for bit: every level's
// node tree (vertices, triangles, lists, children and their frames) and the
// render objects made from them (solid, alpha and shadow objects and the
// parts' own objects, every vertex and index). The expected digests were
// taken from the first model builder, before the node slots, skeletons and
// world-object builds were added, so that any change to what a car's build
// gives shows here. They were taken again when the bodies' colour records
// took their materials' names: the car's colours then reach the paint and
// trim, whose colour bytes changed (the geometry did not); and when the
// closed cabins got their pillars, floor and lower door linings and the
// cockpit plastics their lighter greys; and when the drawn bodies were
// shaped around their drivers' eyes (lower cowls, bonnets and open
// cockpit sides, deflectors for windscreens, the open cockpits' dash
// panels behind their front walls; the collision hull did not change).
namespace {

struct NamedMaterial {
    char name[24];
};
constexpr int MaxNamedMaterials = 64;
NamedMaterial NamedMaterials[MaxNamedMaterials];
int NamedMaterialCount = 0;

Material *NamedLookup(const char *name, int, int, int, uint8_t *)
{
    for (int i = 0; i < NamedMaterialCount; i++) {
        if (std::strcmp(NamedMaterials[i].name, name) == 0)
            return reinterpret_cast<Material *>(&NamedMaterials[i]);
    }
    if (NamedMaterialCount == MaxNamedMaterials)
        return nullptr;
    std::snprintf(NamedMaterials[NamedMaterialCount].name, sizeof(NamedMaterials[0].name), "%s", name);
    return reinterpret_cast<Material *>(&NamedMaterials[NamedMaterialCount++]);
}

// FNV-1a over the values fed to it, one field at a time (never a padded
// struct).
struct Digest {
    uint64_t value = 1469598103934665603ull;
    void Bytes(const void *data, size_t size)
    {
        const auto *p = static_cast<const uint8_t *>(data);
        for (size_t i = 0; i < size; i++) {
            value ^= p[i];
            value *= 1099511628211ull;
        }
    }
    template <typename T>
    void Add(const T &v)
    {
        Bytes(&v, sizeof(v));
    }
    void Text(const char *text)
    {
        const size_t n = text != nullptr ? std::strlen(text) : 0;
        Add(static_cast<uint32_t>(n));
        Bytes(text, n);
    }
    void Material(const ::Material *m)
    {
        Text(m != nullptr ? reinterpret_cast<const NamedMaterial *>(m)->name : "");
    }
};

void AddNode(Digest &d, const ModelNode *node)
{
    d.Add(static_cast<uint8_t>(node != nullptr));
    if (node == nullptr)
        return;
    for (int i = 0; i < 3; i++)
        d.Add(node->position[i]);
    for (int i = 0; i < 9; i++)
        d.Add(node->rotation.m[i]);
    d.Add(node->nearDistance);
    d.Add(node->farDistance);
    d.Add(node->vertexCount);
    d.Add(node->triangleCount);
    d.Add(node->listCount);
    d.Add(node->childCount);
    for (int v = 0; v < node->vertexCount; v++) {
        const ModelVertex &x = node->vertices[v];
        d.Add(x.bone);
        d.Add(x.mapping);
        d.Add(x.flags);
        for (int i = 0; i < 3; i++)
            d.Add(x.position[i]);
        for (int i = 0; i < 3; i++)
            d.Add(x.normal[i]);
        d.Add(x.u);
        d.Add(x.v);
        for (int i = 0; i < 4; i++)
            d.Add(x.surface != nullptr ? x.surface->bytes[i] : uint8_t{0});
    }
    for (int t = 0; t < node->triangleCount; t++) {
        for (int i = 0; i < 3; i++)
            d.Add(node->triangles[t].corners[i]);
    }
    for (int l = 0; l < node->listCount; l++) {
        const MaterialDrawList &list = node->lists[l];
        d.Add(list.flags);
        d.Add(list.objectMaterial);
        d.Material(list.material);
        d.Text(list.textureName);
        d.Add(list.vertexCount);
        d.Add(list.triangleCount);
    }
    for (int c = 0; c < node->childCount; c++)
        AddNode(d, node->children[c]);
}

void AddRenderObject(Digest &d, const RenderObject *object)
{
    d.Add(static_cast<uint8_t>(object != nullptr));
    if (object == nullptr)
        return;
    d.Add(object->partCount);
    d.Add(object->expectedItems);
    for (int p = 0; p < object->partCount; p++) {
        const RenderPart &part = object->parts[p];
        d.Material(part.material);
        for (int item = 0; item < object->expectedItems; item++) {
            const int vertices = part.ItemVertexCount(item);
            const int triangles = part.ItemTriangleCount(item);
            d.Add(vertices);
            d.Add(triangles);
            for (int v = 0; v < vertices; v++) {
                const PartVertex &x = *part.ItemVertex(item, v);
                d.Add(x.x);
                d.Add(x.y);
                d.Add(x.z);
                d.Add(x.nx);
                d.Add(x.ny);
                d.Add(x.nz);
                d.Add(x.u);
                d.Add(x.v);
                d.Add(x.diffuse);
                d.Add(x.specular);
            }
            for (int t = 0; t < triangles; t++) {
                int a = 0, b = 0, c = 0;
                d.Add(static_cast<uint8_t>(part.ItemTriangle(item, t, &a, &b, &c)));
                d.Add(a);
                d.Add(b);
                d.Add(c);
            }
        }
    }
}

struct CarDigests {
    uint64_t nodes;
    uint64_t renderObjects;
};

// Taken with the first model builder (see above).
constexpr CarDigests Expected[CarModelCount] = {
#include "tests/tools/car_model_golden.inc"
};

class CarModelGoldenTest : public GeneratedCarsFixture {
protected:
    void SetUp() override
    {
        ASSERT_EQ(writeError, nullptr) << writeError;
        savedServices = CarServices;
        CarServices.createModelNode = CreateModelNode;
        CarServices.deleteModelNode = DeleteModelNode;
        SetObjectTextureLookup(NamedLookup);
    }
    void TearDown() override
    {
        CarServices = savedServices;
        SetObjectTextureLookup(nullptr);
    }
    CarObjectServices savedServices;
};

TEST_F(CarModelGoldenTest, TwentyCarsBuildAsTheFirstBuilderDid)
{
    for (int index = 0; index < CarModelCount; ++index) {
        SCOPED_TRACE(CarTable[index].code);
        CarObject car;
        ASSERT_EQ(LoadCarDataFile(&car, CarTable[index].code, CarLoadArguments()), 1);
        Digest nodes;
        for (const ModelNode *node : car.modelNodes)
            AddNode(nodes, node);
        car.RebuildRenderParts();
        Digest objects;
        AddRenderObject(objects, car.solidObject);
        AddRenderObject(objects, car.alphaObject);
        AddRenderObject(objects, car.shadowObject);
        const ModelNode *top = car.modelNodes[0];
        for (int c = 0; c < top->childCount; c++)
            AddRenderObject(objects, top->children[c]->renderObject);
        if (nodes.value != Expected[index].nodes || objects.value != Expected[index].renderObjects) {
            std::printf("    {0x%016llxull, 0x%016llxull},  // %s\n", static_cast<unsigned long long>(nodes.value),
                        static_cast<unsigned long long>(objects.value), CarTable[index].code);
        }
        EXPECT_EQ(nodes.value, Expected[index].nodes);
        EXPECT_EQ(objects.value, Expected[index].renderObjects);
    }
}

}  // namespace
