/*
 * Turns one call per row, button or scroll bar into the interface items that show and drive it.
 * BeginRows picks the layout and adds the title, and the row builders after it read their columns
 * and row height from CurrentRowLayout, so it has to come first on each page. The builders hand
 * the caller's value pointers to the items, and small callbacks such as CycleValue and
 * SetChoiceValue write through them, so those values must outlive the items. Text fields take
 * another path: OpenFieldEntry notes the buffer, its size and the change callback in one shared
 * set, and StoreFieldText puts the dialog's answer there.
 */
#include "ui/row_builders.h"

#include <algorithm>
#include <cstring>

#include "core/colour.h"
#include "core/translation_table.h"
#include "ui/interface_colours.h"
#include "ui/menu_page.h"
#include "ui/message_lines.h"
#include "ui/ui_services.h"

// Callers choose a layout by its index through BeginRows, so the order of the entries matters:
// inserting one in the middle would move the columns of pages that use a later index.
const RowLayout RowLayouts[RowLayoutCount] = {
    {-0.95f, -0.3f, 0.0f, 0.1f, 0.1f, 0.2f, 0.06f},
    {0.35f, 0.9f, 0.0f, 0.1f, 0.1f, 0.2f, 0.1f},
    {0.2f, 0.9f, 0.0f, 0.1f, 0.1f, 0.2f, 0.1f},
    {-0.95f, -0.35f, 0.0f, 0.1f, 0.1f, 0.2f, 0.1f},
    {0.65f, 0.95f, 0.0f, 0.1f, 0.1f, 0.2f, 0.1f},
    {-0.75f, -0.25f, -0.25f, 0.25f, 0.3f, 0.35f, 0.06f},
    {-0.65f, -0.25f, -0.25f, 0.15f, 0.2f, 0.25f, 0.05f},
    {-1.0f, -0.65f, -0.65f, -0.3f, -0.3f, -0.2f, 0.05f},
    {0.2f, 0.6f, 0.6f, 1.0f, -0.2f, -0.1f, 0.05f},
    {-0.85f, -0.5f, -0.5f, -0.15f, 0.25f, 0.35f, 0.05f},
    {0.15f, 0.5f, 0.5f, 0.85f, 0.9f, 1.0f, 0.05f},
    {0.0f, 0.85f, 0.0f, 0.1f, 0.1f, 0.2f, 0.06f},
    {-0.95f, -0.65f, -0.65f, -0.25f, 0.0f, 0.0f, 0.05f},
    {-0.2f, 0.1f, 0.1f, 0.5f, 0.0f, 0.0f, 0.05f},
};

// Points at layout 0 from the start, so a row added before any BeginRows still has valid columns.
const RowLayout *CurrentRowLayout = &RowLayouts[0];

