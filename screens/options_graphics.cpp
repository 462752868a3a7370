/*
 * Lays out the graphics settings page and applies the choices that need more than a stored value.
 * AddGraphicsRows ties sliders and buttons to the global settings, and the callbacks then release,
 * reload or reset what depends on them. Haze, sky, shadows, textures and the simple track act on
 * the running program, while depth, adapter, filter and antialiasing handlers only store the
 * choice here. What the device offers decides which buttons appear or can be clicked. The reload
 * of graphics goes through OptionsServices, whose hook has to be set from outside.
 */
#include <cstdio>

#include "audio/car_sound_buffer.h"
#include "audio/interface_sound.h"
#include "core/card_config.h"
#include "core/settings.h"
#include "core/translation_table.h"
#include "platform/graphics_device.h"
#include "render/render_device.h"
#include "render/screen_modes.h"
#include "render/shadow_textures.h"
#include "render/texture_manager.h"
#include "screens/options_pages.h"
#include "ui/dialogs.h"
#include "ui/interface_colours.h"
#include "ui/interface_items.h"
#include "ui/row_builders.h"
#include "world/environment_texture.h"
#include "world/sky_textures.h"
#include "world/world.h"

namespace {

// The buffers are released before they are created again, so the old set is not left behind.
void RebuildInterfaceSounds()
{
    ReleaseInterfaceBuffers();
    CreateInterfaceBuffers();
}

}  // namespace

// The graphics hook starts out null, which is why GraphicsOnTextureChange tests it before the
// call; the sound hook works from the start.
OptionsPageServices OptionsServices = {nullptr, RebuildInterfaceSounds};

