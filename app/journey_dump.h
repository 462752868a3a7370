#pragma once

// The journey tests' view of the program (test-only, docs/journeys.md): with
// KZV_JOURNEY_DUMP naming a file, the main loop writes after each pass the
// page chain, a few state words and every interface item of the frame, so a
// test driving the real window finds a button by its text and clicks its
// centre. The variable unset, nothing is read or written.

#include <cstdint>
#include <string>

struct MenuPage;

// The dump of the current frame: "pass", "page", "state", "window", then one
// "item" line per interface item, one "text" line per text drawn since the
// last dump (StartJourneyDump), one "message" line per shown message line,
// a "hud" line for the HUD's top-left message while it shows, a "lamps" line
// for the start lamps' panels drawn, and last a "shadows" line with the sides
// of the shadow atlases made so far.
std::string JourneyDumpText(uint32_t pass, const MenuPage *page);
// Starts listening to the texts drawn, for the dump's "text" lines, and to
// the start lamps the HUD draws lit (the state's "lamps" mask).
void StartJourneyDump();
// The dump written to a file beside `path` and renamed over it, so a reader
// never sees half of it; the drawn texts start anew.
void WriteJourneyDump(const char *path, uint32_t pass, const MenuPage *page);
