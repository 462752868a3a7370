#pragma once

#include <cstdint>

#include "screens/connections_panel.h"

struct MenuPage;

// The actions on a connection of the lobby's connection rows and of the
// session's connections panel: a message, a kick, a ban, saving the set-up
// a connection sent, sending the own set-up, taking over a car and viewing
// a connection's car. Each is a ConnectionAction (page, click, connection
// index in ConnTable). The index is only read when the action starts; a
// question that waits for an answer remembers the connection's id and the
// answer acts only when a current connection, other than the own one,
// still has it, otherwise it sends nothing.

// The click code's right-button flag (the message action's entry line).
constexpr int ConnectionClickRight = 2;
// The longest ban an admin can give, in days (the packet's byte).
constexpr int BanDaysMax = 255;

void MessageToConnection(MenuPage *page, int click, int connection);
void KickConnection(MenuPage *page, int click, int connection);
void BanConnection(MenuPage *page, int click, int connection);
void SaveDriverSetup(MenuPage *page, int click, int connection);
void SendSetupSentNotice(MenuPage *page, int click, int connection);
void OfferTakeOver(MenuPage *page, int click, int connection);
void RequestTakeOver(MenuPage *page, int click, int connection);
void TakeOverNotYet(MenuPage *page, int click, int connection);
void ViewConnectionCar(MenuPage *page, int click, int connection);

// The answers of the questions the actions open (the dialogs' callbacks).
// Each acts on the connection the question named, looked up again by its
// id and user name: nothing when it left meanwhile.
// Kick: yes sends the admin kick {83, ucid, 0, 0}.
void AnswerKickConnection(MenuPage *page, uint32_t ucid, uint32_t unused);
// Ban: the typed number of days; a negative or unreadable number sends
// nothing, more than 255 days sends 255: {83, ucid, days, 1}.
void AnswerBanConnection(MenuPage *page, const char *text, intptr_t ucid);
// Save set-up: the typed name (the file-name entry's form) of the set-up
// taken when the box opened, saved as data\setups\<car code>_<name>.set.
void AnswerSaveDriverSetup(MenuPage *page, const char *name, intptr_t ucid);
// The left click's message box: the text goes to the command interpreter.
void AnswerMessageToConnection(MenuPage *page, const char *text, intptr_t unused);

// The days byte of a typed ban (leading blanks, an optional sign, digits):
// -1 when nothing is to be sent (no number, or a negative one), at most 255.
int BanDaysFromText(const char *text);

// Puts every action above into ConnectionActions (all entries but the host
// options, which the host screens register).
void RegisterConnectionActions();