namespace {

// The text field being edited: one at a time.
char *FieldBuffer = nullptr;
// With the size at 0 and no buffer, StoreFieldText does nothing, so an answer before the first
// OpenFieldEntry is harmless to memory.
int FieldSize = 0;
ItemCallback FieldChanged = nullptr;

// The arrows of the code page 0 font.
const char *const LeftArrow = "\x8b";
const char *const RightArrow = "\x9b";

const RowLayout &Layout()
{
    return *CurrentRowLayout;
}

// The y axis grows downwards: the title starts at -1.0 and the bar buttons end at 1.0.
float RowBottom(float y)
{
    return y + Layout().rowHeight;
}

void AddLabel(MenuPage *owner, const char *label, float y)
{
    const RowLayout &layout = Layout();
    AddItem(owner, layout.labelX0, y, layout.labelX1, RowBottom(y), 0, label, 0, 0, ItemPanelRowLabel,
            &InterfaceColours.textUnselected, nullptr);
}

// A null helpId means the row has no help button. The label goes in as the item's parameter and
// helpId as its argument, and OpenRowHelp gets both back as integers, so the two strings must live
// as long as the item.
void AddHelp(MenuPage *owner, const char *label, float y, const char *helpId)
{
    if (helpId == nullptr) {
        return;
    }
    const RowLayout &layout = Layout();
    AddItem(owner, layout.helpX0, y, layout.helpX1, RowBottom(y), label, 0, helpId, 0, ItemHelp,
            &InterfaceColours.textUnselected, OpenRowHelp);
}

// Makes four items: the label that prints the value, a minus arrow, the slider and a plus arrow.
// The value is read right here for the label, so the pointer must not be null, and the label shows
// the value as it was when the row was built.
void AddSlider(MenuPage *owner, const char *labelFormat, float y, float *value, float min, float max,
               ItemCallback callback, int labelKind, int sliderKind)
{
    const RowLayout &layout = Layout();
    AddItem(owner, layout.labelX0, y, layout.labelX1, RowBottom(y), *value, labelFormat, 0, 0, labelKind,
            &InterfaceColours.textUnselected, nullptr);
    // The step of the arrows comes from the label's format and the slider kind, so changing the
    // format can also change how far one click moves the value.
    const float step = SliderStepFromFormat(labelFormat, sliderKind);
    // The inset of 0.005 at both edges keeps the sliders of neighbouring rows 0.01 apart; in a row
    // 0.06 high the slider is 0.05 high.
    const float top = y + 0.005f;
    const float bottom = RowBottom(y) - 0.005f;
    const float x0 = layout.valueX0;
    const float x1 = layout.valueX1;
    // The arrows take 0.03 at each end of the value column. In a column from -0.25 to 0.25 the
    // slider runs from -0.22 to 0.22. The minus arrow is given min as its limit and the plus arrow
    // max.
    AddItem(owner, x0, top, x0 + 0.03f, bottom, value, 0, step, min, ItemFloatMinus, &InterfaceColours.bigText,
            callback);
    AddItem(owner, x1 - 0.03f, top, x1, bottom, value, 0, step, max, ItemFloatPlus, &InterfaceColours.bigText,
            callback);
    AddItem(owner, x0 + 0.03f, top, x1 - 0.03f, bottom, value, min, max, labelFormat, sliderKind,
            &InterfaceColours.bigText, callback);
}

// All bar buttons share the strip from 0.85 to 1.0 at the bottom of the screen; callers choose
// only the horizontal extent.
void AddBarButton(MenuPage *owner, float x0, float x1, intptr_t param, ItemCallback callback, const char *text,
                  const Colour *colour)
{
    AddItem(owner, x0, 0.85f, x1, 1.0f, param, text, 0, 0, ItemBarButton, colour, callback);
}

}  // namespace

// Here value is the number of choices, handed over by AddCycleRow. With 3 choices the target goes
// 0, 1, 2 and back to 0, and a target of -1 becomes 0. The check for a count of 0 or less prevents
// a division by zero.
void CycleValue(MenuPage *, intptr_t value, intptr_t pointer)
{
    int *target = reinterpret_cast<int *>(pointer);
    if (target == nullptr || value <= 0) {
        return;
    }
    *target = static_cast<int>((static_cast<intptr_t>(*target) + 1) % value);
}

// Flips the bits of the mask and leaves the others alone: a target of 5 with mask 4 becomes 1, and
// a second click makes it 5 again.
void ToggleBits(MenuPage *, intptr_t value, intptr_t pointer)
{
    int *target = reinterpret_cast<int *>(pointer);
    if (target != nullptr) {
        *target ^= static_cast<int>(value);
    }
}

void SetChoiceValue(MenuPage *, intptr_t value, intptr_t pointer)
{
    int *target = reinterpret_cast<int *>(pointer);
    if (target != nullptr) {
        *target = static_cast<int>(value);
    }
}

// No choice has the index -1, so after this AddChoiceRow draws none of its buttons as selected.
void ClearChoiceValue(MenuPage *, intptr_t, intptr_t pointer)
{
    int *target = reinterpret_cast<int *>(pointer);
    if (target != nullptr) {
        *target = -1;
    }
}

