/*
 * Edits the radio's channel and track tables in place through a page that is rebuilt each frame.
 * RunRadioEditor adds the items, each carrying an action, a channel or a track as its value, and
 * the callbacks at the end get that value back and change the tables. Whatever alters a table sets
 * the page's changed flag, which saving and undo clear and closing asks about. Channels and tracks
 * are plain array indices, and deleting one moves the last entry into the gap, so stored indices
 * have to be corrected along with the tables.
 */
#include "screens/radio_editor.h"

#include <cstdio>
#include <cstring>

#include "audio/music_player.h"
#include "core/config_file.h"
#include "core/main_window.h"
#include "core/text_utils.h"
#include "core/translation_table.h"
#include "screens/screen_pattern.h"
#include "ui/dialogs.h"
#include "ui/interface_colours.h"
#include "ui/interface_items.h"
#include "ui/row_builders.h"

namespace {

constexpr float RadioEditorRowHeight = 0.06f;
constexpr float RadioChannelX0 = -0.65f;
constexpr float RadioChannelX1 = -0.35f;
constexpr float RadioChannelTop = -0.69f;
// The track area is anchored at this right edge and grows to the left as channels are added.
constexpr float RadioTracksRight = 0.9f;
constexpr float RadioWeightWidth = 0.08f;
constexpr float RadioTrackNameWidth = 0.5f;
constexpr float RadioTracksTop = -0.89f;
constexpr int RadioWeightMax = 3;
constexpr int RadioKeyEnter = 13;
constexpr int RadioKeyEscape = 27;
constexpr int RadioKeyQ = 81;
constexpr int RadioKeyX = 88;

// Single-byte arrow texts. Every item that shows one is added with AddItemLatin, not AddItem.
const char *const RadioLeftArrow = "\x8b";
const char *const RadioRightArrow = "\x9b";
// Indexed by weight, so a weight has to be held to RadioWeightMax before the lookup.
const char *const RadioWeightTexts[RadioWeightMax + 1] = {"-", "1", "2", "3"};

// The cast is unchecked: the callbacks here may only be attached to items and dialogs of a radio
// editor page.
RadioEditorScreen *AsRadioEditor(MenuPage *page)
{
    return static_cast<RadioEditorScreen *>(page);
}

const Colour *RadioSelectionColour(bool selected)
{
    return selected ? &InterfaceColours.textSelected : &InterfaceColours.textUnselected;
}

// The radio's play state names tracks by index: after the tables changed
// under it, what names no track any more is dropped.
void DropRadioIndicesBeyondCount()
{
    if (RadioCurrentTrack >= RadioTrackCount) {
        RadioCurrentTrack = -1;
    }
    // Compacts the history in place and keeps its order; kept never passes i, so no unread entry
    // is overwritten. With 3 tracks, a history of 0, 5, 2 becomes 0, 2 and its count 2.
    int kept = 0;
    for (int i = 0; i < RadioHistoryCount && i < RadioTrackLimit; ++i) {
        if (RadioHistory[i] >= 0 && RadioHistory[i] < RadioTrackCount) {
            RadioHistory[kept++] = RadioHistory[i];
        }
    }
    RadioHistoryCount = kept;
}

// After the last track moved into the place of a deleted one: the radio's
// indices of the deleted track are dropped and those of the moved one follow
// it. `last` is the moved track's old index (the new track count).
void FollowRadioTrackMove(int deleted, int last)
{
    if (RadioCurrentTrack == deleted || RadioCurrentTrack == last) {
        RadioCurrentTrack = -1;
    }
    // Example with five tracks and track 1 deleted, so last is 4: a history of 4, 1, 2 becomes 1,
    // 2, as the 4 is renamed to 1, the old 1 is dropped and the 2 stays.
    int kept = 0;
    for (int i = 0; i < RadioHistoryCount && i < RadioTrackLimit; ++i) {
        int entry = RadioHistory[i];
        // This test comes before the renaming below. When the last track itself is deleted, both
        // indices are equal and the entry has to go, not be kept under the same number.
        if (entry == deleted) {
            continue;
        }
        if (entry == last) {
            entry = deleted;
        }
        RadioHistory[kept++] = entry;
    }
    RadioHistoryCount = kept;
    DropRadioIndicesBeyondCount();
}

void RadioEditorExitConfirmed(MenuPage *page, uint32_t, uint32_t)
{
    ClosePage(page);
}

// Closes at once when nothing changed; otherwise the page stays open and only the answer to the
// question closes it.
void RadioEditorClosePage(RadioEditorScreen *page)
{
    if (page->changed != 0) {
        OpenMessageBox(page, RadioEditorExitConfirmed, Tx(Text_3a_exitnosv), Tx(Text_3a_chmblost), 0, 0,
                       MessageBoxYesNo);
        return;
    }
    ClosePage(page);
}

void RadioChannelRenamed(MenuPage *base, const char *text, intptr_t)
{
    RadioEditorScreen *page = AsRadioEditor(base);
    // The selection is read when the answer arrives, so it is checked again here. Channel 0 keeps
    // its name, as in RadioEditorButton.
    const uint32_t channel = page->selectedChannel;
    if (text == nullptr || channel == 0 || channel >= static_cast<uint32_t>(RadioChannelCount)) {
        return;
    }
    CopyString(RadioChannels[channel].name, text, RadioChannelNameBytes);
    page->changed = 1;
}

void RadioTrackChosen(MenuPage *base, const char *text, intptr_t)
{
    RadioEditorScreen *page = AsRadioEditor(base);
    const uint32_t track = page->selectedTrack;
    // A missing or empty file name leaves the track as it was and does not mark the tables as
    // changed.
    if (text == nullptr || text[0] == 0 || track >= static_cast<uint32_t>(RadioTrackCount)) {
        return;
    }
    CopyString(RadioTracks[track].name, text, RadioTrackNameBytes);
    page->changed = 1;
}

// The channel is the index the message box was opened with, not the current selection. Channel 0
// cannot be deleted.
void RadioChannelDeleteConfirmed(MenuPage *base, uint32_t channel, uint32_t)
{
    RadioEditorScreen *page = AsRadioEditor(base);
    if (channel == 0 || channel >= static_cast<uint32_t>(RadioChannelCount)) {
        return;
    }
    --RadioChannelCount;
    const int last = RadioChannelCount;
    // The last channel fills the gap, and its weight column has to move with it. With five
    // channels and channel 1 deleted, channel 4 becomes channel 1 and each track's weight 4
    // becomes weight 1. Deleting the last channel copies it onto itself and then clears it.
    RadioChannels[channel] = RadioChannels[last];
    std::memset(&RadioChannels[last], 0, sizeof(RadioChannels[last]));
    // Runs over every track slot, not just those in use, so unused slots hold no leftover weights
    // either.
    for (int t = 0; t < RadioTrackLimit; ++t) {
        RadioTracks[t].weights[channel] = RadioTracks[t].weights[last];
        // The vacated column is cleared: a channel added later starts empty
        // and the file keeps no weights of a channel that is gone.
        RadioTracks[t].weights[last] = 0;
    }
    page->selectedChannel = 0;
    page->changed = 1;
}

void RadioNewChannel(RadioEditorScreen *page)
{
    if (RadioChannelCount >= RadioChannelLimit) {
        return;
    }
    const int channel = RadioChannelCount++;
    std::memset(&RadioChannels[channel], 0, sizeof(RadioChannels[channel]));
    // The count has already been raised, so the number in the name is one above the index: the
    // channel at index 1 is named with a 2.
    std::snprintf(RadioChannels[channel].name, RadioChannelNameBytes, Tx(Text_3a_chanlnum), RadioChannelCount);
    for (RadioTrack &track : RadioTracks) {
        track.weights[channel] = 0;
    }
    page->selectedChannel = static_cast<uint32_t>(channel);
    page->changed = 1;
}

void RadioNewTrack(RadioEditorScreen *page)
{
    if (RadioTrackCount >= RadioTrackLimit) {
        return;
    }
    const int track = RadioTrackCount++;
    std::memset(&RadioTracks[track], 0, sizeof(RadioTracks[track]));
    std::snprintf(RadioTracks[track].name, RadioTrackNameBytes, Tx(Text_3a_msctrnum), RadioTrackCount);
    page->selectedTrack = static_cast<uint32_t>(track);
    // Integer division turns to the page that holds the new track: with 24 rows, track 30 gives 30
    // / 24 * 24 = 24.
    page->firstShown = static_cast<uint32_t>(track / RadioEditorRows * RadioEditorRows);
    page->changed = 1;
}

void RadioDeleteTrack(RadioEditorScreen *page)
{
    const int selected = static_cast<int>(page->selectedTrack);
    if (RadioTrackCount <= 0 || selected >= RadioTrackCount) {
        return;
    }
    --RadioTrackCount;
    const int last = RadioTrackCount;
    // The last track takes the deleted one's place, so the order of the list changes but no other
    // track gets a new index.
    RadioTracks[selected] = RadioTracks[last];
    std::memset(&RadioTracks[last], 0, sizeof(RadioTracks[last]));
    // Has to follow the lowering of RadioTrackCount, because the sweep at the end of
    // FollowRadioTrackMove compares against the new count.
    FollowRadioTrackMove(selected, last);
    page->selectedTrack = 0;
    page->changed = 1;
}

// Moves the list by a whole page, back for a negative direction and forward otherwise, which keeps
// firstShown a multiple of RadioEditorRows.
void RadioEditorPageBy(RadioEditorScreen *page, int direction)
{
    if (direction < 0) {
        // firstShown is unsigned, so subtracting without this test would wrap round to a huge row
        // number on the first page.
        page->firstShown = page->firstShown >= static_cast<uint32_t>(RadioEditorRows)
                               ? page->firstShown - RadioEditorRows
                               : 0;
    } else if (page->firstShown + RadioEditorRows < static_cast<uint32_t>(RadioTrackCount)) {
        page->firstShown += RadioEditorRows;
    }
}

void RadioEditorKey(MenuPage *base, int code)
{
    RadioEditorScreen *page = AsRadioEditor(base);
    switch (code) {
    case RadioKeyEnter:
    case RadioKeyEscape:
    case RadioKeyQ:
    case RadioKeyX:
        // All four keys take the same way out as the back button, so unsaved changes are asked
        // about here too.
        RadioEditorClosePage(page);
        break;
    case KeyCodePageUp:
        RadioEditorPageBy(page, -1);
        break;
    case KeyCodePageDown:
        RadioEditorPageBy(page, 1);
        break;
    default:
        DefaultPageKey(page, code);
        break;
    }
}

// The action travels as the item's value and comes back as the last argument of RadioEditorButton.
void AddRadioButton(RadioEditorScreen *page, float x0, float y0, float x1, float y1, int action, const char *text)
{
    AddItem(page, x0, y0, x1, y1, action, text, 0, 0, ItemButton, &InterfaceColours.bigText, RadioEditorButton);
}

void AddRadioChannelColumn(RadioEditorScreen *page)
{
    AddItem(nullptr, RadioChannelX0, -0.75f, RadioChannelX1, RadioChannelTop, 0, Tx(Text_3a_channels), 0, 0,
            ItemTextCentre, &InterfaceColours.titleGrey, nullptr);
    for (int c = 0; c < RadioChannelCount && c < RadioChannelLimit; ++c) {
        const float y = RadioChannelTop + RadioEditorRowHeight * static_cast<float>(c);
        AddItemLatin(page, RadioChannelX0, y, RadioChannelX1, y + RadioEditorRowHeight, c, RadioChannels[c].name, 0,
                     0, ItemButton, RadioSelectionColour(static_cast<uint32_t>(c) == page->selectedChannel),
                     RadioEditorSelectChannel);
    }
    // The channel buttons stand at the ninth row whatever the count.
    const float y = RadioChannelTop + RadioEditorRowHeight * 8.0f;
    const float y1 = y + RadioEditorRowHeight;
    AddRadioButton(page, -0.65f, y, -0.55f, y1, RadioEditorNewChannel, Tx(Text_3a_sml_newt));
    AddRadioButton(page, -0.55f, y, -0.45f, y1, RadioEditorNameChannel, Tx(Text_3a_sml_name));
    AddRadioButton(page, -0.45f, y, -0.35f, y1, RadioEditorDeleteChannel, Tx(Text_3a_delshort));
}

// Adds the track's name and one weight cell for each channel. A click on a cell selects its
// channel; the weight itself changes only through the arrows.
void AddRadioTrackRow(RadioEditorScreen *page, int track, float y, float left, float nameRight)
{
    const float y1 = y + RadioEditorRowHeight;
    AddItemLatin(page, left, y, nameRight, y1, track, RadioTracks[track].name, 0, 1, ItemButton,
                 RadioSelectionColour(static_cast<uint32_t>(track) == page->selectedTrack),
                 RadioEditorSelectTrack);
    for (int c = 0; c < RadioChannelCount && c < RadioChannelLimit; ++c) {
        // One column's gap after the names; the cells end at the right edge.
        const float x0 = nameRight + RadioWeightWidth * static_cast<float>(c + 1);
        const float x1 = x0 + RadioWeightWidth;
        // A table entry above 3 is shown as 3, since RadioWeightTexts has no text beyond that. The
        // table keeps its own value.
        const int weight = RadioTracks[track].weights[c] > RadioWeightMax ? RadioWeightMax
                                                                           : RadioTracks[track].weights[c];
        const bool selected = static_cast<uint32_t>(c) == page->selectedChannel;
        AddItem(page, x0, y, x1, y1, c, RadioWeightTexts[weight], 0, 0, ItemButton, RadioSelectionColour(selected),
                RadioEditorSelectChannel);
        // The selected channel's cell is covered by two half-width arrows. Their value is the
        // track, unlike the cell's, because the weight callbacks take the channel from the page's
        // selection.
        if (selected) {
            const float middle = 0.5f * (x0 + x1);
            AddItemLatin(page, x0, y, middle, y1, track, RadioLeftArrow, 0, 1, ItemButton,
                         &InterfaceColours.bigText, RadioEditorWeightDown);
            AddItemLatin(page, middle, y, x1, y1, track, RadioRightArrow, 0, 2, ItemButton,
                         &InterfaceColours.bigText, RadioEditorWeightUp);
        }
    }
}

void AddRadioTrackArea(RadioEditorScreen *page)
{
    // One column more than there are channels, the extra one being the gap after the names. Four
    // channels take 5 * 0.08 = 0.4, so the names end at 0.5 and start at 0.0, and the last cell
    // runs from 0.82 to 0.9.
    const float columns = RadioWeightWidth * static_cast<float>(RadioChannelCount + 1);
    const float nameRight = RadioTracksRight - columns;
    const float left = nameRight - RadioTrackNameWidth;
    AddItem(nullptr, left, -0.95f, RadioTracksRight, RadioTracksTop, 0, Tx(Text_3a_msctrcks), 0, 0, ItemTextCentre,
            &InterfaceColours.titleGrey, nullptr);
    for (int r = 0; r < RadioEditorRows; ++r) {
        const int track = static_cast<int>(page->firstShown) + r;
        if (track >= RadioTrackCount || track >= RadioTrackLimit) {
            break;
        }
        AddRadioTrackRow(page, track, RadioTracksTop + RadioEditorRowHeight * static_cast<float>(r), left, nameRight);
    }
    // The buttons stand below the full 24 rows, at -0.89 + 24 * 0.06 = 0.55, however few tracks
    // are listed.
    const float y = RadioTracksTop + RadioEditorRowHeight * static_cast<float>(RadioEditorRows);
    const float y1 = y + RadioEditorRowHeight;
    const float third = (RadioTracksRight - left) / 3.0f;
    AddRadioButton(page, left, y, left + third, y1, RadioEditorNewTrack, Tx(Text_3a_sml_newt));
    AddRadioButton(page, left + third, y, left + 2.0f * third, y1, RadioEditorNameTrack, Tx(Text_3a_sml_name));
    AddRadioButton(page, left + 2.0f * third, y, RadioTracksRight, y1, RadioEditorDeleteTrack, Tx(Text_3a_delshort));

    const float centre = 0.5f * (left + RadioTracksRight);
    AddItemLatin(page, centre - 0.15f, 0.85f, centre, 0.95f, RadioEditorPageBack, RadioLeftArrow, 0, 0,
                 ItemPlainButton, &InterfaceColours.textUnselected, RadioEditorButton);
    AddItemLatin(page, centre, 0.85f, centre + 0.15f, 0.95f, RadioEditorPageForward, RadioRightArrow, 0, 0,
                 ItemPlainButton, &InterfaceColours.textUnselected, RadioEditorButton);
}

// Runs once per frame. A page that is no longer active is deleted here and null returned, so the
// caller must go on with the returned pointer and not the one it passed in.
MenuPage *RunRadioEditor(MenuPage *base)
{
    RadioEditorScreen *page = AsRadioEditor(base);
    if (!page->Active) {
        delete page;
        return nullptr;
    }
    RunChildPage(page);
    // While a dialog is open over the editor none of its own items are added, so the tables cannot
    // be edited from behind it.
    if (PageHasChild(page)) {
        return page;
    }
    AddRadioChannelColumn(page);
    AddRadioTrackArea(page);
    AddItem(page, -0.7f, 0.85f, -0.45f, 0.95f, RadioEditorUndo, Tx(Text_3a_sml_undo), 0, 0, ItemPlainButton,
            &InterfaceColours.bigText, RadioEditorButton);
    AddItem(page, -0.4f, 0.85f, -0.15f, 0.95f, RadioEditorSave, Tx(Text_3a_sml_save), 0, 0, ItemPlainButton,
            &InterfaceColours.bigText, RadioEditorButton);
    AddBackButton(page, RadioEditorClose, RadioEditorButton);
    return page;
}

}  // namespace

