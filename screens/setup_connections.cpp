/*
 * Turns the connection table into one frame's menu items: a heading with the count, then for each
 * connection a name cell, control cells where the viewer has the right to them, and a state text.
 * Rows follow NameOrder, but the clickable cells carry the connection's table index, so a press
 * names a connection and not a row. The setup lobby calls it on each online frame, between its
 * grid and its back button.
 */
#include <cstdio>

#include "core/colour.h"
#include "core/main_window.h"
#include "core/settings.h"
#include "core/translation_table.h"
#include "net/conn_removal.h"
#include "net/game_batch.h"
#include "net/net_session.h"
#include "race/game_state.h"
#include "race/race_length.h"
#include "screens/connections_panel.h"
#include "screens/setup_lobby.h"
#include "ui/interface_colours.h"
#include "ui/interface_items.h"
#include "ui/menu_page.h"

// Values are matched to members by position, so a member added to or moved within
// ConnectionRowsLayout needs the same change here.
const ConnectionRowsLayout ConnectionRowsPlace = {
    -0.98f, -0.70f, -0.54f, -0.54f, -0.42f,
    -0.26f,
};

namespace {

// Rule flag bit 0: guests may kick and ban.
constexpr uint32_t RowsRuleKickBan = 1;

// The texts the items point at until the frame is drawn, each cut to its
// field and ended here: a name from the network that lacks its end is
// never read past.
char RowsHeaderText[48];
// One buffer for each row, because the items of all rows exist together; a single shared buffer
// would show the last name everywhere.
char RowsNames[ConnTableSize][32];

void AddConnectionRowCell(MenuPage *page, float x0, float y0, float x1, float y1, int connection, const char *text,
                int align, const Colour *colour, ItemCallback callback)
{
    // Without a callback the page is dropped too, which leaves a plain cell that has nothing to
    // report a click to.
    AddItem(callback != nullptr ? page : nullptr, x0, y0, x1, y1, connection, text, 0, align, ItemButton, colour,
            callback);
}

}  // namespace

void AddConnectionRows(MenuPage *page)
{
    const ConnectionRowsLayout &l = ConnectionRowsPlace;
    // Clamped at both ends, as count bounds the loop over NameOrder, ConnTable and RowsNames.
    const int count = ConnCount < 0 ? 0 : (ConnCount > ConnTableSize ? ConnTableSize : ConnCount);
    // Past the full-height limit the rows share the space that limit would fill: twice as many
    // rows are each half as high.
    const float rowHeight = count > ConnectionRowsAtFullHeight ? ConnectionRowHeight *
                                                                     static_cast<float>(ConnectionRowsAtFullHeight) /
                                                                     static_cast<float>(count)
                                                               : ConnectionRowHeight;
    std::snprintf(RowsHeaderText, sizeof(RowsHeaderText), "%s (%d)", Tx(Text_3a_connects), count);
    AddItem(nullptr, l.nameX0, l.headerY, l.stateX1, l.headerY + ConnectionRowHeight, 0, RowsHeaderText, 0, 1,
            ItemButton, &InterfaceColours.textUnselected, nullptr);

    const int own = OwnConnIndex;
    const int admin = HasAdminRights();
    const bool hostControls = admin || (HostRuleFlags & RowsRuleKickBan) != 0;
    const bool userNames = CtrlHeld && ShiftHeld;
    const Colour *plain = &InterfaceColours.bigText;
    const Colour *second = &InterfaceColours.textUnselected;
    const Colour *blank = &InterfaceColours.textUnavailable;
    const float top = l.headerY + ConnectionRowHeight;
    for (int k = 0; k < count; ++k) {
        // A place outside the table stands for the host's connection.
        const int c = NameOrder[k] < count ? NameOrder[k] : 0;
        const Conn &conn = ConnTable[c];
        const bool ownRow = c == own;
        const bool hostRow = c == 0;
        // False for a viewer without admin rights, so the admin state and colour of others are
        // shown to admins alone.
        const bool otherAdmin = admin && conn.admin != 0 && !ownRow && !hostRow;
        const float y0 = top + rowHeight * static_cast<float>(k);
        const float y1 = y0 + rowHeight;

        CopyConnectionRowName(RowsNames[k], sizeof(RowsNames[k]), conn, userNames);
        AddConnectionRowCell(page, l.nameX0, y0, l.controlX0, y1, c, RowsNames[k], 1, hostRow || otherAdmin ? second : plain,
                   ownRow ? nullptr : ConnectionCellPressed<&ConnectionActionLinks::message>);

        // With no control column the state text starts where that column would have, so the row
        // has no gap.
        const float controlX1 = hostControls ? l.controlX1 : l.controlX0;
        if (hostControls) {
            if (hostRow) {
                // The host options open only on the host's own computer.
                AddConnectionRowCell(page, l.controlX0, y0, l.controlX1, y1, c, IsHost ? Tx(Text_3a_hoptions) : "", 0,
                           IsHost ? plain : blank, IsHost ? ConnectionCellPressed<&ConnectionActionLinks::hostOptions> : nullptr);
            } else if (ownRow || otherAdmin) {
                AddConnectionRowCell(page, l.controlX0, y0, l.controlX1, y1, c, "", 0, blank, nullptr);
            } else {
                // Kick takes the left half of the column and ban the right half.
                const float half = (l.controlX0 + l.controlX1) * 0.5f;
                AddConnectionRowCell(page, l.controlX0, y0, half, y1, c, Tx(Text_3a_smlb_kik), 0, plain,
                           ConnectionCellPressed<&ConnectionActionLinks::kick>);
                AddConnectionRowCell(page, half, y0, l.controlX1, y1, c, Tx(Text_3a_smlb_ban), 0, plain,
                           ConnectionCellPressed<&ConnectionActionLinks::ban>);
            }
        }

        // The state: the host's row reads "direct" on every computer, the
        // host's own included.
        const char *state = Tx(Text_3a_ptp_remt);
        // Tested in order of precedence: a ready connection shows that whatever else it is, and
        // the remote text remains when nothing matches.
        const Colour *stateColour = second;
        if (conn.ready) {
            state = Tx(Text_3a_readybtn);
            stateColour = &MessageColours[ColourLightGreen];
        } else if (hostRow) {
            state = Tx(Text_3a_dirctsml);
        } else if (ownRow) {
            state = Tx(Text_3a_localsml);
        } else if (otherAdmin) {
            state = Tx(Text_3g_adminsml);
        }
        AddItem(nullptr, controlX1, y0, l.stateX1, y1, 0, state, 0, 0, ItemTextCentre, stateColour, nullptr);
    }
}
