#pragma once

// The per-frame network step of an online session: received frames
// handled, the host's vote timer, the flush of the own batch when due (or
// forced), the guest's end of session, the host's master link, the UDP
// socket.
void UpdateNetSession(int forceFlush);
