#pragma once

#include <cstring>

#include "ui/message_lines.h"

// Whether a message line holding the text is on the screen or has already
// scrolled into the history.
inline bool MessageLineShown(const char *text)
{
    for (int i = 0; i < MessageLineCount; ++i) {
        if (std::strstr(MessageLines[i].Text, text)) {
            return true;
        }
    }
    for (const MessageLine &line : MessageHistory) {
        if (std::strstr(line.Text, text)) {
            return true;
        }
    }
    return false;
}
