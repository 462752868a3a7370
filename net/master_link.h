#pragma once

#include <cstdint>

struct SocketRecord;

// The host's calls to the master server that the join handshake makes. The
// master link itself (registration, its thread, the replies) is not built
// yet: until it is, these behave as on a host without a master link, so a
// host with "use_master" refuses what needs the master. See
// docs/join_handshake.md.

// Sends bytes framed on the master link: true when sent.
bool SendToMaster(const uint8_t *bytes, int n);
// Sends the typed report {"KVP", 0, type, data} on the master link for a
// connection (or -1): true when sent.
bool SendMasterTyped(const uint8_t *data, int type, int n, int connIndex);
// Tells the master server of a guest admitted without its check (the
// record, or null when none is being admitted) with a result code.
void ReportGuestToMaster(const SocketRecord *record, int result);
