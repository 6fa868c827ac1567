// The track editor: one state record that lives from editor_open to
// editor_close around a loaded track, its undo ring of terrain snapshots, the
// gradients (height profiles along a line or around a point), the terrain
// brushes, saving the track and exporting it as a POV-Ray scene.
#pragma once

#include <cstdint>

#include "platform/vesk_core.h"
#include "ui/widgets.h"

struct Window;
struct Terrain;
struct Stream;

#define UNDO_LEVELS 8
#define PANEL_DRAG 0x10000
#define SEGMENT_LINE 0
#define SEGMENT_CURVE 1
// Brushes act on every 32nd tick of a held button, Snap on every 16th.
#define BRUSH_TICKS 32
#define SNAP_TICKS 16
#define SMOOTH_MAX_RADIUS 1024
#define EDINFO_LINE_CHARS 999

enum EditorMode {
    MODE_RAISE,
    MODE_LOWER,
    MODE_SMOOTH,
    MODE_SMUDGE,
    MODE_SNAP,
    MODE_GRADIENT_LINEAR_PAINT,
    MODE_GRADIENT_LINEAR_ADD,
    MODE_GRADIENT_RADIAL_PAINT,
    MODE_GRADIENT_RADIAL_ADD,
    MODE_GRADIENT_PLACEMENT,
    MODE_GRADIENT_EDIT,
    MODE_TIMING_GATE,
    MODE_BILLBOARDS,
    MODE_STATUES,
    MODE_TILEMAP_EDIT,
    MODE_DECALS,
    MODE_COUNT
};

extern const char *const g_editor_mode_labels[MODE_COUNT];

enum SubMode { SUBMODE_ASSIGN, SUBMODE_RAISE_ONLY, SUBMODE_LOWER_ONLY };

struct GradientPoint {
    float distance; // along the axis from the start point
    float height;
};

// A straight axis from (x0, z0) to (x1, z1) and a height profile along it;
// segment_types[i] (SEGMENT_LINE or SEGMENT_CURVE) is the segment from point i
// to point i + 1, the two arrays kept the same length.
struct Gradient {
    float x0, z0;
    float x1, z1;
    GrowArray points;        // GradientPoint
    GrowArray segment_types; // uint8_t
};

struct UndoSnapshot {
    uint8_t *shading;    // 3 bytes per sample
    uint8_t *normal_map; // 3 bytes per sample, or null when the terrain has none
    float *heights;
};

struct EditorState {
    int hovered_widget;
    char status_buffer[112];
    int last_pointer_x, last_pointer_y;
    Window *window;
    Terrain *edited_terrain;
    float *reference_heights; // the heights at the newest snapshot: what the brushes aim from
    int snapshot_pending;
    float view_x, view_z;
    int left_button;
    int right_button;
    int press_ticks;
    float pan_anchor_x, pan_anchor_y;
    float line_start_x, line_start_z; // negative x: none
    int mode;
    int selected_gate;
    int drag_kind;
    float smudge_x, smudge_z;
    GrowArray gradients; // Gradient
    int selected_point;
    int selected_gradient;
    int selected_billboard;
    int placed_billboard;
    int selected_statue;
    int selected_decal;
    GrowArray decal_selection; // int32_t decal numbers
    UndoSnapshot undo[UNDO_LEVELS];
    int undo_next;
    int undo_count;
    const char *status_text;
    int open; // between editor_open and editor_close
};

extern EditorState g_editor;

// Panel settings the editor core reads (the values carry over between tracks).
extern ChoiceWidget g_ed_submode;
extern SliderWidget g_ed_zoom;
extern SliderWidget g_ed_strength;
extern SliderWidget g_ed_focus;
extern SliderWidget g_ed_radius;
extern SliderWidget g_ed_tile;

// Life cycle, around a loaded track.
void editor_open(Window *window, Terrain *terrain);
// Frees the editor's buffers; safe without an open editor and twice.
void editor_close();
// Appends a flat 50-foot gradient at the view centre and selects it.
void gradient_new();
// Stores the terrain in the undo ring when a brush changed it since the last snapshot.
void editor_snapshot();
// Goes back to the snapshot before the newest one.
void editor_undo();
// Bytes the undo ring and the reference heights take for the terrain.
size_t editor_undo_bytes(const Terrain *terrain);

// The view: world feet per pixel and the world point under a pixel.
float editor_world_per_pixel();
void editor_screen_to_world(float px, float py, float *wx, float *wz);

// "edinfo": the gradients of the track folder.
void edinfo_read(Stream *stream);
void edinfo_write(Stream *stream);
// 1 when the file was written and put in place.
int edinfo_save();

// The selected gradient, or null when the selection is not a gradient.
Gradient *gradient_selected();
float gradient_profile_height(float distance);
float gradient_tangent(int i);
float gradient_curve_height(int i, float t);
float gradient_linear_height(float x, float z);
float gradient_radial_height(float x, float z);
void gradient_flatten();
// Frees a gradient's two arrays and leaves them empty.
void gradient_free(Gradient *gradient);

// The brushes, one tick of a held left button over the field.
void editor_brush_tick();
void editor_snap_tick();
// The height of the level grid of the reference heights at a sample or world point.
float reference_level_height_at_sample(int level, int x, int z);
float reference_level_height(int level, float x, float z);

// Save ('s' and the "Save" button): every track file the editor changes.
// 1 when every writer succeeded; only then "Saved!" and the unsaved flag cleared.
int editor_save();
// The name of the ground's height image that the export writes beside "track.pov".
#define POV_GROUND_IMAGE "track_ground.png"
// "track.pov" and its ground image in the track folder; 1 when written and put in place.
int editor_pov_export();
// The scene text of the loaded track, its ground the named image spanning lo..hi;
// 1 when every write succeeded.
int editor_pov_write(Stream *stream, const char *ground_image, float lo, float hi);
// The plain identifier of a file name (the folder and suffix dropped, '_' for
// anything but letters and digits, '_' before a leading digit).
void pov_identifier_write(Stream *stream, const char *name);
