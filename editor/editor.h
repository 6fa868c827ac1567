// The track editor's life around a loaded track: set up after the track's
// objects exist, freed before the track goes.
#pragma once

struct Window;
struct Terrain;

struct EditorState {
    int open;
    Window *window;
    Terrain *terrain;
};

extern EditorState g_editor;

// Sets the editor up for the loaded track.
void editor_open(Window *window, Terrain *terrain);
// Frees the editor's buffers; safe without an open editor (a failed load is
// followed by an unload) and twice.
void editor_close();
