#pragma once

// The command "mp <address> <port>": on the idle entry screen, join a host
// of the local network. The address (7 to 15 characters, a private network
// address) and the port (1 to 5 digits, 1..65535) become "Server IP " and
// "Server Port ", the join goes by address ("Address Name " 0, "Windowed
// Link " 0) and the start mode becomes 3: the entry screen opens the
// multiplayer screen for the join on its next frame. Returns null when the
// join is set, else the error text: "Command is for entry screen only",
// "Not enough parameters" (no port) or "Parameter is not valid".
const char *LocalJoinCommand(const char *argument);