void MusicFileChoicePattern(char *out, int size)
{
    if (size <= 0) {
        return;
    }
    const char *name = std::strstr(MusicFilePattern, "%s");
    if (name == nullptr) {
        CopyString(out, MusicFilePattern, size);
        return;
    }
    std::snprintf(out, static_cast<size_t>(size), "%.*s*%s", static_cast<int>(name - MusicFilePattern),
                  MusicFilePattern, name + 2);
}

MenuPage *RadioEditorPage(MenuPage *parent)
{
    return CreateScreen<RadioEditorScreen>(parent, RunRadioEditor, RadioEditorKey, DefaultPageInput, nullptr);
}

// Carries out the action of a pressed button; a value outside the enum does nothing.
void RadioEditorButton(MenuPage *base, intptr_t, intptr_t action)
{
    RadioEditorScreen *page = AsRadioEditor(base);
    switch (action) {
    case RadioEditorNewChannel:
        RadioNewChannel(page);
        break;
    case RadioEditorNameChannel:
        if (page->selectedChannel == 0) {
            ShowTextBoxF(page, "%s", Tx(Text_3a_norenstp));
        } else if (page->selectedChannel < static_cast<uint32_t>(RadioChannelCount)) {
            OpenTextInput(page, RadioChannelRenamed, Tx(Text_3a_newnmchn), RadioChannelNameBytes, 0,
                          RadioChannels[page->selectedChannel].name, 0, TextInputPlain, nullptr);
        }
        break;
    case RadioEditorDeleteChannel:
        if (page->selectedChannel == 0) {
            ShowTextBoxF(page, "%s", Tx(Text_3a_nodelstp));
        } else if (page->selectedChannel < static_cast<uint32_t>(RadioChannelCount)) {
            // The index goes along with the question, so the answer deletes the channel that was
            // asked about.
            OpenMessageBox(page, RadioChannelDeleteConfirmed, Tx(Text_3a_delchnlq), nullptr, page->selectedChannel, 0,
                           MessageBoxYesNo);
        }
        break;
    case RadioEditorNewTrack:
        RadioNewTrack(page);
        break;
    case RadioEditorNameTrack:
        // Nothing to name while there is no track.
        if (page->selectedTrack < static_cast<uint32_t>(RadioTrackCount)) {
            char pattern[MusicFilePatternSize + 2];
            MusicFileChoicePattern(pattern, sizeof(pattern));
            OpenTextInput(page, RadioTrackChosen, Tx(Text_3a_msc_sele), RadioTrackNameBytes, 0,
                          RadioTracks[page->selectedTrack].name, 0, TextInputLoad, pattern);
        }
        break;
    case RadioEditorDeleteTrack:
        RadioDeleteTrack(page);
        break;
    case RadioEditorPageBack:
        RadioEditorPageBy(page, -1);
        break;
    case RadioEditorPageForward:
        RadioEditorPageBy(page, 1);
        break;
    case RadioEditorUndo:
        // The file may hold fewer tracks than the edited tables did, so the play state is trimmed
        // after the read, when the new count is known. The selections go back to the first entries
        // for the same reason.
        ReadRadioFile();
        DropRadioIndicesBeyondCount();
        page->changed = 0;
        page->selectedChannel = 0;
        page->selectedTrack = 0;
        break;
    case RadioEditorSave:
        // The changed flag is cleared only after a successful write; after a failed one, closing
        // still asks.
        if (WriteRadioFile(page)) {
            ShowTextBoxF(page, "%s", Tx(Text_3a_savedrad));
            page->changed = 0;
        }
        break;
    case RadioEditorClose:
        RadioEditorClosePage(page);
        break;
    default:
        break;
    }
}