// Undoes the packing made in AddHelp: both integers are string pointers. Until a help screen
// creator is registered the button does nothing, and if the creator returns null, OpenChildPage
// leaves the owner's child as it is.
void OpenRowHelp(MenuPage *owner, intptr_t helpId, intptr_t label)
{
    if (UiLink.createHelpScreen == nullptr || owner == nullptr) {
        return;
    }
    MenuPage *help = UiLink.createHelpScreen(owner, reinterpret_cast<const char *>(label),
                                             reinterpret_cast<const char *>(helpId), 0);
    OpenChildPage(owner, help);
}

// The answer callback of the text dialog. The length is not that of the text but the answer value
// OpenFieldEntry gave, the field's size, so the text is measured here up to that bound. A length
// of 0 or less empties the field.
void StoreFieldText(MenuPage *owner, const char *text, intptr_t length)
{
    if (FieldBuffer == nullptr || FieldSize <= 0) {
        return;
    }
    size_t count = 0;
    if (text != nullptr && length > 0) {
        const size_t limit = static_cast<size_t>(length < FieldAnswerLimit ? length : FieldAnswerLimit);
        // The answer may be shorter than the limit: stop at its end.
        while (count < limit && text[count] != 0) {
            ++count;
        }
    }
    // Leaves room for the terminating zero: for a field of size 8 a count of 8 is lowered to 7.
    if (count > static_cast<size_t>(FieldSize - 1)) {
        count = static_cast<size_t>(FieldSize - 1);
    }
    // memmove allows the answer to overlap the field, which was also handed to the dialog as its
    // initial text.
    std::memmove(FieldBuffer, text, count);
    FieldBuffer[count] = 0;
    // Called after the new text is in place, so the callback can read it from the field's buffer.
    if (FieldChanged != nullptr) {
        FieldChanged(owner, 0, 0);
    }
}

// The shared field state is set before the dialog opens, as StoreFieldText depends on it. Opening
// another field replaces it, so only the latest field gets an answer, and its buffer must live
// until then. maxLength is the full buffer size with the terminating zero; it is passed once as
// the typing limit and once as the answer value.
void OpenFieldEntry(MenuPage *owner, int maxLength, char *buffer, const char *title, int mode, ItemCallback changed)
{
    FieldBuffer = buffer;
    FieldSize = maxLength;
    FieldChanged = changed;
    OpenTextInput(owner, StoreFieldText, title, maxLength, maxLength, buffer, 0, mode, nullptr);
}

// Unpacks an item as AddTextFieldRowKind filled it: the parameter is the buffer, the first
// argument its size, the second the row's label, which becomes the dialog's title. Changing the
// argument order there means changing it here.
void OpenFieldEntry(const InterfaceItem &item, int mode)
{
    OpenFieldEntry(item.Owner, static_cast<int>(item.Arg.i), static_cast<char *>(const_cast<void *>(item.Param.p)),
                   static_cast<const char *>(item.Arg2.p), mode, item.Callback);
}

void BeginRows(const char *title, int layout, int untranslated)
{
    // An index outside the table selects layout 0 instead of reading past the array.
    CurrentRowLayout = &RowLayouts[layout >= 0 && layout < RowLayoutCount ? layout : 0];
    // Under the title, and under a line the head-up display put there.
    MessageTop = std::max(MessageTop, TitleBarBottom);
    // An untranslated title goes through AddItemLatin, like the arrows of the code page 0 font, so
    // the translation's code page does not apply to it.
    if (untranslated) {
        AddItemLatin(nullptr, -1.0f, -1.0f, 1.0f, TitleBarBottom, 0, title, 0, 0, ItemTitleBar,
                     &InterfaceColours.titleGrey, nullptr);
    } else {
        AddItem(nullptr, -1.0f, -1.0f, 1.0f, TitleBarBottom, 0, title, 0, 0, ItemTitleBar, &InterfaceColours.titleGrey,
                nullptr);
    }
}

