#pragma once

// data\language\help.txt: the sections of help text the program opens (the
// first-run agreement and the help buttons of option rows), each beginning
// with "\" and its name.
const char *WriteHelpFile(const char *runFolder);
// The text of the file.
const char *HelpFileText();
