/*
 * Keeps the buttons of InSim guests in one table, turns them into menu items and answers clicks
 * and typed text with packets. A local guest's button is stored at once, while any other guest's
 * is relayed to connections; InSimCreateButton stores both kinds, in separate index ranges. The
 * table index travels with each menu item and comes back to InSimButtonClick and InSimButtonText,
 * which look the button up again. ButtonSummary caches what the table holds, so code that frees a
 * button has to bring it up to date afterwards.
 */
#include "insim/insim_buttons.h"

#include <cstring>

#include "core/colour.h"
#include "insim/insim_packets.h"
#include "insim/insim_transport.h"
#include "net/conn_frames.h"
#include "net/game_batch.h"
#include "net/insim_button_relays.h"
#include "net/net_session.h"
#include "ui/dialogs.h"
#include "ui/interface_colours.h"
#include "ui/interface_items.h"
#include "ui/menu_page.h"

// A place belongs to a click id within its range, not to a guest: a second guest that uses the
// same id in the same range replaces the first one's button.
InSimButton InSimButtons[InSimButtonCount];

namespace {

// OR-ed when a button is made, recomputed when one goes.
uint32_t ButtonSummary = 0;

// The top-left area, in the buttons' 0..200 units.
constexpr int TopLeftRightEdge = 111;
constexpr int TopLeftBottomEdge = 171;
constexpr int TopLeftTopEdge = 30;

uint32_t SummaryBitsOf(const uint8_t *header)
{
    // Each button in use gives this bit, so a summary of 0 means that the table is empty.
    uint32_t bits = InSimButtonsAny;
    if (header[InSimButtonStyleAt] & InSimStyleClickable) {
        bits |= InSimButtonsClickable;
    }
    const int top = header[InSimButtonTopAt];
    // The button has to reach into the area, not just touch it: with top 20, a height of 10 ends
    // at 30 and does not count, a height of 11 ends at 31 and does.
    if (header[InSimButtonLeftAt] < TopLeftRightEdge && top < TopLeftBottomEdge &&
        top + header[InSimButtonHeightAt] > TopLeftTopEdge) {
        bits |= InSimButtonsTopLeft;
    }
    if (header[InSimButtonInstanceAt] & InSimInstanceAlwaysOn) {
        bits |= InSimButtonsAlwaysOn;
    }
    return bits;
}

// A bit can come from several buttons, so it can't simply be cleared when one of them goes; the
// remaining buttons are scanned instead. Call it after the button is freed, or its bits stay.
void RecomputeSummary()
{
    uint32_t summary = 0;
    for (const InSimButton &button : InSimButtons) {
        if (button.inUse) {
            summary |= SummaryBitsOf(button.header);
        }
    }
    ButtonSummary = summary;
}

// Leaves the button with a null text of length 0, so that freeing it again does nothing and
// TextsOf finds no text.
void FreeText(InSimButton &button)
{
    delete[] button.text;
    button.text = nullptr;
    button.textLength = 0;
}

// Frees the record; the summary is left for the caller to recompute.
void FreeButton(InSimButton &button)
{
    // This has to come first: the assignment below overwrites the only pointer to the text.
    FreeText(button);
    button = InSimButton{};
}

// Stores the packet's text: n = size - 12 bytes, with one terminator added
// when the last byte is not zero, so that every stored text ends with a zero
// within its own length.
void StoreText(InSimButton &button, const uint8_t *bytes, int size)
{
    // The old text must already be freed, because the pointer is overwritten. A 16-byte packet
    // ending in "abcd" has n = 4 and is stored as 5 bytes; one ending in "abc" and a zero is
    // stored as 4. A packet that is only a header leaves the text null.
    const int n = size - InSimButtonHeaderSize;
    if (n <= 0) {
        return;
    }
    const bool ended = bytes[size - 1] == 0;
    const int stored = ended ? n : n + 1;
    button.text = new char[stored];
    std::memcpy(button.text, bytes + InSimButtonHeaderSize, n);
    if (!ended) {
        button.text[n] = 0;
    }
    button.textLength = static_cast<uint16_t>(stored);
}

// The caption and the text to show. A stored text that begins with a zero
// carries a caption up to the next zero; the button's text follows it. Both
// are found within the stored bytes (whose last byte is always a zero), and
// either is null when it is empty or missing.
struct ButtonTexts {
    const char *caption;
    const char *text;
};

// The results point into the button's own text and are valid only until it is freed or replaced.
// Example: the 9 bytes 0, "Name", 0, "OK", 0 give end = 5, the caption "Name", and the text "OK"
// from byte 6.
ButtonTexts TextsOf(const InSimButton &button)
{
    ButtonTexts texts = {nullptr, nullptr};
    const char *stored = button.text;
    const int length = button.textLength;
    if (stored == nullptr || length == 0) {
        return texts;
    }
    int at = 0;
    if (stored[0] == 0) {
        int end = 1;
        while (end < length && stored[end] != 0) {
            ++end;
        }
        // With two leading zeros end stays 1 and there is no caption, but the text after them is
        // still found. A lone zero gives end = 1 = length, and both results stay null.
        if (end > 1 && end < length) {
            texts.caption = stored + 1;
        }
        at = end + 1;
    }
    if (at < length && stored[at] != 0) {
        texts.text = stored + at;
    }
    return texts;
}

// The same click id can be in use in both ranges without a clash. The id is not checked here;
// callers compare it with InSimClickIdLimit first.
int ButtonIndex(int clickId, int local)
{
    return clickId + (local ? InSimLocalButtonBase : 0);
}

// The interface colour of style bits 0..2; 0 is the normal message colour.
const Colour *StyleColour(int style)
{
    switch (style & InSimStyleColourMask) {
    case 1: return &InterfaceColours.titleGrey;
    case 2: return &InterfaceColours.textUnselected;
    case 3: return &InterfaceColours.textSelected;
    case 4: return &InterfaceColours.buttonGreen;
    case 5: return &InterfaceColours.buttonRed;
    case 6: return &InterfaceColours.textString;
    case 7: return &InterfaceColours.textUnavailable;
    default: return &MessageColours[ColourLightGrey];
    }
}

// A button packet of the host's guest goes to every program of the session
// (ucid 255) or to one connection; a click, a typed text or a user clear of
// buttons that came through the host goes back to the host. The relay sends
// them with bytes 0 and 1 exchanged; only the host relays buttons, and
// offline the program is its own host and handles the packet at once.
void SendToConnections(const uint8_t *packet, int ucid)
{
    SendInSimButtonToConnections(packet, ucid);
}

void SendToHost(const uint8_t *packet)
{
    SendInSimButtonToHost(packet);
}

void ButtonFunctionPacket(uint8_t packet[InSimBfnSize], int subtype, int ucid, int clickId, int instance)
{
    InSimPacketHeader(packet, InSimBfnSize, ISP_BFN, 0);
    packet[InSimBfnSubtypeAt] = static_cast<uint8_t>(subtype);
    packet[InSimBfnUcidAt] = static_cast<uint8_t>(ucid);
    packet[InSimBfnClickIdAt] = static_cast<uint8_t>(clickId);
    packet[InSimBfnInstanceAt] = static_cast<uint8_t>(instance);
}

// Deletes every button of first..first+255; true when there was one.
bool DeleteRange(int first)
{
    bool any = false;
    for (int i = first; i < first + InSimHostButtonCount; ++i) {
        if (InSimButtons[i].inUse) {
            any = true;
        }
        // Unused places are freed too, which is harmless as their text is null.
        FreeButton(InSimButtons[i]);
    }
    // One scan after the loop is enough; it keeps the bits of buttons in the other range.
    RecomputeSummary();
    return any;
}

// A reply to the button's own guest (local), or to the host (through it).
void SendToButtonGuest(const InSimButton &button, const uint8_t *packet)
{
    const int instance = button.header[InSimButtonInstanceAt];
    if (instance & InSimInstanceLocal) {
        // The slot is the one InSimHandleButton wrote into the instance byte, so the reply reaches
        // the guest that made the button.
        InSimSendToGuest(packet, instance & InSimInstanceSlotMask);
    } else {
        SendToHost(packet);
    }
}

// A button can be deleted between the building of its menu item and the click, or while its text
// input is open, so the index is checked again at each use. A button replaced in the meantime
// passes, and is answered with its new header.
const InSimButton *ButtonAt(intptr_t index)
{
    if (index < 0 || index >= InSimButtonCount || !InSimButtons[index].inUse) {
        InSimReportError("InSim :", "button click on invalid button");
        return nullptr;
    }
    return &InSimButtons[index];
}

}  // namespace

