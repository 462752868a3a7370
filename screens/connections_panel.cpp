/*
 * Builds the panel afresh on each call: a header, then a row for each connection, taken from
 * ConnTable in NameOrder and ending at the bottom edge of the screen. DrawSessionConnectionsPanel
 * derives the flags from the session and hands over to DrawConnectionsPanel, which settles the
 * column widths once and then steps x across them in every row. A click on a live cell goes
 * through a ConnectionCellPressed callback to its entry in ConnectionActions. The texts lie in
 * static buffers that the next call overwrites, and the left edge is left in a global for screens
 * that place items beside the panel.
 */
#include "screens/connections_panel.h"

#include <cstdio>
#include <cstring>

#include "core/colour.h"
#include "core/main_window.h"
#include "core/settings.h"
#include "core/text_utils.h"
#include "core/translation_table.h"
#include "net/conn_removal.h"
#include "net/game_batch.h"
#include "net/net_session.h"
#include "race/game_session.h"
#include "race/game_state.h"
#include "race/race_length.h"
#include "race/race_object.h"
#include "ui/interface_colours.h"
#include "ui/interface_items.h"
#include "vehicle/car_object.h"

// Every entry starts null, so until the actions are registered the cells are drawn but a click on
// them does nothing.
ConnectionActionLinks ConnectionActions = {};
const char *ConnectionVoteLetters[3] = {"X", "R", "Q"};
int ConnectionsPanelDrawn = 0;
// 1.0 is the right edge of the screen, so a reader before the first draw finds no width taken.
float ConnectionsPanelLeft = 1.0f;

namespace {

// Rule flag 1: guests may vote to kick and ban.
constexpr uint32_t PanelRuleKickBan = 1;
// "Screen Flags " 0x80: the pedal bars take the right edge of the screen.
constexpr uint32_t PanelPedalsFlag = 0x80;
constexpr float PanelNarrowRightEdge = 0.92f;

// The texts the items point at until the frame is drawn: the header and
// every row's name, each cut to its field and ended here, so that a name
// field from the network that lacks its end is never read past.
char PanelHeaderText[48];
// Indexed by the row k and not by the connection, so each row of a frame has a buffer of its own
// even if two rows show the same connection.
char PanelRowNames[ConnTableSize][32];

// Each callback looks up its table entry when the click arrives, so an entry registered after the
// items were made still takes effect.
constexpr ItemCallback PanelMessage = ConnectionCellPressed<&ConnectionActionLinks::message>;
constexpr ItemCallback PanelKick = ConnectionCellPressed<&ConnectionActionLinks::kick>;
constexpr ItemCallback PanelBan = ConnectionCellPressed<&ConnectionActionLinks::ban>;
constexpr ItemCallback PanelOptions = ConnectionCellPressed<&ConnectionActionLinks::hostOptions>;
constexpr ItemCallback PanelSaveSetup = ConnectionCellPressed<&ConnectionActionLinks::saveSetup>;
constexpr ItemCallback PanelSendSetup = ConnectionCellPressed<&ConnectionActionLinks::sendSetup>;
constexpr ItemCallback PanelOffer = ConnectionCellPressed<&ConnectionActionLinks::offerTakeOver>;
constexpr ItemCallback PanelRequest = ConnectionCellPressed<&ConnectionActionLinks::requestTakeOver>;
constexpr ItemCallback PanelNotYet = ConnectionCellPressed<&ConnectionActionLinks::takeOverNotYet>;
constexpr ItemCallback PanelViewCar = ConnectionCellPressed<&ConnectionActionLinks::viewCar>;

// A button: passive (no owner, no callback) without an owner page or when
// not active.
void AddPanelCell(MenuPage *owner, bool active, float x0, float y0, float x1, float y1, int connection,
                  const char *text, int align, const Colour *colour, ItemCallback callback)
{
    // Owner and callback are dropped together, so an item never has one without the other. The
    // text, the colour and the connection value stay the same for a passive cell.
    const bool live = active && owner != nullptr;
    AddItem(live ? owner : nullptr, x0, y0, x1, y1, connection, text, 0, align, ItemButton, colour,
            live ? callback : nullptr);
}

// Fills the place of a cell that offers nothing in this row, so that the columns still line up and
// the background has no gap.
void AddPanelBlank(float x0, float y0, float x1, float y1, const Colour *colour)
{
    AddItem(nullptr, x0, y0, x1, y1, 0, "", 0, 0, ItemButton, colour, nullptr);
}

// The car of a connection: its first slot that is local, or remote with a
// car.
const CarObject *PanelConnectionCar(int connection)
{
    const RaceObject *race = RaceObjectPtr;
    if (race == nullptr) {
        return nullptr;
    }
    // The slot count is held within the array, so a negative or too large value cannot take the
    // loop outside slots.
    const int slots = race->slotCount < 0 ? 0 : (race->slotCount > MaxRaceSlots ? MaxRaceSlots : race->slotCount);
    for (int i = 0; i < slots; ++i) {
        const PlayerSlot &slot = race->slots[i];
        if (slot.info.connection != connection) {
            continue;
        }
        // A local slot ends the search even when its car is null, and the result is then null. A
        // remote slot without a car is skipped, and a later slot of the same connection may still
        // supply one.
        if (slot.info.kind == KindLocal || (slot.car != nullptr && slot.info.kind == KindRemote)) {
            return slot.car;
        }
    }
    return nullptr;
}

// The take-over cell of another connection's row, by the state of its car:
// no car, the own car is offered; a car whose pit work is still under way
// cannot change drivers yet; any other car is asked for.
ItemCallback PanelTakeOverAction(int connection)
{
    const CarObject *car = PanelConnectionCar(connection);
    if (car == nullptr) {
        return PanelOffer;
    }
    return car->pitWork != 0 ? PanelNotYet : PanelRequest;
}

}  // namespace

