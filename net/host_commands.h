#pragma once

// The host's admin commands: a "/" line that the command interpreter does
// not know, typed on the host or sent by a guest as chat.

// The English result text of the last refused command (64 bytes with its
// zero).
constexpr int HostCommandReplySize = 64;
extern char HostCommandReply[HostCommandReplySize];

// Results of HandleHostCommand.
constexpr int HostCommandNotOne = 0;  // not a host command: the line is chat
constexpr int HostCommandDone = 1;
constexpr int HostCommandRefused = 2;  // the reason is in HostCommandReply

// The line (with its "/") from connection c (0: the host). No command is
// known yet: every line is chat.
int HandleHostCommand(const char *line, int c);
