/*
 * Runs one kick or ban vote at a time, held in CurrentVote, the connections' banVote marks and
 * VoteTimeLeft, which ClearVote resets together. On the host a vote packet passes through
 * CountVoteOnHost, which starts the vote, adds to it or hands over to CountBanVote to carry it
 * out. While the vote stays open, its new state is printed and sent to the guests. A guest
 * overwrites its copy from each accepted announcement and drops it when the host reports the end.
 * RegisterKickVotes connects the packet handlers and the timer entries to the network code.
 */
#include "net/kick_votes.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/translation_table.h"
#include "net/ban_list.h"
#include "net/conn_frames.h"
#include "net/game_batch.h"
#include "net/game_packets.h"
#include "net/net_session.h"
#include "net/net_update.h"
#include "net/socket_layer.h"
#include "race/game_session.h"
#include "race/game_state.h"
#include "race/race_length.h"
#include "race/race_links.h"

KickBanVote CurrentVote = {};

namespace {

// A text field of n bytes that need not end, as a string.
template <size_t N>
void Bounded(char (&out)[N], const char *field, size_t n)
{
    // The length is capped by both the field and the buffer, leaving room for the zero: a 24-byte
    // field without a zero fills 24 characters of a 25-byte buffer and ends at index 24.
    const size_t length = strnlen(field, n < N - 1 ? n : N - 1);
    std::memcpy(out, field, length);
    out[length] = 0;
}

void SendToEstablishedGuests(const uint8_t *packet, int n)
{
    // The count serves as an index range, so this relies on established guests holding the first
    // slots of the socket table.
    const int count = GetEstablishedSocketCount();
    for (int i = 0; i < count && i < SocketTableSize; ++i) {
        SendReliable(i, packet, n);
    }
}

// A name field copied whole with its last byte zero, so that it always ends.
template <size_t N>
void CopyEnded(char (&field)[N], const void *from)
{
    // Reads N bytes whatever the text's length, so the source must be that large; a 24-byte field
    // keeps at most 23 characters.
    std::memcpy(field, from, N);
    field[N - 1] = 0;
}

void SendVoteState()
{
    uint8_t packet[VoteStatePacketSize] = {MP_VOTE_STATE,     CurrentVote.kind,  CurrentVote.target,
                                           CurrentVote.count, CurrentVote.needed, CurrentVote.voter};
    // Ties the packet offsets to the struct's fields (32 - 8 = 24, 56 - 32 = 24), so resizing a
    // field alone stops the build instead of letting the copies below overlap or overrun.
    static_assert(VoteStateNameAt - VoteStateUserNameAt == sizeof(CurrentVote.targetUserName), "");
    static_assert(VoteStatePacketSize - VoteStateNameAt == sizeof(CurrentVote.targetName), "");
    std::memcpy(packet + VoteStateUserNameAt, CurrentVote.targetUserName, sizeof(CurrentVote.targetUserName));
    std::memcpy(packet + VoteStateNameAt, CurrentVote.targetName, sizeof(CurrentVote.targetName));
    SendToEstablishedGuests(packet, VoteStatePacketSize);
}

// The host: a vote of connection c.
void CountVoteOnHost(int c, uint8_t kind, uint8_t target)
{
    if (kind != VoteKick && kind != VoteBan) {
        return;
    }
    // The rule flag is not only the buttons': a guest that sends the packet
    // anyway starts nothing on a host that forbids these votes.
    if ((HostRuleFlags & RuleVoteKickBan) == 0) {
        return;
    }
    // Worked out afresh for each vote, so the threshold follows joins and departures: 8
    // connections need 4 votes, 6 need 3, and 20 would need 10 but are capped at 8.
    const uint8_t needed = static_cast<uint8_t>(std::min((ConnCount + 1) / 2, MaxVotesNeeded));
    Conn &voter = ConnTable[c];
    if (CurrentVote.kind == VoteNone) {
        // Only a guest without admin rights can be voted out.
        const int t = FindConnIndexByUcid(target);
        // Index 0 is the host's own connection, so this test rejects it along with a negative
        // index.
        if (t <= 0 || ConnTable[t].admin != 0) {
            return;
        }
        // Must come before the assignments below, since it wipes the marks, the timer and the vote
        // itself.
        ClearVote();
        voter.banVote = 1;
        VoteTimeLeft = VoteTimeMs;
        CurrentVote.kind = kind;
        CurrentVote.target = target;
        CurrentVote.count = 1;
        CurrentVote.needed = needed;
        CurrentVote.voter = voter.ucid;
        CopyEnded(CurrentVote.targetUserName, ConnTable[t].userName);
        CopyEnded(CurrentVote.targetName, ConnTable[t].name);
    } else {
        // A repeated vote, or one for another kind or target, is dropped here and so doesn't
        // extend the timer.
        if (kind != CurrentVote.kind || target != CurrentVote.target || voter.banVote != 0) {
            return;
        }
        voter.banVote = 1;
        // Recounted from the marks rather than incremented, so a mark outside the current
        // connections no longer counts.
        int count = 0;
        for (int i = 0; i < ConnCount && i < ConnTableSize; ++i) {
            count += ConnTable[i].banVote != 0 ? 1 : 0;
        }
        if (count >= needed) {
            CountBanVote(c);
        } else {
            VoteTimeLeft = VoteTimeMs;
            CurrentVote.count = static_cast<uint8_t>(count);
            CurrentVote.needed = needed;
            CurrentVote.voter = voter.ucid;
        }
    }
    // CountBanVote leaves the count at 0, so a vote just carried out isn't announced again as
    // running.
    if (CurrentVote.count != 0) {
        ApplyKickBanVote();
        SendVoteState();
    }
}

// A guest: the host's word that the vote ended, unfinished (kind 0) or
// completed by the connection of ucid byte 3.
void EndVoteOnGuest(const uint8_t *packet)
{
    if (packet[1] == 0) {
        // "3a_votecanc"
        RacePrint(Tx(Text_3a_votecanc), RaceMessageInfo);
    } else {
        // An id that matches no connection leaves the name as "?".
        const int c = FindAnyConnByUcid(packet[3]);
        char name[sizeof(Conn::name) + 1] = "?";
        if (c >= 0) {
            Bounded(name, ConnTable[c].name, sizeof(Conn::name));
        }
        char text[128];
        // "3a_xcomplvt"
        std::snprintf(text, sizeof(text), Tx(Text_3a_xcomplvt), name);
        RacePrint(text, RaceMessageInfo);
    }
    ClearVote();
}

}  // namespace

