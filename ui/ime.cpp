/*
 * Keeps the input-method state for text entry: the open composition, the candidate list and
 * whether the method is open. The desktop side is reached through the callbacks in ImeSystemSide;
 * UpdateComposition takes its text, and ImeNotify raises flags, two of which UpdateIme later turns
 * into work. SetIMMStatus switches the method, while ImeCheckOpen recomputes ImeOpen from the
 * stored state. ImeBeginEntry and ImeEndEntry bracket an entry and carry the open state to the
 * next one in ImeSavedState; ImeHoldClosed keeps the method closed for one entry.
 */
#include "ui/ime.h"

#include <cstdio>
#include <cstring>

#include "core/colour.h"
#include "ui/font.h"
#include "ui/interface_colours.h"
#include "ui/message_lines.h"
#include "ui/text_entry.h"
#include "ui/ui_services.h"

char CompositionText[CompositionSize] = {};
uint8_t CompositionAttributes[CompositionSize] = {};
int CompositionCursor = 0;
uint8_t CompositionActive = 0;
uint8_t DrawingComposition = 0;
uint8_t ImeOpen = 0;
uint8_t ImeSavedState = 0;
uint8_t StatusChanged = 0;
uint8_t CandidatesChanged = 0;
uint8_t ConversionChanged = 0;
uint32_t ConversionMode = 0;
uint32_t SentenceMode = 0;

namespace {

constexpr int ImeInvalidKeySound = 3;
constexpr const char *NoInputContext = ": Could not get input context";

ImeSystem ImeSystemSide{};

// The open state the program keeps for the input method: the desktop's
// input method cannot be opened or closed from here, so the program's own
// switch decides whether typed text goes through it. The Korean layout has
// no such switch: its open state is the conversion mode's native bit.
uint8_t ImeOwnOpenState = 0;

// A password or command entry closes the input method; the state it had
// comes back when that entry ends.
bool ImeHeldForEntry = false;
uint8_t ImeHeldState = 0;

ImeCandidates ImeCandidateList{};
bool ImeHaveCandidates = false;

bool ImeHasContext(const char *operation)
{
    if (ImeSystemSide.hasInputContext != nullptr && ImeSystemSide.hasInputContext() != 0) {
        return true;
    }
    PrintMessage2(operation, NoInputContext, &MessageColours[ColourSalmon]);
    return false;
}

void ImeInvalidKey()
{
    if (UiLink.playInterfaceSound != nullptr) {
        UiLink.playInterfaceSound(ImeInvalidKeySound);
    }
}

void ImeFreeCandidates()
{
    ImeHaveCandidates = false;
    ImeCandidateList = ImeCandidates{};
}

const char *ImeGuideLineName(int index)
{
    switch (index) {
    case 0: return "UNKNOWN";
    case 1: return "NOMODULE";
    case 16: return "NODICTIONARY";
    case 17: return "CANNOTSAVE";
    case 32: return "NOCONVERT";
    case 33: return "TYPINGERROR";
    case 34: return "TOOMANYSTROKE";
    case 35: return "READINGCONFLICT";
    case 36: return "INPUTREADING";
    case 37: return "INPUTRADICAL";
    case 38: return "INPUTCODE";
    case 40: return "CHOOSECANDIDATE";
    case 41: return "REVERSECONVERSION";
    default: return "Unknown Error";
    }
}

}  // namespace

void SetImeSystem(const ImeSystem *system)
{
    // The callbacks are copied, so the caller's structure need not live on. Null leaves them all
    // empty; ImeHasContext then fails and the method can be neither opened nor closed.
    ImeSystemSide = system != nullptr ? *system : ImeSystem{};
}

