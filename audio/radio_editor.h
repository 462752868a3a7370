#pragma once

struct MenuPage;

// The radio channel editor: the channels of radio.rad and the weights of
// each track, as a page over the parent. Null while the editor is not
// available (the caller then opens nothing).
MenuPage *RadioEditorPage(MenuPage *parent);
