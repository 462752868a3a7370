/*
 * Stacks two items for one row: an empty button that takes the click and, over it, the name line,
 * which has no page and no callback of its own.
 */
#include "screens/player_name_panel.h"

#include <cstdio>

#include "core/settings.h"
#include "core/translation_table.h"
#include "screens/options_screen.h"
#include "ui/interface_colours.h"
#include "ui/interface_items.h"
#include "ui/menu_page.h"
#include "ui/row_builders.h"

namespace {

constexpr float PlayerNamePanelMargin = 0.04f;

// The items keep a pointer to the text until the next frame.
char PlayerNamePanelText[96];

void PlayerNamePanelClicked(MenuPage *page, intptr_t, intptr_t)
{
    OptionsTab = OptionsTabDriver;
    OpenOptionsScreen(page);
}

}  // namespace

void AddPlayerNamePanel(MenuPage *page, float x0, float x1, float y, int highlighted)
{
    const float rowHeight = CurrentRowLayout->rowHeight;
    const float y1 = y + rowHeight + PlayerNamePanelMargin;
    AddItem(page, x0, y, x1, y1, 0, "", 0, 0, ItemPlainButton, &InterfaceColours.bigText, PlayerNamePanelClicked);
    // The buffer is static and holds a single text, so a second panel built in the same frame
    // would overwrite the first one's line. Longer text is cut to 95 characters.
    std::snprintf(PlayerNamePanelText, sizeof(PlayerNamePanelText), Tx(Text_3h_s_coln_s), Tx(Text_3a_sel_plyr),
                  PlayerName.name);
    // Half the margin, 0.02, goes above the line and the other half below it.
    const float top = y + 0.5f * PlayerNamePanelMargin;
    AddItemLatin(nullptr, x0, top, x1, top + rowHeight, 0, PlayerNamePanelText, 0, 0, ItemButton,
                 highlighted ? &InterfaceColours.textSelected : &InterfaceColours.textUnselected, nullptr);
}