void UpdateComposition(int parts, const char *text, const uint8_t *attributes, int cursor)
{
    // Cleared before the context check, so a composition that ended or lost its context is no
    // longer shown.
    CompositionText[0] = 0;
    CompositionActive = 0;
    if (!ImeHasContext("UpdateComposition")) {
        return;
    }
    if ((parts & CompositionResult) != 0 && text != nullptr) {
        // Finished text is typed byte by byte; the cast keeps bytes from 128 up from becoming
        // negative.
        for (int i = 0; i < CompositionSize - 1 && text[i] != 0; ++i) {
            TypeEntryChar(static_cast<unsigned char>(text[i]));
        }
    }
    if ((parts & CompositionString) != 0 && text != nullptr) {
        const size_t length = strnlen(text, CompositionSize - 1);
        std::memcpy(CompositionText, text, length);
        CompositionText[length] = 0;
        std::memset(CompositionAttributes, 0, sizeof(CompositionAttributes));
        CompositionActive = length > 0 ? 1 : 0;
        // Text longer than the room left only sounds the warning; the composition is still kept.
        if (static_cast<int>(length) > EntryRoom) {
            ImeInvalidKey();
        }
        if ((parts & CompositionAttributesPart) != 0 && attributes != nullptr) {
            std::memcpy(CompositionAttributes, attributes, length);
        }
        if ((parts & CompositionCursorPart) != 0) {
            // The cursor is held within 0..length: 9 in a text of 4 bytes becomes 4.
            CompositionCursor = cursor < 0 ? 0 : (cursor > static_cast<int>(length) ? static_cast<int>(length) : cursor);
        }
    }
}

int ImeNotify(int code)
{
    // Codes 3 and 5 raise a flag and the list is read at the next UpdateIme, while code 4 drops
    // the list at once. UpdateIme does not look at StatusChanged; ImeReset clears it.
    switch (code) {
    case 1:
    case 2:
    case 8:
    case 12:
        StatusChanged = 1;
        return 0;
    case 3:
    case 5:
        CandidatesChanged = 1;
        return 1;
    case 4:
        ImeFreeCandidates();
        return 1;
    case 6:
    case 7:
        ConversionChanged = 1;
        return 0;
    case 9:
    case 10:
    case 11:
        return 1;
    case 13:
        IMMGuideLine();
        return 1;
    default:
        return 0;
    }
}

void ImeReset()
{
    StatusChanged = 0;
    ImeCheckOpen();
    ImeClearComposition();
    UpdateConversionStatus();
}

void ImeCheckOpen()
{
    ImeOpen = KeyboardCodePage == ImeKoreanTable ? ((ConversionMode & ConversionNative) != 0 ? 1 : 0) : ImeOwnOpenState;
    // An EntryRoom of 0 is what ImeEndEntry leaves, so a method found open outside an entry is
    // closed. ImeOpen has to be set first, because SetIMMStatus compares against it.
    if (ImeOpen != 0 && EntryRoom == 0) {
        SetIMMStatus(0);
    }
}

void ImeClearComposition()
{
    ImeFreeCandidates();
    CompositionText[0] = 0;
    CompositionActive = 0;
}

void UpdateIme()
{
    if (ConversionChanged) {
        UpdateConversionStatus();
    }
    if (CandidatesChanged) {
        UpdateCandidates();
    }
}

void UpdateConversionStatus()
{
    ConversionChanged = 0;
    UpdateKeyboardCodePage(1);
    // The conversion and sentence modes are the program's own (the Korean
    // switch sets the native bit); there is nothing more to read.
}

void UpdateCandidates()
{
    CandidatesChanged = 0;
    // The old list goes first, so the early returns below leave CurrentCandidates null.
    ImeFreeCandidates();
    if (!ImeHasContext("UpdateCandidates")) {
        return;
    }
    ImeCandidates read{};
    if (ImeSystemSide.readCandidates == nullptr || ImeSystemSide.readCandidates(&read) == 0) {
        PrintMessage("UpdateCandidates : No candidates", &MessageColours[ColourLightYellow]);
        return;
    }
    if (read.count <= 0 || read.pageSize <= 0) {
        PrintMessage("UpdateCandidates : Could not get candidate list", &MessageColours[ColourLightYellow]);
        return;
    }
    if (read.count > CandidateLimit) {
        read.count = CandidateLimit;
    }
    for (int i = 0; i < read.count; ++i) {
        read.texts[i][CandidateTextSize - 1] = 0;
    }
    ImeCandidateList = read;
    ImeHaveCandidates = true;
}

