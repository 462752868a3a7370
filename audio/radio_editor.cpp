/*
 * Hands back null for any parent, so no page gets built.
 */
#include "audio/radio_editor.h"

MenuPage *RadioEditorPage(MenuPage *)
{
    return nullptr;
}
