/*
 * Keeps the help text as one constant in memory and can write that same text to a file below the
 * run folder. The getter and the writer share the constant, so a reader of the file and a caller
 * in memory see the same sections. Neither depends on the other having run first.
 */
#include "tools/help_file.h"

#include <filesystem>
#include <fstream>

namespace {

// One string joined from adjacent literals. The doubled backslash in the source is a single one in
// the text, so the first line reads \agreement. A line that starts with a backslash opens a
// section and the lines up to the next such line are its body, so a body line must not begin with
// one.
const char HelpText[] =
    "\\agreement\n"
    "Kezvane is a racing simulator made by its own small team.\n"
    "You may use it and share it as it is, without any warranty.\n"
    "Driving here is no preparation for driving on public roads.\n"
    "Please drive fairly online and be kind to the other drivers.\n"
    "Select agree to go on, or exit to leave the program.\n"
    "\\gear_shift\n"
    "A race starts with the car in neutral: the dashboard shows N.\n"
    "Press Shift Up (key S) to select first gear, then accelerate.\n"
    "With auto gear shift on, the car then changes gear by itself.\n"
    "Ignition (key I) starts an engine that has stopped.\n"
    "The keys can be changed on the controls page of the options.\n"
    "\\skin_info\n"
    "Downloaded skins are converted to a faster format when the program starts.\n"
    "\\con_wind\n"
    "A program running full screen becomes a window while it connects to a host\n"
    "or starts one, so that other programs can be reached meanwhile.\n"
    "The full screen comes back when the multiplayer menu shows again.\n"
    "\\tex_filter\n"
    "How textures are filtered: a higher setting looks sharper at an angle.\n"
    "\\mip_bias\n"
    "Moves the choice of texture detail: negative is sharper, positive smoother.\n"
    "\\comp_full\n"
    "Compresses every texture, which saves video memory.\n"
    "\\shadow_gen\n"
    "Makes the shadows of the track objects when a track loads.\n"
    "\\use_master\n"
    "Lists the host on the master server so that others can find it.\n"
    "\\master_help\n"
    "The master server lists the hosts and lets players find each other.\n"
    "Check that this computer is connected to the internet and that no firewall\n"
    "blocks the program. KZV_MASTER_SERVER (address:port) names another server.\n"
    "\\game_nm\n"
    "The name of the host as it appears in the host list.\n"
    "\\game_pw\n"
    "A password that guests must give to join; empty for none.\n"
    "\\admin_pass\n"
    "The password that gives a guest the host's admin commands.\n"
    "\\game_ip\n"
    "The address the host listens on; empty for every address.\n"
    "\\game_port\n"
    "The port the host listens on; guests connect to it.\n"
    "\\modem_type\n"
    "The kind of connection, which sets how often positions are sent.\n"
    "\\upload_bw\n"
    "The upload bandwidth of the host's connection.\n"
    "\\max_guests\n"
    "The most guests that may be connected at once.\n"
    "\\admin_slots\n"
    "Places kept free for guests who give the admin password.\n"
    "\\max_cars\n"
    "The most cars on the track at once.\n"
    "\\guest_cars\n"
    "The most cars each guest may bring.\n"
    "\\host_cars\n"
    "The most cars the host's own computer may bring.\n"
    "\\max_packs\n"
    "The most position packets sent each second.\n"
    "\\ded_host\n"
    "A dedicated host runs without a driver of its own.\n";

}  // namespace

// The pointer is to static storage: it stays valid for the whole run and the caller must not free
// it.
const char *HelpFileText()
{
    return HelpText;
}

// Replaces an existing help.txt, since the stream truncates on opening. The result is null or a
// string literal, which the caller must not free.
const char *WriteHelpFile(const char *runFolder)
{
    const std::filesystem::path path = std::filesystem::path(runFolder) / "data" / "language" / "help.txt";
    std::error_code ec;
    // The error code is not looked at here: if the folder is missing, the stream below fails to
    // open and the function returns its message.
    std::filesystem::create_directories(path.parent_path(), ec);
    // Binary mode keeps each line end a single "\n" on Windows too, so the file matches the
    // constant byte for byte.
    std::ofstream out(path, std::ios::binary);
    out << HelpText;
    return out ? nullptr : "cannot write data/language/help.txt";
}