namespace {

// An unchecked downcast, valid only for a page made by CreateGraphicsOptionsPage.
GraphicsOptionsPage *AsGraphics(MenuPage *page)
{
    return static_cast<GraphicsOptionsPage *>(page);
}

// The depth classes 0..3 and their bits.
const int GraphicsDepthBits[4] = {15, 16, 24, 32};

// A row of numbered buttons: "none" (value 0) in the first third of the value
// column when there is one, the others sharing the rest, each showing its
// number through the format.
void AddGraphicsButtonRow(MenuPage *page, const char *label, float y, const int *values, int count, int none,
                          int selected, const char *format, ItemCallback callback, const bool *available)
{
    const RowLayout &layout = *CurrentRowLayout;
    const float row = layout.rowHeight;
    AddItem(nullptr, layout.labelX0, y, layout.labelX1, y + row, 0, label, 0, 0, ItemFloatLeft,
            &InterfaceColours.textUnselected, nullptr);
    const float width = layout.valueX1 - layout.valueX0;
    float x = layout.valueX0;
    // With a value column 0.9 wide, "none" takes 0.3 and three further buttons get 0.2 each;
    // without it they would get 0.3 each.
    if (none) {
        AddItem(page, x, y, x + width / 3.0f, y + row, 0, Tx(Text_3a_smalnone), 0, 0, ItemButton,
                selected == 0 ? &InterfaceColours.textSelected : &InterfaceColours.textUnselected, callback);
        x += width / 3.0f;
    }
    // A count of 0 would divide by zero, hence the 1; the loop then adds nothing.
    const float step = (layout.valueX1 - x) / static_cast<float>(count > 0 ? count : 1);
    for (int i = 0; i < count; ++i) {
        const float x0 = x + step * static_cast<float>(i);
        // The last button ends exactly at the column's edge, whatever rounding the steps have
        // gathered.
        const float x1 = i == count - 1 ? layout.valueX1 : x + step * static_cast<float>(i + 1);
        // Passing an availability array also marks the row as the depth row: the buttons then show
        // GraphicsDepthBits while the callback still gets the class number, so count may not
        // exceed 4. A button that is not usable gets neither page nor callback and cannot be
        // clicked.
        const bool usable = available == nullptr || available[i];
        // When there is a "none" button, a selected value of 0 belongs to it alone. The depth row
        // has none, so there 0 may highlight its first class.
        const Colour *colour = !usable ? &InterfaceColours.textUnavailable
                                       : (values[i] == selected && !(none && selected == 0)
                                              ? &InterfaceColours.textSelected
                                              : &InterfaceColours.textUnselected);
        // Kind 43 shows Param through the format and hands Arg to the
        // callback.
        AddItemLatin(usable ? page : nullptr, x0, y, x1, y + row,
                     available != nullptr ? GraphicsDepthBits[i] : values[i], format, values[i], 0, ItemIntegerValue,
                     colour, usable ? callback : nullptr);
    }
}

// The "?" of a row whose builder takes no help id.
void GraphicsHelp(MenuPage *page, const char *title, float y, const char *helpId)
{
    const RowLayout &layout = *CurrentRowLayout;
    AddItem(page, layout.helpX0, y, layout.helpX1, y + layout.rowHeight, title, 0, helpId, 0, ItemHelp,
            &InterfaceColours.textUnselected, OpenRowHelp);
}

void GraphicsAdapterChosen(MenuPage *, intptr_t, int index)
{
    // A negative index leaves the adapter as it was.
    if (index >= 0) {
        AdapterSelect = index;
    }
}

void GraphicsResetDevice(MenuPage *, intptr_t, intptr_t)
{
    // Without a device there is nothing to reset, and the changed setting is simply kept.
    if (RenderDevice.Device != nullptr) {
        ResetRenderDevice();
    }
}

// The y value runs down the page and advances only for rows that are really added, so optional
// rows leave no gap. The text arrays are static because the rows go on pointing at them after the
// return, and they are refilled on each call to follow the language.
void AddGraphicsRows(GraphicsOptionsPage *page, float y)
{
    const RowLayout &layout = *CurrentRowLayout;
    const float row = layout.rowHeight;

    AddSliderRow(page, Tx(Text_3a_usrldval), y, &MainLod, 0.4f, 1.0f, nullptr);
    y += row;
    AddSliderRow(page, Tx(Text_3a_mirldval), y, &MirrLod, 0.2f, 0.4f, nullptr);
    y += row;
    AddSliderRow(page, Tx(Text_3a_dstldval), y, &DustLod, 0.2f, 1.0f, nullptr);
    y += 1.5f * row;

    static const char *noYes[2];
    noYes[0] = Tx(Text_3a_small_no);
    noYes[1] = Tx(Text_3a_smallyes);
    static const char *sky[3];
    sky[0] = Tx(Text_3a_smalloff);
    sky[1] = Tx(Text_3h_smallb16);
    sky[2] = Tx(Text_3h_smallb32);
    static const char *shadows[3];
    shadows[0] = Tx(Text_3a_smalloff);
    shadows[1] = Tx(Text_3a_optlores);
    shadows[2] = Tx(Text_3a_opthires);
    // Reversed rows: the texts by value, the leftmost button the highest.
    static const char *drawn[3];
    // Shared by the trees, flags and rubber rows, whose settings count what is left out: 0 draws
    // the most and 2 is off, the opposite of the sky and shadow rows.
    drawn[0] = Tx(Text_3g_plus_mir);
    drawn[1] = Tx(Text_3g_opt_main);
    drawn[2] = Tx(Text_3a_smalloff);
    static const char *resolution[2];
    resolution[0] = Tx(Text_3a_opthires);
    resolution[1] = Tx(Text_3a_optlores);
    static const char *skins[2];
    skins[0] = Tx(Text_3g_optsfull);
    skins[1] = Tx(Text_3g_optcompr);

    AddChoiceRow(page, Tx(Text_3e_hazetext), y, &FogEnabled, 2, noYes, GraphicsResetDevice, 0, nullptr);
    y += row;
    AddChoiceRow(page, Tx(Text_3g_draw_sky), y, &SkyRes, 3, sky, GraphicsOnSkyChange, 0, nullptr);
    y += row;
    AddChoiceRow(page, Tx(Text_3a_shtypopt), y, &ShadowMode, 3, shadows, GraphicsOnShadowChange, 0, nullptr);
    y += row;
    // The 1 before the last argument asks for the reversed button order; the rows above pass 0.
    AddChoiceRow(page, Tx(Text_3g_treesopt), y, &NoTrees, 3, drawn, nullptr, 1, nullptr);
    y += row;
    AddChoiceRow(page, Tx(Text_3g_flagsopt), y, &NoFlags, 3, drawn, nullptr, 1, nullptr);
    y += row;
    AddChoiceRow(page, Tx(Text_3g_rubbropt), y, &NoRubber, 3, drawn, nullptr, 1, nullptr);
    y += 1.5f * row;

    // Has room for the counts 2 to 16, the range SupportedSampleCounts can fill. If none is
    // supported, the row and its spacing are left out.
    int samples[15];
    const int sampleCount = SupportedSampleCounts(samples);
    if (sampleCount > 0) {
        AddGraphicsButtonRow(page, Tx(Text_3h_fsaa_txt), y, samples, sampleCount, 1, Antialiasing, "%dx",
                             SetAntialiasing, nullptr);
        y += 1.5f * row;
    }
    static const int filterValues[5] = {1, 2, 4, 8, 16};
    // Only the leading part of filterValues is shown. With a maximum anisotropy of 8,
    // FilterButtonCount gives 4, so the buttons are 1, 2, 4 and 8 after "none".
    AddGraphicsButtonRow(page, Tx(Text_3h_mip_type), y, filterValues,
                         FilterButtonCount(RenderDevice.DeviceCaps.maxAnisotropy), 1, MipFilter, "%dx",
                         SetMipFilter, nullptr);
    GraphicsHelp(page, Tx(Text_3h_mip_type), y, "tex_filter");
    y += row;
    // The lower limit of the four bias sliders grows by 1.5 each time, from -1.5 for index 0 to
    // -6.0 for index 3, while the upper limit stays 0.
    AddSliderRow(page, Tx(Text_3h_mipbias0), y, &MipBias[0], -1.5f, 0.0f, nullptr);
    GraphicsHelp(page, Tx(Text_3h_mip_bias), y, "mip_bias");
    y += row;
    AddSliderRow(page, Tx(Text_3h_mipbias1), y, &MipBias[1], -3.0f, 0.0f, nullptr);
    y += row;
    AddSliderRow(page, Tx(Text_3h_mipbias2), y, &MipBias[2], -4.5f, 0.0f, nullptr);
    y += row;
    AddSliderRow(page, Tx(Text_3h_mipbias3), y, &MipBias[3], -6.0f, 0.0f, nullptr);
    y += 1.5f * row;

    AddChoiceRow(page, Tx(Text_3h_text_res), y, &HalfTexRes, 2, resolution, GraphicsOnTextureChange, 1, nullptr);
    y += row;
    static char memory[64];
    // Bytes become megabytes, so 268435456 is shown as 256. The translated format must take a
    // double.
    std::snprintf(memory, sizeof(memory), Tx(Text_3g_texmemmb),
                  static_cast<double>(GetTextureMemory()) / 1048576.0);
    AddItemLatin(nullptr, layout.labelX0, y, 0.95f, y + row, 0, memory, 0, 1, ItemTextLeft, StatusColourSet(),
                 nullptr);
    y += row;
    // Uses the same callback as the resolution row, so a change of skin format also releases the
    // textures and reloads them.
    AddChoiceRow(page, Tx(Text_3g_carskins), y, &LocalSkinsDds, 2, skins, GraphicsOnTextureChange, 1, "comp_full");
    y += 2.0f * row;

    // The adapter for the next start.
    const int current = AdapterSelect >= 0 && AdapterSelect < page->adapterCount ? AdapterSelect : 0;
    // An AdapterSelect outside the list shows the first adapter without changing the setting; with
    // no adapter the name is empty.
    const char *adapterName = page->adapterCount > 0 ? page->adapterNames[current] : "";
    if (page->adapterCount > 1) {
        AddItem(nullptr, layout.labelX0, y, layout.labelX0 + 0.2f, y + row, 0, Tx(Text_3g_gadapter), 0, 1,
                ItemTextLeft, &InterfaceColours.titleGrey, nullptr);
        // The -1 is the value GraphicsOnAdapter looks for before it opens the choice box. A single
        // adapter is shown as plain text, as there is nothing to choose.
        AddItemLatin(page, layout.valueX0, y, layout.valueX1, y + row, -1, adapterName, 0, 0, ItemPlainButton,
                     &InterfaceColours.bigText, GraphicsOnAdapter);
    } else {
        AddItemLatin(nullptr, layout.labelX0, y, layout.valueX1, y + row, 0, adapterName, 0, 1, ItemTextLeft,
                     &InterfaceColours.titleGrey, nullptr);
    }
    y += row;
    const int hardware = RenderDevice.HardwareVertexProcessing != 0;
    // Without hardware vertex processing the page gains this notice and, further down, the simple
    // track row.
    if (!hardware) {
        AddItem(nullptr, layout.labelX0, y, 0.95f, y + row, 0, Tx(Text_3h_hvsnotav), 0, 1, ItemTextLeft,
                StatusColourSet(), nullptr);
        y += row;
    }
    const DisplayModeEntry *mode = GetSelectedDisplayMode();
    // With no selected mode the format is 0, for which DepthFormatBits returns 0. The label is
    // kept in the page because the row refers to it afterwards.
    std::snprintf(page->depthLabel, sizeof(page->depthLabel), Tx(Text_3e_zbdopt_d),
                  DepthFormatBits(mode != nullptr ? mode->depthFormat : 0));
    static const int depthValues[4] = {0, 1, 2, 3};
    bool available[4];
    for (int i = 0; i < 4; ++i) {
        available[i] = RenderDevice.DepthClassAvailable[i] != 0;
    }
    AddGraphicsButtonRow(page, page->depthLabel, y, depthValues, 4, 0, ZbdSelect, "%d", GraphicsOnDepthChoice,
                         available);
    y += row;
    if (!hardware) {
        static const char *simple[3];
        simple[0] = Tx(Text_3a_smalloff);
        simple[1] = Tx(Text_3e_optscene);
        simple[2] = Tx(Text_3a_smallall);
        AddChoiceRow(page, Tx(Text_3a_smpltopt), y, &SimpleTrack, 3, simple, GraphicsOnSimpleTrackChange, 0,
                     nullptr);
    }
    if (page->okButton) {
        AddOkButton(page, 0, [](MenuPage *p, intptr_t, intptr_t) { ClosePage(p); });
    }
}

MenuPage *RunGraphicsOptionsPage(MenuPage *base)
{
    return RunOptionPage<GraphicsOptionsPage>(base, Tx(Text_3a_tit_grfx), AddGraphicsRows);
}

}  // namespace

