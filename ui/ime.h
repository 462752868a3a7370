#pragma once

#include <cstdint>

// The input method of the text entry: the composition the program draws at
// the entry's cursor, the open state, the conversion mode and the candidate
// list. The system side (the desktop's input method) is reached through
// ImeSystem, so that tests drive it with a fake; the composition itself comes
// in through the window procedure (UpdateComposition). The keyboard's code
// page is kept by the font module (UpdateKeyboardCodePage, ui/font.h).

constexpr int CompositionSize = 96;
constexpr int CandidateLimit = 32;
constexpr int CandidateTextSize = 32;

// Attributes of the composition's bytes.
enum CompositionAttribute {
    CompositionInput = 0,
    CompositionTargetConverted = 1,
    CompositionConverted = 2,
    CompositionTargetNotConverted = 3,
    CompositionInputError = 4,
    CompositionFixedConverted = 5,
};

// What UpdateComposition is told: the parts the message brings.
enum CompositionParts {
    CompositionResult = 0x800,     // a result string to type
    CompositionString = 0x8,       // the composition string
    CompositionAttributesPart = 0x10,
    CompositionCursorPart = 0x80,
};

// Keyboard tables of the double-byte layouts.
constexpr int ImeJapaneseTable = 4;
constexpr int ImeTraditionalChineseTable = 7;
constexpr int ImeSimplifiedChineseTable = 8;
constexpr int ImeKoreanTable = 9;

constexpr uint32_t ConversionNative = 1;

struct ImeCandidates {
    int count;
    int selection;
    int pageStart;
    int pageSize;
    char texts[CandidateLimit][CandidateTextSize];  // in the keyboard's code page
};

extern char CompositionText[CompositionSize];
extern uint8_t CompositionAttributes[CompositionSize];
extern int CompositionCursor;
extern uint8_t CompositionActive;
extern uint8_t DrawingComposition;
extern uint8_t ImeOpen;
extern uint8_t ImeSavedState;
extern uint8_t StatusChanged;
extern uint8_t CandidatesChanged;
extern uint8_t ConversionChanged;
extern uint32_t ConversionMode;
extern uint32_t SentenceMode;

// The desktop's input method. Every member may be null: no input context, no
// candidates, guideline 0, no candidate window to place.
struct ImeSystem {
    int (*hasInputContext)();
    // Candidate list 0 into out; 0 when the system has none.
    int (*readCandidates)(ImeCandidates *out);
    int (*guideLine)();
    // Where the system's own windows go: the entry line, screen units.
    void (*placeCandidateWindow)(float x0, float y0, float x1, float y1);
};
// The program registers the desktop's; a null restores an empty one.
void SetImeSystem(const ImeSystem *system);

// A composition message: the parts it brings (CompositionParts), the result
// or composition string (keyboard page), the attributes of its bytes and the
// cursor byte.
void UpdateComposition(int parts, const char *text, const uint8_t *attributes, int cursor);
// A notification code; 1 when it was handled.
int ImeNotify(int code);
void ImeReset();
void ImeCheckOpen();
void ImeClearComposition();
// Once per frame from the text input dialog.
void UpdateIme();
void UpdateConversionStatus();
void UpdateCandidates();
void IMMGuideLine();
void SetIMMStatus(int open);
void ImeBeginEntry();
// Ends the entry; a state the dialog remembered for a password or command
// entry (ImeHeldState) is taken back.
void ImeEndEntry();
// For an entry that must not use the input method: closes it and remembers
// whether it was open, for ImeEndEntry.
void ImeHoldClosed();
int ImeIsOpen();
// The colour and prompt of the entry line's input state; 1 when a Chinese
// layout's input-method name is known (the dialog shows it).
struct Colour;
int GetTextEntryStyle(const Colour **colour, const char **prompt);
// The candidate list, or null.
const ImeCandidates *CurrentCandidates();
// The composition while one is open and not being drawn (DrawCursor's hook).
const char *OpenComposition();
// Places the system's candidate window at the entry line (screen units).
void PlaceImeWindow(float x0, float y0, float x1, float y1);
