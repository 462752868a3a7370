#pragma once

#include <cstdint>

// The chat rate limit: at most one chat line in 501 ms.

// True when 501 ms or more passed since the last accepted chat line (the line
// is then counted); otherwise false with the invalid-key sound.
bool CanSendChatNow();
// The same test without counting a line: for the message entry, which opens
// only when a line could go now (the line typed into it is counted when it
// is sent, so opening the entry must not take its turn).
bool ChatLineWouldGoNow();
// True when the line may go now: a "/" line with the word "m", "find", "w",
// "ws" or "i" only when CanSendChatNow allows it; any other "/" line always,
// except "me"; a chat line or "/me" when exempt, else by CanSendChatNow.
bool CheckChatRate(const char *line, int exempt);
// Commands a guest sends to its host: at most one in 501 ms, on their own
// time; always true on the host.
bool CanSendCommandNow();

// The wall clock of both limits (ms); null puts back PlatformTimeMs. For
// tests, which also clear the remembered times with ResetChatLimits.
using ChatClock = uint32_t (*)();
void SetChatClock(ChatClock clock);
void ResetChatLimits();