void ClearVote()
{
    CurrentVote = KickBanVote{};
    VoteTimeLeft = 0;
    // Covers the whole table, not just the first ConnCount entries, so no old mark is left to
    // count when the table fills up again.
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
    // The kind has to be tested before ClearVote resets it; elsewhere than on an online host the
    // vote goes without a message.
    if (IsOnlineHost() && CurrentVote.kind != VoteNone) {
        // "3a_votecanc"
        RacePrint(Tx(Text_3a_votecanc), RaceMessageInfo);
        const uint8_t packet[4] = {MP_VOTE, 0, 0, 0};
        SendToEstablishedGuests(packet, sizeof(packet));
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
        // Repeats the kind and target of the guest's copy, which the host compares with its own
        // running vote.
        const uint8_t packet[4] = {MP_VOTE, CurrentVote.kind, CurrentVote.target, 0};
        SendReliableToHost(packet, sizeof(packet));
        return;
    }
    // The host's user completes the vote as connection 0, bypassing the marks and the needed
    // count.
    CountBanVote(0);
}

void CountBanVote(int c)
{
    if (c < 0 || c >= ConnCount || CurrentVote.kind == VoteNone) {
        return;
    }
    // Kind and user name are taken into locals first, so what follows doesn't depend on
    // CurrentVote staying unchanged during BanUser.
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
    // The nonzero kind in byte 1 tells guests that the vote was completed, not cancelled.
    const uint8_t packet[4] = {MP_VOTE, kind, 0, ConnTable[c].ucid};
    SendToEstablishedGuests(packet, sizeof(packet));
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
    // Guards the table read below; without a valid own connection the hint is shown.
    const bool own = OwnConnIndex >= 0 && OwnConnIndex < ConnCount;
    const uint8_t ownId = own ? ConnTable[OwnConnIndex].ucid : 0;
    if (!own || (CurrentVote.target != ownId && voter != OwnConnIndex)) {
        // "3a_spcpres1"
        const size_t used = std::strlen(text);
        // Appends within the space left; the text was cut to fit, so at least one byte remains for
        // the zero.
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

void HandleVotePacket(int c, const uint8_t *packet, int length)
{
    // Index c is checked against both the live count and the table size because CountVoteOnHost
    // uses it unchecked.
    if (packet == nullptr || length != 4 || c < 0 || c >= ConnCount || c >= ConnTableSize) {
        return;
    }
    if (IsHost) {
        CountVoteOnHost(c, packet[1], packet[2]);
    } else if (c == 0) {
        EndVoteOnGuest(packet);
    }
}

void HandleVoteStatePacket(int c, const uint8_t *packet, int length)
{
    // Only the host announces a vote.
    if (packet == nullptr || IsHost || c != 0 || length != VoteStatePacketSize) {
        return;
    }
    // An announcement can't end a vote: kind 0 is ignored here, and the end arrives as MP_VOTE.
    if (packet[1] != VoteKick && packet[1] != VoteBan) {
        return;
    }
    CurrentVote.kind = packet[1];
    CurrentVote.target = packet[2];
    CurrentVote.count = packet[3];
    CurrentVote.needed = packet[4];
    CurrentVote.voter = packet[5];
    CopyEnded(CurrentVote.targetUserName, packet + VoteStateUserNameAt);
    CopyEnded(CurrentVote.targetName, packet + VoteStateNameAt);
    ApplyKickBanVote();
}

void RegisterKickVotes()
{
    // Both handlers check the role themselves, so the same registration serves host and guest.
    SetReliablePacketHandler(MP_VOTE, HandleVotePacket);
    SetReliablePacketHandler(MP_VOTE_STATE, HandleVoteStatePacket);
    NetUpdate.voteRunning = IsVoteRunning;
    NetUpdate.endVoteTimer = EndVoteTimer;
}
