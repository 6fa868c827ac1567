/*
 * Opening the editor closes it first, so a track starts from a fresh state record.
 */
#include "editor/editor.h"

EditorState g_editor;

void editor_open(Window *window, Terrain *terrain)
{
    editor_close();
    g_editor.window = window;
    g_editor.terrain = terrain;
    g_editor.open = 1;
}

void editor_close()
{
    g_editor = EditorState{};
}
