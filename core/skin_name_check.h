#pragma once

// The one check of car codes and skin names that reach file paths: names a
// host, a guest or a replay sent, and names typed by the user. A name that
// passes names a file inside its skin folder and nothing else.

// Longest skin name: a 16-byte field with its zero.
constexpr int MaxSkinNameLength = 15;

// A car code of three letters ("HEL", the helmets' code, is one of them).
bool IsSafeSkinCode(const char *code);

// 1 to 15 characters without control bytes, "/", "\\", ":", a character the
// file names escape (FileCharToEscape) or "..". Reads at most 16 bytes, so
// a field that is not ended inside 16 bytes is refused, not read past.
bool IsSafeSkinFileName(const char *name);