// A null text gives the translated default. The flag records that the page now has a back button;
// AddOkButton sets it too, because it calls this function.
void AddBackButton(MenuPage *owner, intptr_t param, ItemCallback callback, const char *text)
{
    AddBarButton(owner, -1.0f, -0.75f, param, callback, text != nullptr ? text : Tx(Text_3a_backbutt),
                 &InterfaceColours.buttonRed);
    BackButtonShown = 1;
}

void AddOkButton(MenuPage *owner, intptr_t param, ItemCallback callback)
{
    AddBackButton(owner, param, callback, Tx(Text_3a_capitlok));
}

// Unlike AddBackButton this has no default text or colour, so the caller must give both.
void AddBackButtonWide(MenuPage *owner, intptr_t param, ItemCallback callback, const char *text, const Colour *colour)
{
    AddBarButton(owner, -1.0f, -0.65f, param, callback, text, colour);
    BackButtonShown = 1;
}

// The offset moves only the left edge: 0.1 makes the button run from 0.65 to 1.0 instead of from
// 0.75.
void AddForwardButton(MenuPage *owner, intptr_t param, ItemCallback callback, const char *text, float widthOffset)
{
    AddBarButton(owner, 0.75f - widthOffset, 1.0f, param, callback, text != nullptr ? text : Tx(Text_3a_capitlgo),
                 &InterfaceColours.buttonGreen);
}

// Both arrows share one callback and differ in their parameter, 0 for the left and 1 for the
// right. They meet at the middle of the screen.
void AddPrevNextButtons(MenuPage *owner, ItemCallback callback)
{
    AddItemLatin(owner, -0.15f, 0.85f, 0.0f, 0.95f, 0, LeftArrow, 0, 0, ItemPlainButton,
                 &InterfaceColours.textUnselected, callback);
    AddItemLatin(owner, 0.0f, 0.85f, 0.15f, 0.95f, 1, RightArrow, 0, 0, ItemPlainButton,
                 &InterfaceColours.textUnselected, callback);
}

void AddRowButton(MenuPage *owner, const char *text, float y, intptr_t param, ItemCallback callback,
                  const Colour *colour)
{
    const RowLayout &layout = Layout();
    AddItem(owner, layout.labelX0, y, layout.labelX1, RowBottom(y), param, text, 0, 0,
            ItemRowButton, colour, callback);
}

void AddRowLabelButton(MenuPage *owner, const char *text, const char *note, float y, intptr_t param,
                       ItemCallback callback)
{
    const RowLayout &layout = Layout();
    AddItem(owner, layout.labelX0, y, layout.labelX1, RowBottom(y), param, text, 0, 0,
            ItemRowLabel, &InterfaceColours.bigText, callback);
    if (note != nullptr) {
        // About a sixth of the row height is left free above and below the note: 0.01 in a row
        // 0.06 high. The note covers the last 0.15 of the button and has no owner or callback of
        // its own.
        const float inset = 0.167f * layout.rowHeight;
        AddItem(nullptr, layout.labelX1 - 0.15f, y + inset, layout.labelX1, RowBottom(y) - inset, 0, note, -1, 0,
                ItemTextLine, &InterfaceColours.bigText, nullptr);
    }
}

void AddRowButton4(MenuPage *owner, const char *text, float y, intptr_t param, ItemCallback callback)
{
    const RowLayout &layout = Layout();
    AddItem(owner, layout.labelX0, y, layout.labelX1, RowBottom(y), param, text, 0, 0,
            ItemPlainButton, &InterfaceColours.bigText, callback);
}

// The item's callback is CycleValue, which advances the value; the caller's changed callback
// travels as an extra argument. The texts array needs count entries, since the value runs from 0
// to count - 1.
void AddCycleRow(MenuPage *owner, const char *label, float y, int *value, int count, const char *const *texts,
                 ItemCallback changed, const char *helpId)
{
    const RowLayout &layout = Layout();
    AddLabel(owner, label, y);
    AddItem(owner, layout.valueX0, y, layout.valueX1, RowBottom(y), value, texts, count, changed, ItemCycle,
            &InterfaceColours.bigText, CycleValue);
    AddHelp(owner, label, y, helpId);
}

