#pragma once

// The interface item showing a text, for tests that click by what a person
// reads. Sliders, cycles, toggles, choices, icons and colour boxes keep
// numbers or pointers where other items keep their text, so they are never
// read as text.

#include <cstring>

#include "ui/interface_items.h"

namespace item_text {

inline bool KeepsText(const InterfaceItem &item)
{
    const bool noText = (item.Kind >= ItemFloatSlider && item.Kind <= ItemWordSlider) || item.Kind == ItemIcon ||
                        item.Kind == ItemCycle || item.Kind == ItemToggle || item.Kind == ItemChoice ||
                        item.Kind == ItemColourBox;
    return !noText && item.Text.p != nullptr;
}

inline const InterfaceItem *Find(const char *text)
{
    for (int i = 0; i < InterfaceItemCount; ++i) {
        const InterfaceItem &item = InterfaceItems[i];
        if (KeepsText(item) && std::strcmp(static_cast<const char *>(item.Text.p), text) == 0) {
            return &item;
        }
    }
    return nullptr;
}

// A choice button showing the text (its item keeps a pointer to the text).
inline const InterfaceItem *FindChoice(const char *text)
{
    for (int i = 0; i < InterfaceItemCount; ++i) {
        const InterfaceItem &item = InterfaceItems[i];
        if (item.Kind == ItemChoice && item.Text.p != nullptr &&
            std::strcmp(*static_cast<const char *const *>(item.Text.p), text) == 0) {
            return &item;
        }
    }
    return nullptr;
}

}  // namespace item_text
