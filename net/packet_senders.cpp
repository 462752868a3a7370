#include "net/packet_senders.h"

#include "net/game_batch.h"
#include "net/game_packets.h"
#include "race/race_length.h"
#include "race/race_object.h"

PacketSenderRule GamePacketSenderRule(int type)
{
    switch (type) {
    // The host's decisions and its answers to reliable requests: new
    // players, the track, the run lag, connections joining and leaving,
    // the sync check, the world state, the position rate, the car rules,
    // the master's word, car texts, handicaps, car resets and the votes.
    case 4: case 10: case 12: case 23: case 32: case 33: case 36: case 40: case 42: case 53: case 54:
    case 63: case 72: case 73: case 78: case 79: case 80: case 85:
        return PacketSenderRule::Host;
    // MP_NEW_USER: a guest that sends it is punished by the handler.
    case 20:
        return PacketSenderRule::HostJudged;
    // The grid order, the layout editor's edits and its race length.
    case 15: case 45: case 46: case 52:
        return PacketSenderRule::Admin;
    // Qualifying, race length and wind: the setup screen's arrows.
    case 27: case 28: case 29:
        return PacketSenderRule::RaceSettings;
    // Sent by a program for its own drivers and cars.
    case 2: case 5: case 8: case 26: case 38: case 39: case 50: case 55: case 56: case 57: case 60:
    case 66: case 67: case 69: case 70: case 74: case 75: case 76: case 77: case 81:
        return PacketSenderRule::Owner;
    case MP_REQUEST:
        return PacketSenderRule::Request;
    // About the sender itself (name, side, status, ready byte, pits,
    // horn, lights, set-up notice, sync answer, blocked messages), and
    // the three a program sends about other drivers: the grid's remove
    // button, the take-over and the race object's tyre check.
    default:
        return PacketSenderRule::Anyone;
    }
}

PacketSenderRule RequestSenderRule(int subtype)
{
    switch (subtype) {
    // Spectate, take out of the race, back to the pit lane: about one
    // player (byte 2).
    case 7: case 9: case 10:
        return PacketSenderRule::Owner;
    // Votes cancelled, all cars to the pit lane, car texts cleared: the
    // host's commands and refusals.
    case 8: case 11: case 12:
        return PacketSenderRule::Host;
    // The votes, the replay speed; other subtypes do nothing.
    default:
        return PacketSenderRule::Anyone;
    }
}

namespace {

bool SenderIsAdmin(int connIndex)
{
    return connIndex >= 0 && connIndex < ConnTableSize && ConnTable[connIndex].admin != 0;
}

// A packet about a player no slot holds does nothing in its handler (or
// says so alike everywhere), so only a player of another connection makes
// it ignored.
bool SenderOwnsPlayer(int connIndex, int playerId)
{
    RaceObject *race = RaceObjectPtr;
    int index = -1;
    const PlayerSlot *slot = race != nullptr ? race->SlotByPlayerId(playerId, &index) : nullptr;
    return slot == nullptr || slot->info.connection == connIndex;
}

}  // namespace

PacketSenderVerdict JudgePacketSender(int connIndex, const uint8_t *packet)
{
    PacketSenderRule rule = GamePacketSenderRule(packet[0]);
    int playerByte = 1;
    if (rule == PacketSenderRule::Request) {
        rule = RequestSenderRule(packet[1]);
        playerByte = 2;
    }
    const bool host = connIndex == 0;
    bool allowed = true;
    switch (rule) {
    case PacketSenderRule::Host:
        return host ? PacketSenderVerdict::Apply : PacketSenderVerdict::Reject;
    case PacketSenderRule::Admin:
        // The admin byte alone: the session gives it to the host's own
        // connection.
        allowed = SenderIsAdmin(connIndex);
        break;
    case PacketSenderRule::RaceSettings:
        allowed = host || SenderIsAdmin(connIndex) || (HostRuleFlags & RuleGuestsSetRace) != 0;
        break;
    case PacketSenderRule::Owner:
        allowed = host || SenderOwnsPlayer(connIndex, packet[playerByte]);
        break;
    default:
        break;
    }
    return allowed ? PacketSenderVerdict::Apply : PacketSenderVerdict::Ignore;
}
