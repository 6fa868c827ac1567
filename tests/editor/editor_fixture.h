// An open editor on a loaded-track stand-in: the track folder "trk" in a home
// folder of its own, a terrain of n = 7 (257 x 257 samples, spacing 1, so the
// field is 256 feet wide) and a 256 x 256 view at zoom 0, so one pixel is one
// foot and the pixel under the pointer is the world point itself. Each case
// runs in a child (texture, model and shape caches are process-wide).
#pragma once

#include "editor/editor.h"
#include "ui/screen.h"
#include "terrain/heightfield.h"
#include "terrain/terrain.h"

#include "tests/track/track_fixture.h"

#include <cmath>
#include <cstdint>
#include <vector>

struct EditorFixture : TrackFixture {
    // heights: 0 flat, 1 the fixture's ramp, 2 a fixed random field.
    explicit EditorFixture(int heights = 0, bool open = true)
    {
        Terrain *t = g_terrain;
        const int s = t->samples;
        uint32_t seed = 12345;
        for (int j = 0; j < s; j++)
            for (int i = 0; i < s; i++) {
                float h = 0;
                if (heights == 1)
                    h = 0.5f * (float)i;
                if (heights == 2) {
                    seed = seed * 1664525u + 1013904223u;
                    h = (float)(seed >> 8) / (float)(1 << 24) * 8.0f - 4.0f;
                }
                t->heights[(size_t)j * s + i] = h;
            }
        t->min_height = heights == 2 ? -4.0f : 0.0f;
        t->max_height = heights == 1 ? 128.0f : (heights == 2 ? 4.0f : 0.0f);
        terrain_relight_rect(t, 0, 0, s - 1, s - 1);
        g_view_width = 256;
        g_view_height = 256;
        g_ed_zoom.value = 0;
        g_ed_strength.value = 0;
        g_ed_focus.value = 0.5;
        g_ed_radius.value = 8;
        g_ed_submode.index = SUBMODE_ASSIGN;
        if (open)
            editor_open(nullptr, t);
    }
    ~EditorFixture() { editor_close(); }

    float h(int i, int j) const { return g_terrain->heights[(size_t)j * g_terrain->samples + i]; }
    std::vector<float> heights() const
    {
        const size_t n = (size_t)g_terrain->samples * g_terrain->samples;
        return std::vector<float>(g_terrain->heights, g_terrain->heights + n);
    }
    void pointer(int x, int z)
    {
        g_cursor_x = x;
        g_cursor_y = z;
    }
    // The moments a stroke offers a snapshot: the press and the release.
    void press()
    {
        g_editor.press_ticks = 0;
        if (g_editor.mode == MODE_SMUDGE)
            editor_screen_to_world((float)g_cursor_x, (float)g_cursor_y, &g_editor.smudge_x, &g_editor.smudge_z);
        if (g_editor.mode <= MODE_SNAP)
            editor_snapshot();
    }
    void release()
    {
        g_editor.line_start_x = g_editor.line_start_z = -1;
        if (g_editor.mode <= MODE_SNAP)
            editor_snapshot();
    }
    // Held for ticks ticks (the brush acts on the first and every 32nd).
    void hold(int ticks)
    {
        for (int i = 0; i < ticks; i++) {
            if (g_editor.mode == MODE_SNAP)
                editor_snap_tick();
            else
                editor_brush_tick();
        }
    }
    void stroke(int x, int z)
    {
        pointer(x, z);
        press();
        hold(1);
        release();
    }
};