void RadioEditorSelectChannel(MenuPage *page, intptr_t, intptr_t channel)
{
    if (channel >= 0 && channel < RadioChannelCount) {
        AsRadioEditor(page)->selectedChannel = static_cast<uint32_t>(channel);
    }
}

void RadioEditorSelectTrack(MenuPage *page, intptr_t, intptr_t track)
{
    if (track >= 0 && track < RadioTrackCount) {
        AsRadioEditor(page)->selectedTrack = static_cast<uint32_t>(track);
    }
}

void RadioEditorWeightDown(MenuPage *base, intptr_t, intptr_t track)
{
    RadioEditorScreen *page = AsRadioEditor(base);
    // The selected channel is held to the size of the weights array, the track to the number in
    // use.
    if (track < 0 || track >= RadioTrackCount || page->selectedChannel >= RadioChannelLimit) {
        return;
    }
    // A reference into the live table, so the step takes effect at once and without a save.
    uint8_t &weight = RadioTracks[track].weights[page->selectedChannel];
    if (weight > 0) {
        --weight;
    }
    page->changed = 1;
}

void RadioEditorWeightUp(MenuPage *base, intptr_t, intptr_t track)
{
    RadioEditorScreen *page = AsRadioEditor(base);
    if (track < 0 || track >= RadioTrackCount || page->selectedChannel >= RadioChannelLimit) {
        return;
    }
    uint8_t &weight = RadioTracks[track].weights[page->selectedChannel];
    if (weight < RadioWeightMax) {
        ++weight;
    }
    page->changed = 1;
}
