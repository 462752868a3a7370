#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "core/car_table.h"
#include "render/object_file.h"
#include "tests/tools/generated_cars_fixture.h"
#include "tools/body_objects.h"
#include "tools/standard_pictures.h"
#include "vehicle/car_data_loader.h"
#include "vehicle/car_object.h"
#include "vehicle/car_rods.h"

namespace {

// What the car drawing reads of the generated cars beyond their shapes:
// tyre lettering, the suspension arms of the open-wheeled cars, the shadow's
// reach and the name label's height.
class CarDrawingDataTest : public GeneratedCarsFixture {
protected:
    static void Load(CarObject &car, int index)
    {
        CarLoadArguments args;
        ASSERT_EQ(LoadCarDataFile(&car, CarTable[index].code, args), 1) << (CarDataLoadError ? CarDataLoadError : "");
    }
    static int BodyIndex(int car)
    {
        for (int b = 0; b < BodyCodeCount; ++b) {
            if (std::strcmp(BodyCodes[b], CarTable[car].bodyCode) == 0) {
                return b;
            }
        }
        return -1;
    }
};

float EndX(const CarObject &car, int end)
{
    return static_cast<float>(car.rods[end].x) / 65536.0f;
}

// Open-wheeled cars with arm suspensions show their arms: weightless links
// drawn at any detail, on both sides alike, which make the set-up mark the car as
// one with link rods; closed cars have none. The arms change no mass: the
// car weighs what its chassis links, engine, tank and wheels weigh.
TEST_F(CarDrawingDataTest, OpenWheeledCarsShowTheirArmsOnBothSides)
{
    int open = 0;
    for (int index = 0; index < CarModelCount; ++index) {
        SCOPED_TRACE(CarTable[index].code);
        BodyLayout layout{};
        ASSERT_EQ(GetBodyLayout(BodyIndex(index), &layout), 1);
        CarObject car;
        Load(car, index);
        int drawn = 0;
        float sideSum = 0.0f;
        for (int i = 0; i < car.rodLinkCount; ++i) {
            const CarRodLink &link = car.rodLinks[i];
            if ((link.flags & RodLinkAlwaysDrawn) == 0) {
                continue;
            }
            ++drawn;
            EXPECT_EQ(link.density, 0.0f) << "link " << i;
            ASSERT_GE(link.ends[0], 0);
            ASSERT_GE(link.ends[1], 0);
            // Each arm's two ends lie on one side of the car.
            EXPECT_GT(EndX(car, link.ends[0]) * EndX(car, link.ends[1]), 0.0f) << "link " << i;
            sideSum += EndX(car, link.ends[0]) + EndX(car, link.ends[1]);
        }
        const bool arms = car.axles[0].suspensionType == 3 || car.axles[0].suspensionType == 4 ||
                          car.axles[1].suspensionType == 3 || car.axles[1].suspensionType == 4;
        if (layout.openWheels && arms) {
            ++open;
            EXPECT_GE(drawn, 8);
            EXPECT_EQ(drawn % 2, 0);
            EXPECT_NEAR(sideSum, 0.0f, 1e-3f) << "as many arms on the left as on the right";
            EXPECT_NE(car.dataFlags & 0x200u, 0u);
        } else {
            EXPECT_EQ(drawn, 0);
            EXPECT_EQ(car.dataFlags & 0x200u, 0u);
        }
    }
    EXPECT_GT(open, 0);
}

// Every car's tyres carry the lettering of the logo texture's lettering
// row; the shadow's receivers are sought beyond every wheel; the name label
// floats above the body, lower over a low car than over a tall one.
TEST_F(CarDrawingDataTest, LetteringShadowReachAndLabelHeight)
{
    float lowestLabel = 100.0f;
    float highestLabel = -100.0f;
    float lowestTop = 100.0f;
    float highestTop = -100.0f;
    for (int index = 0; index < CarModelCount; ++index) {
        SCOPED_TRACE(CarTable[index].code);
        CarObject car;
        Load(car, index);
        EXPECT_EQ(car.sidewallRow, SidewallLetteringRow);
        for (int w = 0; w < car.wheelCount; ++w) {
            const CarWheel &wheel = car.wheels[w];
            const float reach = std::hypot(std::fabs(wheel.position[0]) + 0.2f, std::fabs(wheel.position[1]) + wheel.radius);
            EXPECT_GT(car.shadowSize, reach) << "wheel " << w;
        }
        EXPECT_LT(car.shadowSize, 4.0f);
        float top = -100.0f;
        for (int i = 0; i < car.pointCount; ++i) {
            top = std::max(top, car.points[i].local[2]);
        }
        const float label = 1.5f + car.labelHeight;
        EXPECT_GT(label, top + 0.1f);
        EXPECT_LT(label, top + 0.6f);
        if (top < lowestTop) {
            lowestTop = top;
            lowestLabel = label;
        }
        if (top > highestTop) {
            highestTop = top;
            highestLabel = label;
        }
    }
    EXPECT_LT(lowestLabel, highestLabel);
}

}  // namespace
