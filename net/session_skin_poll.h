#pragma once

// The session's share of the skin downloads, after every flush of an online
// session (not while a replay plays, nor once the session ends): the next
// queued skin started, the downloader's messages shown, and a skin the skin
// server does not have reported to the host (MP_SKIN), which tells the
// connections that use it.
void PollSkinDownloads();
