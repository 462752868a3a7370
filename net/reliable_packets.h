#pragma once

#include <cstdint>

// The reliable packets between host and guests that concern one program or
// must act at once: a guest's goodbye, the host's messages, the requests of
// world state and positions over TCP, the master statistic, skins the skin
// server lacks, an admin's ban and a resync of the race state. The
// dispatcher (HandleReliablePacket) checks their sizes and who sent them
// before they get here. See docs/reliable_packets.md.

// {41, 0, 0, 0}: a guest asks for the world state of a running race.
constexpr uint8_t MP_REQ_WORLD_STATE = 41;
// {48, statistic byte, u16 distance}: a guest's car statistics for the
// master server.
constexpr uint8_t MP_MASTER_STAT = 48;
// {59, first slot, 0, 0, eight 16-byte race-state records}: the host puts a
// guest's race state right.
constexpr uint8_t MP_RESYNC = 59;
constexpr int ResyncPacketSize = 132;
constexpr int ResyncRecordsPerPacket = 8;
// {83, ucid, days (0: 12 hours), action (0 kick, else ban)}: an admin
// guest's drop of a user.
constexpr uint8_t MP_ADMIN_BAN = 83;
// The host tells a connection of a missing skin at most this often.
constexpr uint32_t SkinNoticeIntervalMs = 6000;
// The master server's report of a car's statistics.
constexpr int MasterReportStatistic = 7;

// Registers the handlers of the packets above and of MP_BYE, MP_MESSAGE,
// MP_USE_TCP and MP_SKIN.
void RegisterReliablePackets();
