#pragma once

// Links the session's keys, views and pointer (race/session_input_links.h)
// to the pages, the head-up display, the view code and the message lines;
// gives the page keys that no page takes to the session. Entries whose
// subsystem is not built yet stay empty. Called once at start-up.
void RegisterSessionInputServices();
