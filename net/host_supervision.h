#pragma once

#include <cstdint>

// What keeps a running session healthy. The host asks every program for a
// state checksum on a schedule and drops a guest that does not answer in
// time; every failed, late, kicked or lagging guest becomes one announced
// departure (its message, MP_BYE to the others, MP_LEAVE into the batch);
// the connection itself is removed later, when MP_LEAVE runs in a session
// frame on every program. A guest watches its link to the host and ends
// the session when it is lost. See docs/host_supervision.md.

// Frames a guest may fall behind the host's own mark before it is dropped
// (reason 1), and frames a guest's own mark may run ahead of the host's
// batches before it gives the link up.
constexpr uint32_t GuestLagLimit = 1000;
constexpr uint32_t HostSilenceLimit = 2000;
// A guest that owes a checksum this many frames after the request is late.
constexpr uint32_t SyncReplyLimit = 2000;
// Frames from one request to the next.
constexpr uint32_t SyncRequestPeriod = 1200;
// A request is made only while the outgoing batch uses fewer bytes.
constexpr int SyncRequestBatchLimit = 64;

// Guest: why the link to the host ends. The kind byte of the last message
// text the host sent (MP_MESSAGE), or 1 once this guest said goodbye
// itself: 1 left, 2 initial synchronisation failed, 3 synchronisation lost,
// anything else the connection was lost. Zeroed by ResetSession.
extern uint32_t HostLinkEndReason;
// The reasons a host gives a guest before it ends the link itself: the
// message texts of these kinds say why, and no lost connection is reported.
constexpr uint8_t LinkEndKicked = 4;
constexpr uint8_t LinkEndBanned = 5;
constexpr uint8_t LinkEndHostClosed = 6;
bool IsToldLinkEnd(uint32_t reason);
// Guest: a message text of a told reason, kept for the lobby (the texts of
// one end joined by " - ").
void NoteLinkEndText(const char *text);
// Guest: once the session has closed after a told reason, its texts (once,
// then empty); false otherwise.
bool TakeLinkEndText(char *out, int size);
// Guest: a new session's link has told nothing yet.
void ForgetLinkEndText();
// Host: tells every established guest that the host closes
// ("<host name> disconnected", kind LinkEndHostClosed), before its sockets
// close.
void TellGuestsHostCloses();
// Guest: initial synchronisation failures (at most 2) and the flag that
// asks the connect screen to try again. Kept across sessions.
extern uint8_t InitialSyncFailures;
extern uint8_t InitialSyncRetry;

// Host, before its batch is sent: the late guests reported and the next
// state-checksum request queued when due.
void CheckGuestsInSync();
// Host, after each flush: the failed guests.
void RunJoinerChecks(int forceChecks);
// Host: every connected socket whose guest lags, is leaving or failed is
// closed and its departure announced once; a failed joiner ends its
// admission. Never removes a connection. Nothing while the session ends.
void HandleJoinerFatalError();
// Guest: ends the session when the host's batches stop or the link closed.
// Acts only while exactly one socket, the host's, is connected.
void CheckHostLink();

// The number of race players of connection c.
int CountPlayersOfConn(int c);
// c is this program's own connection and no replay plays back.
bool IsLocalConn(int c);
// An interface sound, only when c is the own connection (IsLocalConn).
void PlayLocalSound(int c, int sound);

// Registers the checks with the flush and the network step.
void RegisterHostSupervision();