uint32_t InSimButtonSummary()
{
    return ButtonSummary;
}

// Takes a whole button packet and returns the table index, or -1 when it is refused. A zero width
// or height changes only the text of an existing button; other sizes make or replace the button.
int InSimCreateButton(const uint8_t *bytes, int size, int local)
{
    if (bytes == nullptr || size < InSimButtonHeaderSize || size > InSimMaxPacketSize) {
        return -1;
    }
    const int clickId = bytes[InSimButtonClickIdAt];
    if (clickId >= InSimClickIdLimit) {
        return -1;
    }
    const int index = ButtonIndex(clickId, local);
    InSimButton &button = InSimButtons[index];
    if (bytes[InSimButtonWidthAt] == 0 || bytes[InSimButtonHeightAt] == 0) {
        // Only the text changes; the place, style and owner stay.
        if (!button.inUse) {
            InSimReportError("IS_BTN", "- invalid dimensions");
            return -1;
        }
        // StoreText overwrites the pointer, so the old text goes first; a packet without text
        // therefore leaves the button blank. The summary needs no update, since it depends on
        // header fields that stay.
        FreeText(button);
        StoreText(button, bytes, size);
    } else {
        // A replaced button goes first, its summary bits with it.
        const bool replaced = button.inUse != 0;
        FreeButton(button);
        if (replaced) {
            RecomputeSummary();
        }
        std::memcpy(button.header, bytes, InSimButtonHeaderSize);
        // The bit is forced to agree with the range, whatever the packet held, because
        // SendToButtonGuest chooses the way back by it.
        if (local) {
            button.header[InSimButtonInstanceAt] |= InSimInstanceLocal;
        } else {
            button.header[InSimButtonInstanceAt] &= static_cast<uint8_t>(~InSimInstanceLocal);
        }
        StoreText(button, bytes, size);
        button.inUse = 1;
        // Adding bits is enough here: those of a replaced button were already removed above.
        ButtonSummary |= SummaryBitsOf(button.header);
    }
    // The size is counted again because the stored text can be longer than the one received: 16
    // bytes with an unended text of 4 become 12 + 5 = 17.
    button.header[0] = static_cast<uint8_t>(InSimButtonHeaderSize + button.textLength);
    return index;
}

