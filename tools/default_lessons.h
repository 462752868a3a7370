#pragma once

// Writes the training lessons of the default data into data\training: the
// list, and per lesson its description, text, picture and (for the courses)
// its layout. New lessons are appended at the end of the list: the player
// file keeps results by list index.
const char *WriteDefaultLessons(const char *runFolder);
