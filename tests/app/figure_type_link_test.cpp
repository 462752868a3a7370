#include <gtest/gtest.h>

#include "app/race_object_services.h"
#include "race/race_links.h"
#include "scene/human_file.h"
#include "tools/default_human.h"

namespace {

// The race's question "is this driver figure a man's or a woman's?" is
// answered by the human system the program loaded: the default data's last
// man and last woman, and a figure it does not have, which is neither.
TEST(FigureTypeLinkTest, TheRaceAsksTheLoadedHumanSystem)
{
    const RaceLinkServices saved = RaceLinks;
    ASSERT_EQ(WriteHumanFile("."), nullptr);
    ASSERT_EQ(Humans.Load(nullptr), 1);
    RegisterRaceNetworkLinks();
    ASSERT_NE(RaceLinks.figureType, nullptr);
    const int man = Humans.FindLastOfType(0);
    const int woman = Humans.FindLastOfType(1);
    ASSERT_GT(man, 0);
    ASSERT_GT(woman, 0);
    EXPECT_EQ(RaceLinks.figureType(man), 0);
    EXPECT_EQ(RaceLinks.figureType(woman), 1);
    EXPECT_EQ(RaceLinks.figureType(Humans.recordCount), 2);
    EXPECT_EQ(RaceLinks.figureType(255), 2);
    Humans.Free();
    RaceLinks = saved;
}

}  // namespace
