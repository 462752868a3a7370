/*
 * Checks codes and names byte by byte before they become part of a path. A null pointer or the
 * first unacceptable byte ends the check with false.
 */
#include "core/skin_name_check.h"

#include "core/text_utils.h"

bool IsSafeSkinCode(const char *code)
{
    if (code == nullptr) {
        return false;
    }
    // A zero is no letter, so a shorter code fails before the bytes behind its end are read.
    for (int i = 0; i < 3; ++i) {
        const char c = code[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) {
            return false;
        }
    }
    return code[3] == 0;
}

bool IsSafeSkinFileName(const char *name)
{
    if (name == nullptr) {
        return false;
    }
    int length = 0;
    for (; length <= MaxSkinNameLength && name[length] != 0; ++length) {
        const unsigned char c = static_cast<unsigned char>(name[length]);
        // FileCharToEscape covers "/", "\\" and ":" among its characters.
        if (c < 32 || c == 127 || c == '/' || c == '\\' || c == ':' || FileCharToEscape(c) != 0) {
            return false;
        }
        if (c == '.' && length > 0 && name[length - 1] == '.') {
            return false;
        }
    }
    // Sixteen bytes without a zero leave length at 16 and fail here, as does an empty name.
    return length >= 1 && length <= MaxSkinNameLength;
}
