/*
 * Sends two of a joining guest's requests to the host: one frames its own reliable packet and
 * tells the player when it cannot be sent, the other hands an unframed packet to
 * SendReliableToHost and reports nothing back.
 */
#include "net/join_requests.h"

#include <cstring>

#include "core/colour.h"
#include "core/settings.h"
#include "net/conn_frames.h"
#include "net/game_batch.h"
#include "net/net_session.h"
#include "net/socket_layer.h"
#include "ui/message_lines.h"

JoinScreenLinkSet JoinScreenLinks = {};

int SendReadyForState()
{
    const uint8_t frame[1 + ReadyForStateSize] = {MP_RELIABLE, MP_READY_FOR_STATE, 0, 0, 0};
    if (ConnectedSocketCount.load(std::memory_order_acquire) >= 1 && SocketTable[0].socket != NoNetSocket &&
        SendFramedToHost(frame, sizeof(frame))) {
        return 1;
    }
    const char *text = "Error sending connection result";
    // Without a registered handler, or when it returns 0, the text falls back to a message line.
    if (JoinScreenLinks.showConnectMessage == nullptr || !JoinScreenLinks.showConnectMessage(text)) {
        PrintMessage(text, &MessageColours[ColourSalmon]);
    }
    return 0;
}

void SendNewUserRequest(int ucid)
{
    uint8_t packet[NewUserRequestSize] = {MP_NEW_USER_REQUEST, static_cast<uint8_t>(ucid), 0, 0};
    std::memcpy(packet + NewUserRequestNameAt, PlayerName.name, strnlen(PlayerName.name, PlayerNameSize - 1));
    SendReliableToHost(packet, sizeof(packet));
    if (!GuestUdpContact) {
        RequestTcpPositions();
    }
}
