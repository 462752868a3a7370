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

// How many message lines, current or past, hold the text.
inline int MessageLinesHolding(const char *text)
{
    int n = 0;
    for (int i = 0; i < MessageLineCount; ++i) {
        n += std::strstr(MessageLines[i].Text, text) != nullptr ? 1 : 0;
    }
    for (const MessageLine &line : MessageHistory) {
        n += std::strstr(line.Text, text) != nullptr ? 1 : 0;
    }
    return n;
}

// The current lines and the history emptied: the counts above see only
// what comes after.
inline void ForgetMessageLines()
{
    ClearMessageLines();
    for (MessageLine &line : MessageHistory) {
        line = MessageLine{};
    }
}
