#include "app/simulation_services.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "render/material.h"
#include "render/render_object.h"
#include "render/standard_textures.h"
#include "vehicle/car_object.h"

namespace {

// The car's simple wheel meshes, made through the program's entry, draw in
// the add-pass white material of the standard set.
TEST(WheelMeshServices, SimpleWheelMeshTakesTheAddPassWhiteMaterial)
{
    const StandardMaterialSet saved = StandardMaterials;
    static Material addPass;
    addPass.AddPass = 1;
    Material *const white = &addPass;
    StandardMaterials.addPassWhite = white;
    RegisterSimulationServices();
    ASSERT_NE(CarServices.buildWheelOctagonMesh, nullptr);
    RenderObject *mesh = CarServices.buildWheelOctagonMesh(0.2f, 0.3f);
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->partCount, 1);
    EXPECT_EQ(mesh->parts[0].material, white);
    EXPECT_EQ(mesh->parts[0].vertexKind, GetVertexKindOfMaterial(white));
    DeleteRenderObject(&mesh);
    StandardMaterials = saved;
}

}  // namespace
