#pragma once

#include <cstdint>

// Who may send each game packet type. A guest's batch reaches every
// program of the session as it is (the host forwards whole batches), so
// every program judges the sender of each packet alike: from the sending
// connection's index, the admin bytes of the connection table, the host's
// rule flags and which connection a race player belongs to, never from
// anything of its own (its sockets, its connection index, whether it is
// the host). docs/packet_senders.md lists the real senders of each type.

enum class PacketSenderRule : uint8_t {
    Anyone,       // any program, about itself or without a player to check
    Host,         // the host's own connection (index 0) alone
    HostJudged,   // the host's alone, but its handler deals with another sender
    Admin,        // a connection with admin rights (the host's own has them)
    RaceSettings, // connection 0, an admin, or anyone while the rules let guests set the race
    Owner,        // connection 0 or the connection of the player in byte 1
    Request,      // MP_REQUEST: by its subtype in byte 1
};

enum class PacketSenderVerdict : uint8_t {
    Apply,   // the packet goes on to its handler
    Ignore,  // dropped alike everywhere: a correct program may still send it
             // as a rule or a car's owner changes (admin rights, rule flags,
             // a take-over queued before the packet ran)
    Reject,  // a correct program never sends it: the sender is dropped
};

// The host's rule that lets guests change the track and the race settings.
constexpr uint32_t RuleGuestsSetRace = 2;

PacketSenderRule GamePacketSenderRule(int type);
// The rule of an MP_REQUEST subtype (never Request).
PacketSenderRule RequestSenderRule(int subtype);
// The verdict on a game packet of a known type and its right size from the
// connection `connIndex`.
PacketSenderVerdict JudgePacketSender(int connIndex, const uint8_t *packet);