// The value has no owner and no callback and takes the colour for unavailable text, so it is shown
// but cannot be used.
void AddInfoRow(MenuPage *owner, const char *label, float y, const char *text, const char *helpId)
{
    const RowLayout &layout = Layout();
    AddLabel(owner, label, y);
    AddItem(nullptr, layout.valueX0, y, layout.valueX1, RowBottom(y), 0, text, 0, 0, ItemButton,
            &InterfaceColours.textUnavailable, nullptr);
    AddHelp(owner, label, y, helpId);
}

// Places count buttons of equal width side by side in the value column. The mode alters one thing
// each: 1 reverses the order, 2 lets a click on the selected button clear the choice, and 3 gives
// the selected button the changed callback as well.
void AddChoiceRow(MenuPage *owner, const char *label, float y, int *value, int count, const char *const *texts,
                  ItemCallback changed, int mode, const char *helpId)
{
    const RowLayout &layout = Layout();
    AddLabel(owner, label, y);
    // With no choices or no value only the label and the help remain; this also keeps the division
    // below from having a zero divisor.
    if (count > 0 && value != nullptr) {
        const float width = (layout.valueX1 - layout.valueX0) / static_cast<float>(count);
        for (int i = 0; i < count; ++i) {
            // In mode 1 with three choices the buttons carry 2, 1 and 0 from left to right. The
            // value, the text and the selection all follow this index, while the position follows
            // i.
            const int index = mode == 1 ? count - 1 - i : i;
            const float x0 = layout.valueX0 + width * static_cast<float>(i);
            // The last button ends exactly at the column's end, whatever the
            // rounding of the division.
            const float x1 = i == count - 1 ? layout.valueX1 : layout.valueX0 + width * static_cast<float>(i + 1);
            // The selection is decided while the row is built, so a new choice shows its colour
            // when the page next adds its rows.
            const bool selected = *value == index;
            const Colour *colour = selected ? &InterfaceColours.textSelected : &InterfaceColours.textUnselected;
            // Outside mode 3 the selected button carries no changed callback, so choosing the same
            // value again reports no change.
            const ItemCallback after = selected && mode != 3 ? nullptr : changed;
            const ItemCallback callback = selected && mode == 2 ? ClearChoiceValue : SetChoiceValue;
            AddItem(owner, x0, y, x1, RowBottom(y), value, texts != nullptr ? &texts[index] : nullptr, index, after,
                    ItemChoice, colour, callback);
        }
    }
    AddHelp(owner, label, y, helpId);
}

// The third argument is a bit mask for ToggleBits, not a count, so several rows can share one
// integer by using different bits.
void AddToggleRow(MenuPage *owner, const char *label, float y, int *value, int bits, const char *const *texts,
                  ItemCallback changed)
{
    const RowLayout &layout = Layout();
    AddLabel(owner, label, y);
    AddItem(owner, layout.valueX0, y, layout.valueX1, RowBottom(y), value, texts, bits, changed, ItemToggle,
            &InterfaceColours.bigText, ToggleBits);
}

// The buffer is passed twice, as the parameter that OpenFieldEntry later writes to and as the text
// the row shows, so an edit appears without copying. The label doubles as the title of the entry
// dialog.
void AddTextFieldRowKind(MenuPage *owner, const char *label, float y, char *buffer, int maxLength,
                         const char *helpId, int kind, ItemCallback callback)
{
    const RowLayout &layout = Layout();
    AddLabel(owner, label, y);
    AddItemLatin(owner, layout.valueX0, y, layout.valueX1, RowBottom(y), buffer, buffer, maxLength, label, kind,
                 &InterfaceColours.textString, callback);
    AddHelp(owner, label, y, helpId);
}

void AddTextFieldRow(MenuPage *owner, const char *label, float y, char *buffer, int maxLength, const char *helpId,
                     ItemCallback callback)
{
    AddTextFieldRowKind(owner, label, y, buffer, maxLength, helpId, ItemTextField, callback);
}

