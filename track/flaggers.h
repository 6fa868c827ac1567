// The flag marshals: billboards beside the track whose picture shows a rider
// down in one of their gates, and the start and finish flaggers.
#pragma once

#include <cstdint>

#include "platform/vesk_core.h"
#include "render/texture_id.h"

struct Stream;

struct FlaggerConfig {
    int32_t start_billboard; // -1 = none
    TextureId start_textures[5];
    float start_from[3]; // the start flagger walks from here to start_to (y above the terrain)
    float start_to[3];
    float start_walk_time; // seconds
    int32_t finish_billboard; // -1 = none
    TextureId finish_textures[4];
};

struct Flagger {
    int32_t billboard;
    TextureId normal_texture;
    TextureId alert_texture; // while a rider is down in one of its gates
    int32_t gates[4];        // -1 = no gate
};

extern FlaggerConfig g_flagger_config;
extern GrowArray g_flaggers; // Flagger

// Reads "flaggers" (a missing file leaves no flaggers): the start flagger, the
// finish flagger, then flaggers until an item does not match.
void flaggers_read(const char *path);
void flaggers_read_stream(Stream *stream);
void flaggers_free();