// Turns a depth format number into its depth bits, for the label of the depth row. A format not
// listed gives 0.
int DepthFormatBits(uint32_t format)
{
    switch (format) {
    case 71:
        return 32;
    case 73:
        return 15;
    case 75:
    case 77:
    case 79:
        return 24;
    case 80:
        return 16;
    default:
        return 0;
    }
}

// Fills counts in ascending order with the sample counts the device accepts for the present back
// buffer format and window mode, and returns how many there are. The array fits 2 to 16, so
// MaxMultiSample must not exceed 16. With no graphics interface it returns 0.
int SupportedSampleCounts(int counts[15])
{
    GraphicsDevice *system = RenderDevice.Direct3D;
    if (system == nullptr) {
        return 0;
    }
    int n = 0;
    for (int samples = 2; samples <= MaxMultiSample; ++samples) {
        if (system->CheckMultiSample(0, RenderDevice.BackBufferFormat, RenderDevice.Windowed, samples)) {
            counts[n++] = samples;
        }
    }
    return n;
}

// Gives the number of filter buttons for the greatest anisotropy of the device, rounding down to a
// step of the table: 12 gives 4 buttons, up to 8x. Anything below 4 gives 2.
int FilterButtonCount(int maxAnisotropy)
{
    if (maxAnisotropy >= 16) {
        return 5;
    }
    if (maxAnisotropy >= 8) {
        return 4;
    }
    if (maxAnisotropy >= 4) {
        return 3;
    }
    return 2;
}