void AddPasswordFieldRow(MenuPage *owner, const char *label, float y, char *buffer, int maxLength,
                         const char *helpId, ItemCallback callback)
{
    AddTextFieldRowKind(owner, label, y, buffer, maxLength, helpId, ItemPasswordField, callback);
}

void AddTextFieldRow10(MenuPage *owner, const char *label, float y, char *buffer, int maxLength, const char *helpId,
                       ItemCallback callback)
{
    AddTextFieldRowKind(owner, label, y, buffer, maxLength, helpId, ItemTextField2, callback);
}

// Takes its columns from the caller and only the row height from the layout; the label ends where
// the field begins. There is no change callback, so the owner has to read the buffer itself.
void AddTextFieldAt(MenuPage *owner, const char *label, float labelX0, float fieldX0, float fieldX1, float y,
                    char *buffer, int maxLength)
{
    AddItem(owner, labelX0, y, fieldX0, RowBottom(y), 0, label, 0, 0, ItemPanelRowLabel,
            &InterfaceColours.textUnselected, nullptr);
    AddItemLatin(owner, fieldX0, y, fieldX1, RowBottom(y), buffer, buffer, maxLength, label, ItemTextField,
                 &InterfaceColours.textString, nullptr);
}

// The left arrow reports param and the right arrow param + 1, so each row uses up two values: with
// a row at 10, the next can start at 12. The number is passed by value, so the callback must
// change the caller's variable. The arrows take 0.2 of the value column together.
void AddSpinRow(MenuPage *owner, const char *label, const char *format, float y, int value, intptr_t param,
                ItemCallback callback, const char *helpId)
{
    const RowLayout &layout = Layout();
    AddLabel(owner, label, y);
    // Without a callback the arrows are still drawn, but they have no owner and take the
    // unavailable colour.
    MenuPage *arrowOwner = callback != nullptr ? owner : nullptr;
    const Colour *arrowColour = callback != nullptr ? &InterfaceColours.bigText : &InterfaceColours.textUnavailable;
    AddItemLatin(arrowOwner, layout.valueX0, y, layout.valueX0 + 0.1f, RowBottom(y), param,
                 LeftArrow, 0, 0, ItemButton, arrowColour, callback);
    AddItem(nullptr, layout.valueX0 + 0.1f, y, layout.valueX1 - 0.1f, RowBottom(y), value, format, 0, 0,
            ItemIntegerValue, &InterfaceColours.bigText, nullptr);
    AddItemLatin(arrowOwner, layout.valueX1 - 0.1f, y, layout.valueX1, RowBottom(y), param + 1,
                 RightArrow, 0, 0, ItemButton, arrowColour, callback);
    AddHelp(owner, label, y, helpId);
}

// Without a callback the button stays visible in the unavailable colour and has no owner. The
// label uses the same item kind as a slider's label, with 0.0 as its number, so it stands in the
// place of a format text.
void AddButtonRow(MenuPage *owner, const char *label, float y, const char *text, intptr_t param,
                  ItemCallback callback, const char *helpId)
{
    const RowLayout &layout = Layout();
    AddItem(owner, layout.labelX0, y, layout.labelX1, RowBottom(y), 0.0f, label, 0, 0, ItemFloatLeft,
            &InterfaceColours.textUnselected, nullptr);
    if (callback != nullptr) {
        AddItem(owner, layout.valueX0, y, layout.valueX1, RowBottom(y), param, text, 0, 0,
                ItemPlainButton, &InterfaceColours.bigText, callback);
    } else {
        AddItem(nullptr, layout.valueX0, y, layout.valueX1, RowBottom(y), param, text, 0, 0,
                ItemPlainButton, &InterfaceColours.textUnavailable, nullptr);
    }
    AddHelp(owner, label, y, helpId);
}

void AddSliderRow(MenuPage *owner, const char *labelFormat, float y, float *value, float min, float max,
                  ItemCallback callback)
{
    AddSlider(owner, labelFormat, y, value, min, max, callback, ItemFloatLeft, ItemFloatSlider);
}

