#include <gtest/gtest.h>

#include "core/car_table.h"
#include "tests/tools/generated_cars_fixture.h"
#include "tools/car_dashboards.h"
#include "vehicle/car_data_loader.h"
#include "vehicle/car_object.h"

// The dash data of the generated cars, loaded as the program loads them.
namespace {

class CarDashDataTest : public GeneratedCarsFixture {};

TEST_F(CarDashDataTest, EveryCarHasADashTypeABlockAndLightsForItsRecords)
{
    bool typeSeen[7] = {};
    for (int model = 0; model < CarModelCount; ++model) {
        SCOPED_TRACE(CarTable[model].code);
        CarObject car;
        CarLoadArguments args;
        ASSERT_EQ(LoadCarDataFile(&car, CarTable[model].code, args), 1);
        car.BuildDashLights();
        ASSERT_GE(car.modelVariant, 1);
        ASSERT_LE(car.modelVariant, 6);
        typeSeen[car.modelVariant] = true;
        ASSERT_EQ(car.dashboardLength, MaxDashboardBytes);
        // A light record with a size places the light: the car must have it.
        for (int light = 0; light < 12; ++light) {
            const uint8_t *record = car.dashboard + 4 + 12 + 4 * light;
            if (record[2] != 0) {
                EXPECT_NE(car.dashLights & (1u << light), 0u) << "light " << light;
            }
        }
    }
    for (int type = 1; type <= 6; ++type) {
        EXPECT_TRUE(typeSeen[type]) << "dash type " << type;
    }
}

}  // namespace
