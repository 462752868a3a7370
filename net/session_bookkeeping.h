#pragma once

// The session's life on this program: leaving an online session, a fresh
// race object for a new session, and the handicaps in the log.

// Offline again: networking stopped when it was started, a dedicated host
// with graphics becomes an ordinary program.
void LeaveOnlineSession();
// Deletes the race object (its slots released) and makes a new one in a
// fresh one-connection session. addHostCar asks for the local driver's
// place in the race; registerUser gives connection 0 the user's master
// identity and tells the master server of its join.
void RecreateRaceObject(bool addHostCar, bool registerUser);
// "Handicaps :" and a line for each car model with an added mass or an
// intake restriction.
void LogHandicaps();
