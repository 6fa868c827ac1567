// The graphics presets and the pure parts of the graphics and controls screens.
#pragma once

#include <cstddef>

#include "ui/widgets.h"

struct KeyBinding;

#define GRAPHICS_PRESET_COUNT 4

// One column of the presets: sliders take the number, choices the option index.
struct GraphicsPreset {
    const char *name;
    float ground_detail;
    float ground_texture_levels;
    int ground_texture_dim;
    int ground_mipmaps;
    int texture_compress;
    int render_method;
    int use_shader;
    float model_detail;
    float model_texture_detail;
    int lens_flare;
    int reflections;
    float roost_density;
};

extern const GraphicsPreset GRAPHICS_PRESETS[GRAPHICS_PRESET_COUNT];

// Writes a preset into the twelve widgets; what start-up derived from them stays.
void graphics_preset_apply(int preset);
// The preset all twelve settings match, or -1.
int graphics_preset_current();
// "Current Settings: " and the matching preset's name, or "Custom".
void graphics_preset_label(char *out, size_t size);
// 0 when the chosen terrain method needs what the GL lacks.
int render_method_available();
int shaders_available();

extern const WidgetRect *const g_graphics_rects[];
extern const WidgetRect *const g_advanced_graphics_rects[];

// Customize Controls.
// The value text of a binding row.
void binding_value_text(const KeyBinding *binding, char *out, size_t size);
void binding_row_draw(KeyBinding *binding, int highlighted, const float origin[2], const float scale[2],
                      float width, float align, float label_fraction);
extern const WidgetRect *const g_controls_rects[];