void IMMGuideLine()
{
    if (!ImeHasContext("IMMGuideLine")) {
        return;
    }
    char text[64];
    std::snprintf(text, sizeof(text), "IMM : %s", ImeGuideLineName(ImeSystemSide.guideLine != nullptr ? ImeSystemSide.guideLine() : 0));
    PrintMessage(text, &MessageColours[ColourLightGrey]);
}

void SetIMMStatus(int open)
{
    const uint8_t wanted = open != 0 ? 1 : 0;
    if (wanted == ImeOpen) {
        return;
    }
    if (!ImeHasContext("SetIMMStatus")) {
        return;
    }
    // The Korean open state lives in the native bit, so switching it rewrites ConversionMode;
    // ImeOwnOpenState keeps what the other layouts last had.
    if (KeyboardCodePage == ImeKoreanTable) {
        ConversionMode = wanted ? (ConversionMode | ConversionNative) : (ConversionMode & ~ConversionNative);
    } else {
        ImeOwnOpenState = wanted;
    }
    ImeOpen = wanted;
}

void ImeBeginEntry()
{
    if (EntryRoom == 0) {
        EntryRoom = EntryMaxLength - 1;
    }
    // The saved value is the table number plus one, so that 0 can mean closed. A method closed
    // under table 3 is saved as 4 and reopens only while the keyboard is on table 3.
    if (ImeSavedState != 0 && ImeSavedState == KeyboardCodePage + 1) {
        SetIMMStatus(1);
    }
}

void ImeHoldClosed()
{
    ImeHeldForEntry = true;
    // Read before SetIMMStatus clears ImeOpen. If the method is already closed, a state still
    // saved from an earlier entry is kept instead.
    ImeHeldState = ImeOpen != 0 ? static_cast<uint8_t>(KeyboardCodePage + 1) : ImeSavedState;
    SetIMMStatus(0);
}

void ImeEndEntry()
{
    EntryRoom = 0;
    if (ImeOpen != 0) {
        ImeSavedState = static_cast<uint8_t>(KeyboardCodePage + 1);
        SetIMMStatus(0);
    } else {
        ImeSavedState = 0;
    }
    // Once a hold has closed the method, the branch above saves 0; the held state replaces it so
    // that a later entry can reopen the method.
    if (ImeHeldForEntry) {
        ImeSavedState = ImeHeldState;
        ImeHeldForEntry = false;
        ImeHeldState = 0;
    }
    ImeClearComposition();
}

int ImeIsOpen()
{
    switch (KeyboardCodePage) {
    case ImeJapaneseTable:
    case ImeKoreanTable:
        return ImeOpen;
    case ImeTraditionalChineseTable:
    case ImeSimplifiedChineseTable:
        // Whatever the desktop composes with is an input-method layout here.
        return ImeOpen;
    default:
        // Under the other tables the answer is closed, whatever ImeOpen holds.
        return 0;
    }
}

int GetTextEntryStyle(const Colour **colour, const char **prompt)
{
    *colour = &InterfaceColours.textUnselected;
    *prompt = "E";
    if (ImeIsOpen()) {
        *colour = &InterfaceColours.textSelected;
        // An open method changes the colour; the prompt changes only when the native bit is set
        // too.
        if ((ConversionMode & ConversionNative) != 0) {
            *prompt = "\x95";
        }
    }
    // The desktop names no input method of a Chinese layout, so there is no
    // name to show.
    return 0;
}

const ImeCandidates *CurrentCandidates()
{
    // This points to the one shared list, which the next UpdateCandidates or ImeClearComposition
    // empties, so callers should not keep it.
    return ImeHaveCandidates ? &ImeCandidateList : nullptr;
}

const char *OpenComposition()
{
    return CompositionActive != 0 && DrawingComposition == 0 ? CompositionText : nullptr;
}

void PlaceImeWindow(float x0, float y0, float x1, float y1)
{
    if (ImeSystemSide.placeCandidateWindow != nullptr) {
        ImeSystemSide.placeCandidateWindow(x0, y0, x1, y1);
    }
}