// The label and slider kinds go together: this row needs the degrees label with the angle slider,
// and the slider kind also enters into the step of the arrows.
void AddAngleSliderRow(MenuPage *owner, const char *labelFormat, float y, float *value, float min, float max,
                       ItemCallback callback)
{
    AddSlider(owner, labelFormat, y, value, min, max, callback, ItemFloatDegrees, ItemAngleSlider);
}

// The colour buttons are two rows high, so the next row must start two row heights lower: with a
// row height of 0.05, at y + 0.1.
void AddColourRow(MenuPage *owner, const char *label, float y, Colour *colour, int min, int max,
                  ItemCallback callback)
{
    const RowLayout &layout = Layout();
    AddLabel(owner, label, y);
    AddColourButtons(owner, nullptr, layout.valueX0, y, layout.valueX1, y + 2.0f * layout.rowHeight, colour, min,
                     max, callback);
}

// The left half is the colour box and the right half three stacked bars for red, green and blue.
// With a null colour only the box is added, since the bars need the address of each component.
void AddColourButtons(MenuPage *owner, const char *text, float x0, float y0, float x1, float y1, Colour *colour,
                      int min, int max, ItemCallback callback)
{
    const float middle = (x0 + x1) * 0.5f;
    AddItem(owner, x0, y0, middle, y1, 0, text, 0, 0, ItemColourBox, colour, callback);
    if (colour == nullptr) {
        return;
    }
    const float third = (y1 - y0) / 3.0f;
    // The bars get pointers to the bytes inside the caller's colour, so the colour must not move
    // or be freed while the items exist.
    uint8_t *const bytes[3] = {&colour->red, &colour->green, &colour->blue};
    const Colour *const tracks[3] = {&ColourComponentRed, &ColourComponentGreen, &ColourComponentBlue};
    for (int i = 0; i < 3; ++i) {
        const float top = y0 + third * static_cast<float>(i);
        // The last bar ends exactly at y1, so rounding in the division leaves no gap below it.
        const float bottom = i == 2 ? y1 : y0 + third * static_cast<float>(i + 1);
        AddItem(owner, middle, top, x1, bottom, bytes[i], min, max, 0, ItemColourComponent, tracks[i], callback);
    }
}

// The items get the first visible row and the one after the last: position 5 with 10 visible gives
// 5 and 15. The sum is not held to total here. A null scroll is treated as position 0.
void AddScrollBar(MenuPage *owner, float listX0, float x0, float y0, float x1, float y1, int *scroll, int visible,
                  int total)
{
    const int position = scroll != nullptr ? *scroll : 0;
    const float height = y1 - y0;
    const Colour *colour = &InterfaceColours.textUnselected;
    // A bar of two arrow heights and more has a track between two arrows of
    // 0.04; a lower one is split between the arrows; the lowest has only the
    // down arrow.
    float downTop = y0;
    // From y0 = 0, a height of 0.2 gives an up arrow to 0.04, a track to 0.16 and a down arrow to
    // 0.2. A height of 0.1 has no track and the arrows meet at 0.05. At 0.05 this block is skipped
    // and the down arrow fills the whole bar.
    if (height >= 0.081f) {
        const int track = height >= 0.121f;
        const float upEnd = track ? y0 + 0.04f : y0 + height * 0.5f;
        downTop = track ? y1 - 0.04f : upEnd;
        AddSymbolItem(owner, x0, y0, x1, upEnd, scroll, position, position + visible, total, ItemListUp, colour,
                      nullptr);
        if (track) {
            AddItem(nullptr, x0, upEnd, x1, downTop, scroll, position, position + visible, total, ItemScrollBar,
                    colour, nullptr);
        }
    }
    AddSymbolItem(owner, x0, downTop, x1, y1, scroll, position, position + visible, total, ItemListDown, colour,
                  nullptr);
    // The area spans the list and the bar together, from listX0 to x1, and gets the same scroll
    // data as the arrows.
    AddItem(nullptr, listX0, y0, x1, y1, scroll, position, position + visible, total, ItemListArea,
            &MessageColours[ColourGrey], nullptr);
}
