#pragma once

struct MenuPage;

// The host start of a program started to host (start mode 2, the command
// line's "host" keyword), as the entry screen's multiplayer entry: a host
// on the local network, without the master server. It opens the host's
// sockets (a failure leaves the networking code's message and opens
// nothing), takes the allowed cars and rule flags of "MP Rules " and
// "MP Flags ", makes this program connection 0 of a new session with a new
// race object, goes online with the frame delay 50 and returns the race
// setup page, whose online lobby runs the session from then on. In any
// other start mode it opens nothing. A stand-in for the Start New Host
// screen, which will take its place (docs/host_start.md).
MenuPage *CommandLineHostStart(MenuPage *parent);