void GraphicsOnTextureChange(MenuPage *page, intptr_t, intptr_t)
{
    // Full resolution needs DXT support. Without it the setting goes back to half and the handler
    // returns before anything is released, so the loaded textures stay in use.
    if (HalfTexRes == 0 && !DxtSupported) {
        HalfTexRes = 1;
        ShowTextBoxF(page, "%s", Tx(Text_3g_crdnoftx));
        return;
    }
    StopCarSoundBuffer();
    ReleaseEnvironmentTexture();
    // The old resources go before the hook runs, so that the reload brings them in under the new
    // settings. With no hook set, they are released and not loaded again here.
    ReleaseRenderResources(1);
    if (OptionsServices.reloadGraphics != nullptr) {
        OptionsServices.reloadGraphics();
    }
}

void GraphicsOnShadowChange(MenuPage *page, intptr_t, intptr_t)
{
    // The choice is remembered because the calls below can change ShadowMode when the card does
    // not support it; a difference afterwards brings up the message.
    const int chosen = ShadowMode;
    ReleaseShadowTextures();
    LogDeviceCaps();
    if (ShadowMode != chosen) {
        ShowTextBoxF(page, "%s", Tx(Text_3a_crdnoshd));
    }
}

void GraphicsOnSkyChange(MenuPage *, intptr_t, intptr_t)
{
    ChangeSkyRes(SkyRes);
}

