/*
 * Limits how often chat lines and guest commands go out, by comparing the clock with the time of
 * the last accepted one. Chat and commands keep separate times, so neither uses up the other's
 * turn. A refusal plays a sound and leaves the stored time alone, so repeated tries do not
 * lengthen the wait.
 */
#include "net/chat_limits.h"

#include "audio/interface_sound.h"
#include "core/text_utils.h"
#include "net/command_word.h"
#include "net/host_commands.h"
#include "net/net_session.h"
#include "platform/timer.h"

namespace {

constexpr uint32_t ChatIntervalMs = 501;
constexpr int CommandWordSize = 16;

bool ChatSent = false;
uint32_t LastChatTime = 0;
bool CommandSent = false;
uint32_t LastCommandTime = 0;
ChatClock Clock = nullptr;

uint32_t Now()
{
    return Clock != nullptr ? Clock() : PlatformTimeMs();
}

}  // namespace

bool ChatLineWouldGoNow()
{
    // Without the flag, a clock still below 501 would refuse the first line. The unsigned
    // difference stays right when the clock wraps.
    if (ChatSent && Now() - LastChatTime < ChatIntervalMs) {
        PlayInterfaceSound(SoundInvalidKey);
        return false;
    }
    return true;
}

bool CanSendChatNow()
{
    const uint32_t now = Now();
    if (!ChatLineWouldGoNow()) {
        return false;
    }
    ChatSent = true;
    LastChatTime = now;
    return true;
}

bool CheckChatRate(const char *line, int exempt)
{
    if (line && line[0] == '/') {
        char word[CommandWordSize];
        GetCommandWord(CommandWordSize, word, line);
        // The chat words of the host commands count as chat lines.
        if (GetChatCommandKind(word) != 0) {
            // Here `exempt` is ignored; it counts only for plain lines and "/me", which fall
            // through to the end.
            return CanSendChatNow();
        }
        if (!EqualsNoCase(word, "me")) {
            return true;
        }
    }
    return exempt ? true : CanSendChatNow();
}

bool CanSendCommandNow()
{
    if (IsHost) {
        return true;
    }
    const uint32_t now = Now();
    if (CommandSent && now - LastCommandTime < ChatIntervalMs) {
        PlayInterfaceSound(SoundInvalidKey);
        return false;
    }
    CommandSent = true;
    LastCommandTime = now;
    return true;
}

void SetChatClock(ChatClock clock)
{
    Clock = clock;
}

void ResetChatLimits()
{
    ChatSent = false;
    LastChatTime = 0;
    CommandSent = false;
    LastCommandTime = 0;
}
