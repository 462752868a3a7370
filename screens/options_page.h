#pragma once

#include <cstdint>

#include "screens/screen_pattern.h"
#include "ui/menu_page.h"
#include "ui/save_settings.h"

struct Colour;

// What every option page shares. A page is a value-initialised object
// deriving from MenuPage, opened as the Options screen's child; keys and
// mouse go to it (Enter, Esc, Q or X close it, and with it the Options
// screen when no other tab is waiting). While it is open it edits the
// settings' own globals at once; when it closes it writes every settings
// file once (SaveSettings), never per change.

// The row layout of the option pages and where their first row stands.
constexpr int OptionRowLayout = 6;
constexpr float OptionRowsTop = -0.75f;
// One row of layout 6.
constexpr float OptionRowHeight = 0.05f;
// The help section of the gear-shift rows of the driver and controls pages:
// how first gear is selected from the neutral a race starts in.
constexpr const char *GearShiftHelpId = "gear_shift";

// Creates an option page of type Page over the Options screen: the head
// initialised (no name, keys on press) and the page made current.
template <typename Page>
Page *CreateOptionPage(MenuPage *options, PageRunCallback run, PageKeyCallback key = DefaultPageKey,
                       PageInputCallback input = DefaultPageInput)
{
    return CreateScreen<Page>(options, run, key, input, nullptr);
}

// The head of an option page's run callback.
enum OptionPagePass {
    OptionPageClosed = 0,  // settings saved; the caller frees the page and returns null
    OptionPageBusy = 1,    // a dialog is open or nothing is drawn: no rows this pass
    OptionPageRows = 2,    // the title bar is up with layout 6: add the rows
};
// Saves the settings once the page has closed; else runs the page's child
// and, when none is open and the interface shows, begins the rows under the
// title (translated text), in layout 6 unless the page has its own.
int BeginOptionPage(MenuPage *page, const char *title, int layout = OptionRowLayout);

// The whole run callback of a page without state of its own between frames:
// addRows(page, y of the first row) after the common head.
template <typename Page>
MenuPage *RunOptionPage(MenuPage *base, const char *title, void (*addRows)(Page *page, float y))
{
    Page *page = static_cast<Page *>(base);
    const int pass = BeginOptionPage(page, title);
    if (pass == OptionPageClosed) {
        delete page;
        return nullptr;
    }
    if (pass == OptionPageRows) {
        addRows(page, OptionRowsTop);
    }
    return page;
}

// The colour of the status lines: states the user cannot change on a row.
const Colour *StatusColourSet();

// --- Typed values ---------------------------------------------------------------

// A value the user types in: its name (untranslated English), the variable
// and its range, and what runs after a change.
struct OptionTypedValue {
    const char *name;
    float *value;
    float min, max;
    void (*changed)();
};
// Opens "Enter new value for <name>" over the page (8 characters, empty at
// the start); the answer goes to StoreTypedValue with the value's id.
void OpenTypedValueEntry(MenuPage *page, const OptionTypedValue *values, int id);
// The answer of the entry: the text read with "," as the decimal point; a
// value inside min..max (both included) is rounded to 0.01, stored and its
// change runs (returns 1); outside it nothing is stored and the message box
// "Value must be between <min> and <max>" opens over the page (returns 0).
int StoreTypedValue(MenuPage *page, const OptionTypedValue &value, const char *text);
