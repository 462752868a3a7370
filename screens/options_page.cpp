/*
 * Provides the common head of the option pages and the entry of typed numbers. BeginOptionPage
 * saves, waits for a child or begins the rows, while OpenTypedValueEntry keeps a pointer to the
 * caller's value table until OptionTypedValueAnswer hands the text to StoreTypedValue.
 */
#include "screens/options_page.h"

#include <cmath>
#include <cstdio>

#include "core/shell_globals.h"
#include "core/text_utils.h"
#include "render/screen_modes.h"
#include "ui/dialogs.h"
#include "ui/interface_colours.h"
#include "ui/row_builders.h"

namespace {

// The values of the entry that is open (one dialog at a time).
const OptionTypedValue *OptionTypedValues = nullptr;

constexpr int OptionTypedValueLength = 8;

void OptionTypedValueAnswer(MenuPage *page, const char *text, intptr_t id)
{
    if (OptionTypedValues != nullptr && text != nullptr) {
        StoreTypedValue(page, OptionTypedValues[id], text);
    }
}

}  // namespace

int BeginOptionPage(MenuPage *page, const char *title, int layout)
{
    if (!page->Active) {
        SaveSettings();
        return OptionPageClosed;
    }
    // The child runs before the test, so a dialog that ends in this pass no longer holds back the
    // rows.
    RunChildPage(page);
    if (PageHasChild(page)) {
        return OptionPageBusy;
    }
    BeginRows(title, layout, 0);
    return OptionPageRows;
}

const Colour *StatusColourSet()
{
    return TopDisplayMode() == DisplayModeOwnScene ? &InterfaceColours.textSelected
                                                   : &InterfaceColours.textUnselected;
}

// Only the pointer is kept, so the table must outlive the dialog; id is an index into it.
void OpenTypedValueEntry(MenuPage *page, const OptionTypedValue *values, int id)
{
    char title[96];
    std::snprintf(title, sizeof(title), "Enter new value for %s", values[id].name);
    OptionTypedValues = values;
    OpenTextInput(page, OptionTypedValueAnswer, title, OptionTypedValueLength, id, nullptr, 0, 0, nullptr);
}

int StoreTypedValue(MenuPage *page, const OptionTypedValue &value, const char *text)
{
    const float typed = ParseFloat(text);
    // Written as a negated range test so that a NaN is refused as well. Rounding comes afterwards:
    // 0.126 is stored as 0.13.
    if (!(typed >= value.min && typed <= value.max)) {
        ShowTextBoxF(page, "Value must be between %.1f and %.1f", static_cast<double>(value.min),
                     static_cast<double>(value.max));
        return 0;
    }
    *value.value = std::round(typed * 100.0f) / 100.0f;
    if (value.changed != nullptr) {
        value.changed();
    }
    return 1;
}