void InSimDeleteButton(int clickId, int local)
{
    if (clickId < 0 || clickId >= InSimClickIdLimit) {
        return;
    }
    InSimButton &button = InSimButtons[ButtonIndex(clickId, local)];
    if (button.inUse) {
        FreeButton(button);
        RecomputeSummary();
    }
}

void InSimDeleteInstanceButtons(int instance, int local)
{
    const int first = local ? InSimLocalButtonBase : 0;
    bool any = false;
    for (int i = first; i < first + InSimHostButtonCount; ++i) {
        InSimButton &button = InSimButtons[i];
        // Only the low four bits, the guest's slot, are compared: 0x43 and 0x03 match, 0x43 and
        // 0x04 do not. Callers may therefore pass the slot with or without flags in the upper
        // bits.
        if (button.inUse && ((button.header[InSimButtonInstanceAt] ^ instance) & 15) == 0) {
            FreeButton(button);
            any = true;
        }
    }
    if (any) {
        RecomputeSummary();
    }
}

void InSimDeleteHostButtons()
{
    DeleteRange(0);
}

void InSimDeleteAllButtons()
{
    for (InSimButton &button : InSimButtons) {
        FreeButton(button);
    }
    // No scan is needed, as no button is left.
    ButtonSummary = 0;
}

void ClearHostButtons()
{
    uint8_t packet[InSimBfnSize];
    // The deletion runs while the packet is being filled, and its result picks the subtype: a user
    // clear if there was a button, otherwise a request. Calling this twice with no new button in
    // between thus clears first and requests second.
    ButtonFunctionPacket(packet, DeleteRange(0) ? BFN_USER_CLEAR : BFN_REQUEST, 0, 0, 0);
    SendToHost(packet);
}

void ClearLocalButtons()
{
    uint8_t packet[InSimBfnSize];
    ButtonFunctionPacket(packet, DeleteRange(InSimLocalButtonBase) ? BFN_USER_CLEAR : BFN_REQUEST, 0, 0, 0);
    // Local guests are connected to this program, so the packet goes to them directly and not
    // through the host.
    InSimSendToLocalGuests(packet);
}