void GraphicsOnDepthChoice(MenuPage *page, intptr_t, intptr_t depth)
{
    if (depth < 0 || depth > 3) {
        return;
    }
    // The choice is stored but the device is left alone. The message appears only if it differs
    // from the depth preference the device has now, so going back to that one is silent.
    ZbdSelect = static_cast<int>(depth);
    if (depth != RenderDevice.DepthPreference) {
        ShowTextBoxF(page, "%s", Tx(Text_3e_rskzvzbd));
    }
}

void GraphicsOnAdapter(MenuPage *base, intptr_t, intptr_t value)
{
    GraphicsOptionsPage *page = AsGraphics(base);
    // Opens only for the -1 sent by the adapter button and only with a real choice;
    // GraphicsAdapterChosen receives the answer.
    if (value == -1 && page->adapterCount > 1) {
        OpenChoiceBox(page, GraphicsAdapterChosen, Tx(Text_3g_seladres), page->adapterNames, page->adapterCount, 0,
                      AdapterSelect);
    }
}

void GraphicsOnSimpleTrackChange(MenuPage *, intptr_t, intptr_t)
{
    // With no world loaded there is no track to change, so the setting is only kept.
    if (CurrentWorld != nullptr) {
        ChangeSimpleTrack(SimpleTrack);
    }
}

void SetMipFilter(MenuPage *, intptr_t, intptr_t value)
{
    // Stores the factor on the button, 0 for "none"; the next layout highlights the button from
    // this value.
    MipFilter = static_cast<int>(value);
}

void SetAntialiasing(MenuPage *, intptr_t, intptr_t value)
{
    Antialiasing = static_cast<int>(value);
}

MenuPage *CreateGraphicsOptionsPage(MenuPage *options, uint32_t okButton)
{
    GraphicsOptionsPage *page = CreateOptionPage<GraphicsOptionsPage>(options, RunGraphicsOptionsPage);
    page->okButton = okButton;
    // At most 8 adapters are listed, and a negative count ends up as 0. The page keeps pointers to
    // the descriptions, not copies, so RenderDevice.Adapters must stay in place while the page is
    // open.
    const int count = RenderDevice.AdapterCount < 8 ? RenderDevice.AdapterCount : 8;
    for (int i = 0; i < count; ++i) {
        page->adapterNames[i] = RenderDevice.Adapters[i].description;
    }
    page->adapterCount = count > 0 ? count : 0;
    return page;
}
