/*
 * Shows the cars as a clickable grid, drawn from two picture sheets that share one cell layout:
 * one for allowed cars, one for the rest. Each run of the page walks the grid positions, maps each
 * to a car-table index and adds its picture and click items, which carry that index. Choosing an
 * allowed car passes its name to the parent garage page and closes the screen; a disallowed one
 * only opens a message. Closing marks the screen as not open at once, while the page itself is
 * deleted on a later run that finds it inactive.
 */
#include "screens/cars_screen.h"

#include <cstring>

#include "core/car_table.h"
#include "core/main_window.h"
#include "core/settings.h"
#include "core/text_utils.h"
#include "core/translation_table.h"
#include "net/race_setup_packets.h"
#include "render/geometry_batch.h"
#include "render/material.h"
#include "render/render_device.h"
#include "render/standard_textures.h"
#include "render/state_cache.h"
#include "render/texture_manager.h"
#include "screens/garage_screen.h"
#include "screens/title_logo.h"
#include "ui/dialogs.h"
#include "ui/interface_colours.h"
#include "ui/interface_draw.h"
#include "ui/interface_items.h"
#include "ui/row_builders.h"

// Each index from 0 to 19 appears exactly once; a repeated one would leave another car out of the
// grid.
const uint8_t CarsDisplayOrder[20] = {8, 0, 1, 5, 6, 3, 4, 2, 9, 10, 13, 12, 15, 16, 17, 7, 19, 11, 14, 18};

CarsScreenPage *CarsScreenPtr = nullptr;
int CarsScreenOpen = 0;

namespace {

constexpr uint32_t CarsGreyTint = 0xFFE0E0E0u;
constexpr uint32_t CarsWhite = 0xFFFFFFFFu;

CarsScreenPage *Cars(MenuPage *page)
{
    return static_cast<CarsScreenPage *>(page);
}

// A picture counts only when its texture loaded.
bool CarsPictureLoaded(const Material *material)
{
    return material != nullptr && material->texture != nullptr && material->texture->texture != 0;
}

// Without a device the page's picture pointers stay as they are. They start as null, and the
// drawing code skips a null picture.
void LoadCarsBackground(CarsScreenPage *page)
{
    if (RenderDevice.Device == nullptr) {
        return;
    }
    page->colourPicture = GetTextureMaterial("x_CARS.jpg", 0, 0, 1, 0, 0, nullptr);
    page->greyPicture = GetTextureMaterial("x_CARS.jbw", 0, 0, 1, 0, 0, nullptr);
}

// Draws one car's cell of the sheet as a tinted quad, its corners running round from x0, y0. The
// caller must have checked that a device exists.
void DrawCarsPicture(Material *material, int car, float x0, float y0, float x1, float y1, uint32_t tint)
{
    if (!CarsPictureLoaded(material)) {
        return;
    }
    float cell[4];
    CarsAtlasCell(car, cell);
    BeginScreenBatch(material);
    const uint16_t a = AddScreenVertex(x0, y0, cell[0], cell[2], tint);
    const uint16_t b = AddScreenVertex(x1, y0, cell[1], cell[2], tint);
    const uint16_t c = AddScreenVertex(x1, y1, cell[1], cell[3], tint);
    const uint16_t d = AddScreenVertex(x0, y1, cell[0], cell[3], tint);
    AddScreenQuad(a, b, c, d);
    FlushScreenBatch();
}

void CarsOkPressed(MenuPage *page, intptr_t, intptr_t)
{
    CarsScreenClose(page);
}

// Adds the pictures and buttons of the whole grid. With firstCar 0, row 1 and column 2 make
// position 7, which is car 2, allowed when bit 2 of the mask is set. Without a device the items
// are still added, so clicks work without pictures.
void AddCarsGrid(CarsScreenPage *page)
{
    const bool drawing = RenderDevice.Device != nullptr;
    if (drawing) {
        SetRenderStateCached(RsAlphaBlendEnable, 0);
    }
    for (int r = 0; r < CarsGridRows; ++r) {
        for (int c = 0; c < CarsGridColumns; ++c) {
            const int position = r * CarsGridColumns + c + static_cast<int>(page->firstCar);
            // Positions past the last car stay empty; the test must come before the order table is
            // read.
            if (position >= CarModelCount) {
                continue;
            }
            const int car = CarsDisplayOrder[position];
            const bool allowed = (AllowedCarsMask >> car & 1u) != 0;
            const float x = CarsColumnX(c);
            const float y = CarsRowY(r);
            // Half the picture's height. It grows with the window's width-to-height ratio, so the
            // picture keeps its proportions in any window shape.
            const float a = WidthOverHeight * 0.08f;
            if (drawing) {
                DrawCarsPicture(allowed ? page->colourPicture : page->greyPicture, car, x - 0.2f, y - 0.17f - a,
                                x + 0.2f, y - 0.17f + a, allowed ? CarsWhite : CarsGreyTint);
            }
            // An item without text makes the whole picture area clickable.
            AddItem(page, x - 0.2f, y - 0.34f, x + 0.2f, y, car, nullptr, 0, 0, ItemNothing, nullptr,
                    allowed ? CarsScreenOnCar : CarsScreenOnDisallowedCar);
            if (allowed) {
                const bool chosen = EqualsNoCase(CarTable[car].name, SelectedCarName);
                const Colour *colour = chosen ? &InterfaceColours.textSelected : &InterfaceColours.textUnselected;
                AddItem(page, x - 0.17f, y, x + 0.1f, y + 0.06f, car, CarTable[car].name, 0, 0, ItemButton, colour,
                        CarsScreenOnCar);
                AddItem(page, x + 0.1f, y, x + 0.17f, y + 0.06f, car, CarTable[car].code, 0, 0, ItemButton, colour,
                        CarsScreenOnCar);
            } else {
                AddItem(page, x - 0.17f, y, x + 0.17f, y + 0.06f, car, CarTable[car].name, 0, 0, ItemButton,
                        &InterfaceColours.buttonCol, CarsScreenOnDisallowedCar);
            }
        }
    }
}

// Runs the page once. When it is inactive, the shared state is reset before the page is deleted,
// so ReloadCarsBackground cannot reach a freed page.
MenuPage *RunCarsScreen(MenuPage *base)
{
    CarsScreenPage *page = Cars(base);
    if (!page->Active) {
        // The pointer is cleared only if it still names this page, as a newer cars screen may have
        // replaced it.
        if (CarsScreenPtr == page) {
            CarsScreenPtr = nullptr;
        }
        CarsScreenOpen = 0;
        SetNoBackground(0);
        delete page;
        return nullptr;
    }
    RunChildPage(page);
    if (PageHasChild(page)) {
        return page;
    }
    AddItem(page, -1.0f, 0.85f, -0.7f, 1.0f, 0, Tx(Text_3a_capitlok), 0, 0, ItemBarButton,
            &InterfaceColours.buttonGreen, CarsOkPressed);
    AddCarsGrid(page);
    DrawTitleLine(0xFFFFFFFFu);
    return page;
}

}  // namespace

