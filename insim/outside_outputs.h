#pragma once

// The two telemetry outputs a guest can start towards itself (mode 3 of
// "OutSim Mode " and "OutGauge Mode "): a UDP socket to the address and port
// of the settings. The sends themselves come with the outputs; until then
// the socket never opens and a close has nothing to do.
namespace OutSim {
// Opens the socket to "OutSim IP " and "OutSim Port ": 1 open, 0 not.
int UDPConnect();
void Close();
int IsOpen();
}  // namespace OutSim

namespace OutGauge {
int UDPConnect();
void Close();
int IsOpen();
}  // namespace OutGauge

// The outputs a guest started (mode 3) end with InSim: closed, mode 0.
void CloseInSimOutputs();