void BuildInSimButtonItems(MenuPage *page, int all)
{
    if (ButtonSummary == 0) {
        return;
    }
    for (int i = 0; i < InSimButtonCount; ++i) {
        const InSimButton &button = InSimButtons[i];
        if (!button.inUse) {
            continue;
        }
        const uint8_t *header = button.header;
        if (!all && !(header[InSimButtonInstanceAt] & InSimInstanceAlwaysOn)) {
            continue;
        }
        // Units 0..200 become screen positions -1..1: left 50 with width 100 gives x0 = -0.5 and
        // x1 = 0.5.
        const float x0 = header[InSimButtonLeftAt] * 0.01f - 1.0f;
        const float y0 = header[InSimButtonTopAt] * 0.01f - 1.0f;
        const float x1 = x0 + header[InSimButtonWidthAt] * 0.01f;
        const float y1 = y0 + header[InSimButtonHeightAt] * 0.01f;
        const int style = header[InSimButtonStyleAt];
        // The alignment picks the kind; the face is Arg2: 2 the dark panel
        // face, 1 the light button face, 0 none.
        const int kind = (style & InSimStyleLeft) ? ItemTextLeft : (style & InSimStyleRight) ? ItemTextRight
                                                                                              : ItemTextCentre;
        // Dark wins when both face bits are set, as left wins over right in the alignment.
        const int face = (style & InSimStyleDark) ? 2 : (style & InSimStyleLight) ? 1 : 0;
        const bool clickable = (style & InSimStyleClickable) != 0;
        // The table index is the item's first value, by which the click handler finds the button.
        // A button that is not clickable gets neither a page nor a handler.
        const InterfaceItem *item =
            AddItemLatin(clickable ? page : nullptr, x0, y0, x1, y1, ItemValue(i), ItemValue(TextsOf(button).text),
                         ItemValue(0), ItemValue(face), kind, StyleColour(style),
                         clickable ? InSimButtonClick : nullptr);
        // The first item that can't be added ends the build, so buttons with higher indices are
        // left out too.
        if (item == nullptr) {
            return;
        }
    }
}

// A plain button is answered at once with the click flags. A type-in button only opens a text
// input here, and its reply is sent later by InSimButtonText.
void InSimButtonClick(MenuPage *page, intptr_t click, intptr_t index)
{
    const InSimButton *button = ButtonAt(index);
    if (button == nullptr) {
        return;
    }
    const uint8_t *header = button->header;
    const int typeIn = header[InSimButtonTypeInAt];
    if (typeIn == 0) {
        uint8_t packet[InSimBtcSize];
        InSimPacketHeader(packet, InSimBtcSize, IS_BTC, header[InSimButtonReqIAt]);
        packet[InSimButtonClickIdAt] = header[InSimButtonClickIdAt];
        packet[InSimButtonInstanceAt] = header[InSimButtonInstanceAt];
        packet[InSimBtcFlagsAt] = static_cast<uint8_t>(click);
        SendToButtonGuest(*button, packet);
        return;
    }
    // A page that already has a child does not get a second text input. Plain clicks have returned
    // above and don't need a page.
    if (page == nullptr || page->Child != nullptr) {
        return;
    }
    const ButtonTexts texts = TextsOf(*button);
    int limit = typeIn & InSimTypeInLimitMask;
    limit = limit < InSimTypeInMaxChars ? limit : InSimTypeInMaxChars;
    const char *initial = nullptr;
    // A text over the limit is not cut but left out: with a limit of 5, "Paris" is offered for
    // editing, while for "London" the input gets no initial text.
    if ((typeIn & InSimTypeInStartsWithText) && texts.text != nullptr &&
        std::strlen(texts.text) <= static_cast<size_t>(limit)) {
        initial = texts.text;
    }
    // The index, not the button's address, is handed on, so that InSimButtonText can check that
    // the button is still there.
    OpenTextInput(page, InSimButtonText, texts.caption != nullptr ? texts.caption : "?", limit, index, initial, 0,
                  TextInputPlain, nullptr);
}

void InSimButtonText(MenuPage *, const char *text, intptr_t index)
{
    const InSimButton *button = ButtonAt(index);
    if (button == nullptr) {
        return;
    }
    const uint8_t *header = button->header;
    const int typeIn = header[InSimButtonTypeInAt];
    // A null text counts as empty, and an empty text is still sent as a reply.
    const size_t length = text != nullptr ? std::strlen(text) : 0;
    const size_t limit = static_cast<size_t>(typeIn & InSimTypeInLimitMask);
    // The limit is read from the button as it is now, which may have been replaced while the input
    // was open. If the limit fell from 10 to 5, a text of 8 is refused; if the new button takes no
    // text, the limit is 0 and the entry is refused as well.
    if (limit == 0 || length > limit || length > static_cast<size_t>(InSimTypeInMaxChars)) {
        InSimReportError("InSim :", "invalid text entry");
        return;
    }
    uint8_t packet[InSimBttSize];
    InSimPacketHeader(packet, InSimBttSize, IS_BTT, header[InSimButtonReqIAt]);
    packet[InSimButtonClickIdAt] = header[InSimButtonClickIdAt];
    packet[InSimButtonInstanceAt] = header[InSimButtonInstanceAt];
    packet[InSimBttTypeInAt] = static_cast<uint8_t>(typeIn);
    if (length > 0) {
        std::memcpy(packet + InSimBttTextAt, text, length);
    }
    SendToButtonGuest(*button, packet);
}