// The sheet has 4 columns and rows 0.125 high, of which only the middle 0.1 is used. Index 6 is
// column 2, row 1: x from 0.5 to 0.75, y from 0.1375 to 0.2375.
void CarsAtlasCell(int index, float out[4])
{
    const float column = static_cast<float>(index & 3);
    const float row = static_cast<float>(index >> 2);
    out[0] = column * 0.25f;
    out[1] = column * 0.25f + 0.25f;
    out[2] = (row + 0.5f) * 0.125f - 0.05f;
    out[3] = (row + 0.5f) * 0.125f + 0.05f;
}

// The five columns lie evenly about the middle, from -0.78 to 0.78.
float CarsColumnX(int column)
{
    return -0.78f + 0.39f * static_cast<float>(column);
}

// The last row's label line is at 0.69, which leaves its buttons above the OK button at 0.85.
float CarsRowY(int row)
{
    return -0.57f + 0.42f * static_cast<float>(row);
}

void CarsScreenClose(MenuPage *page)
{
    CarsScreenOpen = 0;
    ClosePage(page);
}

void CarsScreenOnCar(MenuPage *page, intptr_t, intptr_t carIndex)
{
    if (carIndex < 0 || carIndex >= CarModelCount) {
        return;
    }
    const char *name = CarTable[carIndex].name;
    // Clicking the car already selected only closes the screen, without telling the garage of a
    // change.
    if (!EqualsNoCase(name, SelectedCarName)) {
        GarageOnCarChosen(page->Parent, name, 0);
    }
    CarsScreenClose(page);
}

// Names the car in a message and leaves both the selection and the screen as they are.
void CarsScreenOnDisallowedCar(MenuPage *page, intptr_t, intptr_t carIndex)
{
    if (carIndex < 0 || carIndex >= CarModelCount) {
        return;
    }
    // "3g_host_dis"
    ShowTextBoxF(page, Tx(Text_3g_host_dis), CarTable[carIndex].name);
}

MenuPage *CarsScreen(MenuPage *parent)
{
    // The empty parentheses zero the page's own fields, so the grid starts at the first car with
    // no pictures.
    CarsScreenPage *page = new CarsScreenPage();
    CarsScreenPtr = page;
    InitMenuPage(page, parent, RunCarsScreen, DefaultPageKey, DefaultPageInput, nullptr, 1);
    LoadCarsBackground(page);
    CarsScreenOpen = 1;
    // The screen covers everything with its own pictures.
    SetNoBackground(1);
    SetCurrentScreen(page);
    return page;
}

// Does nothing when no cars screen exists.
void ReloadCarsBackground()
{
    if (CarsScreenPtr != nullptr) {
        LoadCarsBackground(CarsScreenPtr);
    }
}
