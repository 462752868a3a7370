#pragma once

#include <cstdint>

#include "ui/menu_page.h"

// The radio channel editor: the channels of the radio and, for up to 24
// tracks at a time, each track's weight (0..3) in every channel. It edits the
// radio's live tables (audio/music_player.h) in place; "undo" reads radio.rad
// again and "save" writes it. Opened by the audio options page's "Channels"
// button as that page's child.

constexpr int RadioEditorRows = 24;

struct RadioEditorScreen : MenuPage {
    uint32_t changed = 0;
    uint32_t selectedChannel = 0;
    uint32_t selectedTrack = 0;
    uint32_t firstShown = 0;   // a multiple of RadioEditorRows
};

// The file dialog's pattern of the music folder's Ogg files: the music path
// format with a "*" where the name goes ("music\\*.ogg").
void MusicFileChoicePattern(char *out, int size);

// Creates the page over the parent and makes it current; the caller opens it
// as the parent's child.
MenuPage *RadioEditorPage(MenuPage *parent);

// The buttons, by the value each one's item carries.
enum RadioEditorAction {
    RadioEditorNewChannel = 1,
    RadioEditorNameChannel,
    RadioEditorDeleteChannel,
    RadioEditorNewTrack,
    RadioEditorNameTrack,
    RadioEditorDeleteTrack,
    RadioEditorPageBack,
    RadioEditorPageForward,
    RadioEditorUndo,
    RadioEditorSave,
    RadioEditorClose,
};
void RadioEditorButton(MenuPage *page, intptr_t click, intptr_t action);
// Selecting: a channel (its button or any track's cell of that channel) and
// a track (its name).
void RadioEditorSelectChannel(MenuPage *page, intptr_t click, intptr_t channel);
void RadioEditorSelectTrack(MenuPage *page, intptr_t click, intptr_t track);
// The arrows in the selected channel's cell: the track's weight in that
// channel one lower (not below 0) or one higher (not above 3).
void RadioEditorWeightDown(MenuPage *page, intptr_t click, intptr_t track);
void RadioEditorWeightUp(MenuPage *page, intptr_t click, intptr_t track);
