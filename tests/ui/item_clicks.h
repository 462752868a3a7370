#pragma once

// Clicks on the current screen's items as the mouse makes them: the screen
// builds a fresh frame of items, the pointer goes to the middle of the item,
// and a left press and its release go through the item input, which calls
// the item's callback with the values its kind hands on.

#include <cstring>

#include "core/main_window.h"
#include "core/shell_globals.h"
#include "ui/interface_items.h"
#include "ui/menu_page.h"

namespace item_clicks {

// The current screen's items of this frame.
inline void RunCurrentScreen()
{
    BeginInterfaceFrame();
    CurrentScreen->Run(CurrentScreen);
}

// The clickable item of this frame showing the text (kinds whose text is a
// string), or null.
inline const InterfaceItem *FindButton(const char *text)
{
    for (int i = InterfaceItemCount - 1; i >= 0; --i) {
        const InterfaceItem &item = InterfaceItems[i];
        const bool textual = item.Kind == ItemButton || item.Kind == ItemPlainButton || item.Kind == ItemChoice;
        if (textual && item.Owner != nullptr && item.Callback != nullptr && item.Text.p != nullptr &&
            std::strcmp(static_cast<const char *>(item.Text.p), text) == 0) {
            return &InterfaceItems[i];
        }
    }
    return nullptr;
}

// A left click on an item of this frame.
inline void Click(const InterfaceItem &item)
{
    MouseFracX = 0.5f * (item.x0 + item.x1);
    MouseFracY = 0.5f * (item.y0 + item.y1);
    MouseEvent event{};
    event.press = 1;
    event.left = 1;
    HandleItemInput(CurrentScreen, &event);
    event = MouseEvent{};
    event.release = 1;
    HandleItemInput(CurrentScreen, &event);
}

// A left click on the button of that text in a fresh frame of the current
// screen; false when the frame has none.
inline bool ClickButton(const char *text)
{
    RunCurrentScreen();
    const InterfaceItem *item = FindButton(text);
    if (item == nullptr) {
        return false;
    }
    Click(*item);
    return true;
}

// The ways a person answers an open dialog.
enum class Answer { ClickOk, Enter, ClickCancel, Esc };

// Answers the current screen's dialog: a click on its positive or its
// negative button, or the key Enter or Esc. False when the button clicked
// is not in the frame.
inline bool AnswerDialog(Answer way, const char *positive, const char *negative)
{
    switch (way) {
    case Answer::ClickOk:
        return ClickButton(positive);
    case Answer::ClickCancel:
        return ClickButton(negative);
    case Answer::Enter:
        CurrentScreen->Key(CurrentScreen, 13);
        break;
    case Answer::Esc:
        CurrentScreen->Key(CurrentScreen, 27);
        break;
    }
    return true;
}

}  // namespace item_clicks
