#include "screens/setup_pages.h"

int32_t SetupPageIndex = 0;
uint8_t SetupBodySlots[4] = {};
uint8_t SetupWheelSlots[4] = {};
float SetupAeroTestSpeed = 40.0f;

void DrawSetupInfoPanel(MenuPage *, const SetupPageCallbacks &, CarSetup *, CarColours *, CarObject *, float, int) {}

void UpdateSetupInfo(CarObject *) {}

void SelectSetupPage(MenuPage *, intptr_t, intptr_t index)
{
    SetupPageIndex = static_cast<int32_t>(index);
}
