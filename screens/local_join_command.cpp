/*
 * Cuts the argument at its first blank, checks both halves, and writes the shared settings only
 * after the last check, so a refused command changes none of them. StartMode carries the request
 * onward: RunMainMenu opens the multiplayer child when it finds StartModeJoin.
 */
#include "screens/local_join_command.h"

#include <cstring>

#include "core/settings.h"
#include "core/shell_globals.h"
#include "core/text_utils.h"
#include "core/translation_table.h"
#include "net/local_address.h"
#include "screens/main_menu.h"

namespace {

constexpr int JoinAddressMinLength = 7;    // "1.1.1.1"
constexpr int JoinAddressMaxLength = 15;   // "255.255.255.255"
constexpr int JoinPortMaxLength = 5;

bool IsJoinPort(const char *text)
{
    const int length = static_cast<int>(std::strlen(text));
    // The length limit keeps the value at 99999 or less, so the sum below cannot overflow an int.
    if (length < 1 || length > JoinPortMaxLength) {
        return false;
    }
    int value = 0;
    for (const char *c = text; *c != 0; ++c) {
        if (*c < '0' || *c > '9') {
            return false;
        }
        value = value * 10 + (*c - '0');
    }
    return value >= 1 && value <= 65535;
}

}  // namespace

const char *LocalJoinCommand(const char *argument)
{
    if (!IsMainMenuIdle()) {
        return Tx(Text_3g_comentry);
    }
    if (argument == nullptr) {
        argument = "";
    }
    const char *blank = std::strchr(argument, ' ');
    if (blank == nullptr) {
        return Tx(Text_3e_notenpar);
    }
    // Extra blanks before the port are skipped, but one after it stays in the text and fails the
    // digit check.
    const char *port = blank;
    while (*port == ' ') {
        ++port;
    }
    if (*port == 0) {
        return Tx(Text_3e_notenpar);
    }
    const int addressLength = static_cast<int>(blank - argument);
    // A leading blank gives length 0 and is refused here; the upper limit leaves room for the
    // terminator.
    if (addressLength < JoinAddressMinLength || addressLength > JoinAddressMaxLength) {
        return Tx(Text_3b_invalpar);
    }
    char address[JoinAddressMaxLength + 1];
    std::memcpy(address, argument, static_cast<size_t>(addressLength));
    address[addressLength] = 0;
    if (!IsLocalNetworkAddress(address) || !IsJoinPort(port)) {
        return Tx(Text_3b_invalpar);
    }
    CopyString(ServerIp, address, sizeof(ServerIp));
    CopyString(ServerPort, port, sizeof(ServerPort));
    WindowedLink = 0;
    AddressName = 0;
    StartMode = StartModeJoin;
    return nullptr;
}