int InSimButtonsOnScreen()
{
    // A screen that does not show all buttons has only the always-on ones, so just their bit
    // counts there.
    const uint32_t shown = InSimShowsAllButtons ? InSimButtonsAny : InSimButtonsAlwaysOn;
    return (ButtonSummary & shown) != 0 ? 1 : 0;
}

// --- From the guests ---

void InSimHandleButton(InSimGuest *guest, const uint8_t *packet, int length)
{
    // The upper bound also keeps the copy below within its array.
    if (length < InSimButtonHeaderSize || length > InSimMaxPacketSize) {
        InSimReportError("IS_BTN", "- invalid size");
        return;
    }
    if (packet[InSimButtonClickIdAt] >= InSimClickIdLimit) {
        InSimReportError("IS_BTN", "- invalid ClickID");
        return;
    }
    if (packet[InSimButtonTypeInAt] != 0 && (packet[InSimButtonInstanceAt] & InSimInstanceAlwaysOn)) {
        InSimReportError("IS_BTN", "- TypeIn buttons can't be always on");
        return;
    }
    uint8_t button[InSimMaxPacketSize];
    std::memcpy(button, packet, length);
    const int slot = InSimSlotOf(guest);
    // The upper four bits are kept and the slot is filled in here, whatever the guest sent: 0x45
    // from the guest in slot 2 becomes 0x42. Replies and clearing by guest both depend on it.
    button[InSimButtonInstanceAt] = static_cast<uint8_t>((button[InSimButtonInstanceAt] & 0xF0) | slot);
    if (guest->flags & InSimFlagLocal) {
        button[InSimButtonInstanceAt] |= InSimInstanceLocal;
        InSimCreateButton(button, length, 1);
    } else {
        SendToConnections(button, button[InSimButtonUcidAt]);
    }
}

void InSimHandleButtonFunction(InSimGuest *guest, const uint8_t *packet, int length)
{
    if (length != InSimBfnSize) {
        return;
    }
    if (packet[InSimBfnClickIdAt] >= InSimClickIdLimit) {
        InSimReportError("ISP_BFN", "- invalid ClickID");
        return;
    }
    uint8_t function[InSimBfnSize];
    std::memcpy(function, packet, InSimBfnSize);
    const int slot = InSimSlotOf(guest);
    const int subtype = function[InSimBfnSubtypeAt];
    function[InSimBfnInstanceAt] = static_cast<uint8_t>(slot);
    if (guest->flags & InSimFlagLocal) {
        // Deleting goes by click id alone, so it also removes another local guest's button with
        // that id; clearing takes only the buttons of this guest's slot. The connection named in
        // the packet plays no part for a local guest.
        if (subtype == BFN_DEL) {
            InSimDeleteButton(function[InSimBfnClickIdAt], 1);
        } else if (subtype == BFN_CLEAR) {
            InSimDeleteInstanceButtons(slot | InSimInstanceLocal, 1);
        }
        return;
    }
    // Other subtypes from a guest are dropped without a message.
    if (subtype == BFN_DEL || subtype == BFN_CLEAR) {
        SendToConnections(function, function[InSimBfnUcidAt]);
    }
}

// Reads the guest's slot and flags, so it has to run before the guest's record is cleared.
void InSimDeleteGuestButtons(InSimGuest *guest)
{
    const int slot = InSimSlotOf(guest);
    if (guest->flags & InSimFlagLocal) {
        InSimDeleteInstanceButtons(slot | InSimInstanceLocal, 1);
        return;
    }
    uint8_t packet[InSimBfnSize];
    // The buttons of a guest that is not local may be on several connections, so the clear is
    // addressed to all of them and carries the slot to match.
    ButtonFunctionPacket(packet, BFN_CLEAR, 255, 0, slot);
    SendToConnections(packet, InSimButtonRelayToAll);
}
