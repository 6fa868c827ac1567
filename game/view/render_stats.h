// What the world renderer drew in the last frame, for the statistics overlay.
#pragma once

// Counters reset at the start of each scene: model vertices and triangles
// (render/model.h), billboards, texture binds, shader switches (render/shaders.h).
extern int g_billboards_drawn;
extern int g_texture_changes;
// The split of the model triangles between the bikes (opaque and translucent) and the statues.
extern int g_bike_triangles_drawn;
extern int g_statue_triangles_drawn;

// The frame's figures as one record (filled by render_stats_read).
struct RenderStats {
    int ground_polygons;
    int decals;
    int model_polygons;
    int model_vertices;
    int billboards;
    int texture_changes;
    int shader_changes;
};

enum RenderStat {
    RENDER_STAT_GROUND = 0,
    RENDER_STAT_DECALS,
    RENDER_STAT_MODEL_POLYGONS,
    RENDER_STAT_MODEL_VERTICES,
    RENDER_STAT_BILLBOARDS,
    RENDER_STAT_TEXTURE_CHANGES,
    RENDER_STAT_SHADER_CHANGES,
    RENDER_STAT_COUNT
};
// Running maxima, raised by the overlay each frame it shows them; "renderstats" zeroes them.
extern int g_render_stat_max[RENDER_STAT_COUNT];

// The last frame's figures (ground and decals from the terrain record).
void render_stats_read(RenderStats *out);
// Sets every frame counter to zero (the start of a scene).
void render_stats_reset();
// Raises the maxima by the figures.
void render_stats_raise_max(const RenderStats *stats);
