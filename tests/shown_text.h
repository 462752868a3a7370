#pragma once

// Whether a text is shown to the user now: in a message line, or in the
// text box open over the pages.

#include <cstring>

#include "ui/dialogs.h"
#include "ui/message_lines.h"

namespace shown_text {

inline bool InMessageLines(const char *text)
{
    for (int i = 0; i < MessageLineCount; ++i) {
        if (std::strstr(MessageLines[i].Text, text) != nullptr) {
            return true;
        }
    }
    return false;
}

inline bool InLinesOrBox(const char *text)
{
    if (InMessageLines(text)) {
        return true;
    }
    const char *box = MessageBoxDialog() != nullptr ? MessageBoxText() : nullptr;
    return box != nullptr && std::strstr(box, text) != nullptr;
}

}  // namespace shown_text
