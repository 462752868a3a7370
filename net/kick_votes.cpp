#include "net/kick_votes.h"

#include <cstdio>
#include <cstring>

#include "core/translation_table.h"
#include "net/ban_list.h"
#include "net/conn_frames.h"
#include "net/game_batch.h"
#include "net/net_session.h"
#include "net/net_update.h"
#include "net/socket_layer.h"
#include "race/game_session.h"
#include "race/game_state.h"
#include "race/race_links.h"

KickBanVote CurrentVote = {};

namespace {

// A text field of n bytes that need not end, as a string.
template <size_t N>
void Bounded(char (&out)[N], const char *field, size_t n)
{
    const size_t length = strnlen(field, n < N - 1 ? n : N - 1);
    std::memcpy(out, field, length);
    out[length] = 0;
}

void SendToEstablishedGuests(const uint8_t packet[4])
{
    const int count = GetEstablishedSocketCount();
    for (int i = 0; i < count && i < SocketTableSize; ++i) {
        SendReliable(i, packet, 4);
    }
}

}  // namespace

void ClearVote()
{
    CurrentVote = KickBanVote{};
    VoteTimeLeft = 0;
    for (Conn &conn : ConnTable) {
        conn.banVote = 0;
    }
}

int IsVoteRunning()
{
    return CurrentVote.kind != VoteNone ? 1 : 0;
}

void EndVoteTimer()
{
    if (IsOnlineHost() && CurrentVote.kind != VoteNone) {
        // "3a_votecanc"
        RacePrint(Tx(Text_3a_votecanc), RaceMessageInfo);
        const uint8_t packet[4] = {MP_VOTE, 0, 0, 0};
        SendToEstablishedGuests(packet);
    }
    ClearVote();
}

void SendVoteAction()
{
    if (CurrentVote.kind == VoteNone) {
        // "3a_novotepg"
        RacePrint(Tx(Text_3a_novotepg), RaceMessageInfoBeep);
        return;
    }
    if (!IsHost) {
        const uint8_t packet[4] = {MP_VOTE, CurrentVote.kind, CurrentVote.target, 0};
        SendReliableToHost(packet, sizeof(packet));
        return;
    }
    CountBanVote(0);
}

void CountBanVote(int c)
{
    if (c < 0 || c >= ConnCount || CurrentVote.kind == VoteNone) {
        return;
    }
    const uint8_t kind = CurrentVote.kind;
    char userName[sizeof(CurrentVote.targetUserName) + 1];
    Bounded(userName, CurrentVote.targetUserName, sizeof(CurrentVote.targetUserName));
    BanUser(userName, kind == VoteBan, 0, FindSocketIndexById(CurrentVote.target));
    char name[sizeof(Conn::name) + 1];
    Bounded(name, ConnTable[c].name, sizeof(Conn::name));
    char text[128];
    // "3a_xcomplvt"
    std::snprintf(text, sizeof(text), Tx(Text_3a_xcomplvt), name);
    RacePrint(text, RaceMessageInfo);
    const uint8_t packet[4] = {MP_VOTE, kind, 0, ConnTable[c].ucid};
    SendToEstablishedGuests(packet);
    ClearVote();
}

void ApplyKickBanVote()
{
    const int voter = FindAnyConnByUcid(CurrentVote.voter);
    char voterName[sizeof(Conn::name) + 1] = "?";
    if (voter >= 0) {
        Bounded(voterName, ConnTable[voter].name, sizeof(Conn::name));
    }
    char targetName[sizeof(CurrentVote.targetName) + 1];
    Bounded(targetName, CurrentVote.targetName, sizeof(CurrentVote.targetName));
    char userName[sizeof(CurrentVote.targetUserName) + 1];
    Bounded(userName, CurrentVote.targetUserName, sizeof(CurrentVote.targetUserName));
    char text[192];
    // "3h_vote_ban" / "3h_vote_kic"
    std::snprintf(text, sizeof(text), Tx(CurrentVote.kind == VoteBan ? Text_3h_vote_ban : Text_3h_vote_kic), voterName,
                  targetName, userName, CurrentVote.count, CurrentVote.needed);
    const bool own = OwnConnIndex >= 0 && OwnConnIndex < ConnCount;
    const uint8_t ownId = own ? ConnTable[OwnConnIndex].ucid : 0;
    if (!own || (CurrentVote.target != ownId && voter != OwnConnIndex)) {
        // "3a_spcpres1"
        const size_t used = std::strlen(text);
        std::snprintf(text + used, sizeof(text) - used, "%s", Tx(Text_3a_spcpres1));
    }
    RacePrint(text, RaceMessageInfoBeep);
}

int IsAnyGameVote()
{
    if (VoteAction != 0) {
        return 1;
    }
    for (int i = 0; i < ConnCount && i < ConnTableSize; ++i) {
        if (ConnTable[i].gameVote != 0) {
            return 1;
        }
    }
    return 0;
}

void RegisterKickVotes()
{
    NetUpdate.voteRunning = IsVoteRunning;
    NetUpdate.endVoteTimer = EndVoteTimer;
}