void CopyConnectionRowName(char *out, int outSize, const Conn &conn, bool userName)
{
    const char *field = userName ? conn.userName : conn.name;
    const int size = userName ? static_cast<int>(sizeof(conn.userName)) : static_cast<int>(sizeof(conn.name));
    // The limit is the field size plus one, which leaves room for the end when the name fills its
    // field to the last byte. A smaller output buffer takes precedence.
    CopyString(out, field, outSize < size + 1 ? outSize : size + 1);
}

float DrawConnectionsPanel(MenuPage *owner, int mode, int hasOwnCar, int online)
{
    // Clamped to the table, because count bounds both ConnTable and the row name buffers below.
    const int count = ConnCount < 0 ? 0 : (ConnCount > ConnTableSize ? ConnTableSize : ConnCount);
    // Above 36 connections everything shrinks in proportion. With 72, s is 0.5 and a row is 0.02
    // high, so the rows together still take 1.44, as they do with 36.
    const float s = count > PanelFullRows ? static_cast<float>(PanelFullRows) / static_cast<float>(count) : 1.0f;
    const float rowHeight = PanelRowHeight * s;

    const GameSession *session = GameSessionPtr;
    const bool freeOrFixed = session != nullptr && IsFreeOrFixedView(*session) != 0;
    // The right edge gives way to the pedal bars only when the flag is set and the view is neither
    // free nor fixed.
    const float right = (ScreenFlags & PanelPedalsFlag) != 0 && !freeOrFixed ? PanelNarrowRightEdge : 1.0f;

    const int admin = HasAdminRights();
    // An admin has these controls in any case, a guest only under the vote rule. Offline and in
    // the show-only mode the column is absent and its width is 0.
    const bool hostControls = mode != PanelModeShowOnly && online && (admin || (HostRuleFlags & PanelRuleKickBan) != 0);
    const bool carColumns = hasOwnCar || online;
    const bool voteColumn = mode != PanelModeShowOnly;
    const float nameWidth = PanelNameWidth * s;
    const float controlWidth = hostControls ? PanelHostControlWidth * s : 0.0f;
    const float cell = PanelCellWidth * s;
    const int extraColumns = (carColumns ? 2 : 0) + (voteColumn ? 1 : 0);
    // The panel grows leftwards from its right edge. At scale 1 with all columns the width is 0.25
    // + 0.15 + 3 x 0.05 = 0.55, so left is 0.45 when right is 1. The widths summed here must match
    // the steps of x in the row loop.
    const float left = right - nameWidth - controlWidth - cell * static_cast<float>(extraColumns);

    // The header.
    const float headerY = 1.0f - static_cast<float>(count + 1) * rowHeight;
    std::snprintf(PanelHeaderText, sizeof(PanelHeaderText), "%s (%d)", Tx(Text_3a_connects), count);
    AddItem(nullptr, left, headerY, right, headerY + rowHeight, 0, PanelHeaderText, 0, 1, ItemButton,
            &InterfaceColours.titleGrey, nullptr);

    const int own = OwnConnIndex;
    const bool userNames = online && CtrlHeld && ShiftHeld;
    const bool replay = MultiplayerReplayPlaying != 0;
    const Colour *plain = &InterfaceColours.bigText;
    const Colour *quiet = &InterfaceColours.textUnselected;
    for (int k = 0; k < count; ++k) {
        // An order entry at or beyond count falls back to connection 0, which exists whenever this
        // loop runs.
        const int c = NameOrder[k] < count ? NameOrder[k] : 0;
        const Conn &conn = ConnTable[c];
        const bool ownRow = c == own;
        // Set only for an admin looking at another admin: that row gets a quiet name and no kick
        // or ban. A guest with the vote right still gets both buttons there.
        const bool adminRow = admin && conn.admin != 0 && !ownRow;
        const float y0 = headerY + static_cast<float>(k + 1) * rowHeight;
        const float y1 = y0 + rowHeight;
        float x = left;

        // The name: a message to the connection.
        CopyConnectionRowName(PanelRowNames[k], sizeof(PanelRowNames[k]), conn, userNames);
        // The own name is passive, as is every name while a multiplayer replay plays.
        AddPanelCell(owner, !ownRow && !replay, x, y0, x + nameWidth, y1, c, PanelRowNames[k], 1,
                     c == 0 || adminRow ? quiet : plain, PanelMessage);
        x += nameWidth;

        // The host controls.
        if (hostControls) {
            if (c == 0) {
                if (IsHost) {
                    // In the race mode the options cell keeps its text but goes passive, so the
                    // row looks the same as on the setup screen.
                    AddPanelCell(owner, mode != PanelModeRace, x, y0, x + controlWidth, y1, c,
                                 Tx(Text_3a_hoptions), 0, &InterfaceColours.titleGrey, PanelOptions);
                } else {
                    AddPanelBlank(x, y0, x + controlWidth, y1, quiet);
                }
            } else if (ownRow || adminRow) {
                AddPanelBlank(x, y0, x + controlWidth, y1, quiet);
            } else {
                // Kick and ban share the one control column, half of it each.
                const float half = x + controlWidth * 0.5f;
                AddPanelCell(owner, true, x, y0, half, y1, c, Tx(Text_3a_smlb_kik), 0, plain, PanelKick);
                AddPanelCell(owner, true, half, y0, x + controlWidth, y1, c, Tx(Text_3a_smlb_ban), 0, plain, PanelBan);
            }
            x += controlWidth;
        }

        // Take-over and set-up.
        if (carColumns) {
            if (ownRow || !online) {
                // One blank spans both columns, so x must advance by two cells below whichever
                // branch ran.
                AddPanelBlank(x, y0, x + 2.0f * cell, y1, quiet);
            } else {
                AddPanelCell(owner, true, x, y0, x + cell, y1, c, "T", 0, plain, PanelTakeOverAction(c));
                const float sx = x + cell;
                // Save needs a set-up received from the connection, send needs an own car. When
                // both hold they share the cell, when one holds it takes the whole cell, and when
                // neither does the cell is blank in the unavailable colour.
                if (conn.setupSent == 0) {
                    if (hasOwnCar) {
                        AddPanelCell(owner, true, sx, y0, sx + cell, y1, c, "SS", 0, plain, PanelSendSetup);
                    } else {
                        AddPanelBlank(sx, y0, sx + cell, y1, &InterfaceColours.textUnavailable);
                    }
                } else if (hasOwnCar) {
                    const float half = sx + cell * 0.5f;
                    AddPanelCell(owner, true, sx, y0, half, y1, c, "S", 0, plain, PanelSaveSetup);
                    AddPanelCell(owner, true, half, y0, sx + cell, y1, c, "SS", 0, plain, PanelSendSetup);
                } else {
                    AddPanelCell(owner, true, sx, y0, sx + cell, y1, c, "S", 0, plain, PanelSaveSetup);
                }
            }
            x += 2.0f * cell;
        }

        // The vote, or the control type without one: the connection's car.
        if (voteColumn) {
            const int vote = conn.gameVote;
            // Votes count from 1 and the letters from 0, so vote 2 shows ConnectionVoteLetters[1].
            // Any other value falls through to the control type and never indexes the array.
            if (vote >= 1 && vote <= 3) {
                const char *letter = ConnectionVoteLetters[vote - 1] != nullptr ? ConnectionVoteLetters[vote - 1] : "";
                AddPanelCell(owner, true, x, y0, x + cell, y1, c, letter, 0, &MessageColours[ColourYellow],
                             PanelViewCar);
            } else {
                const char *control = conn.controlText != nullptr ? conn.controlText : "";
                AddPanelCell(owner, true, x, y0, x + cell, y1, c, control, 0, quiet, PanelViewCar);
            }
        }
    }
    ConnectionsPanelDrawn = 1;
    ConnectionsPanelLeft = left;
    return left;
}

void DrawSessionConnectionsPanel()
{
    const GameSession *session = GameSessionPtr;
    const int online = OnlineFlag && !MultiplayerReplayPlaying ? 1 : 0;
    // Requires online as well, so a car driven in a multiplayer replay does not bring up the
    // set-up buttons.
    const int ownCar = online && session != nullptr && session->drivenCar != nullptr ? 1 : 0;
    DrawConnectionsPanel(session != nullptr ? session->owner : nullptr, PanelModeRace, ownCar, online);
}
