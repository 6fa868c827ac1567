// The menu widget toolkit: the records that hold the settings, the projections
// menus are laid out in, the drawing of the six widget kinds (which also stores
// where each one landed on screen), their key handling and the setters by name.
//
// Menu units: one widget line is one unit high; a widget is drawn at the current
// origin with y from 0 (bottom) to 1 (top). The caller keeps a running origin in
// menu units beside the matrix; origin times scale gives client pixels (y down).
#pragma once

#include <cstdint>

struct Rgba {
    float r, g, b, a;
};

struct WidgetStyle {
    Rgba box;
    Rgba text;
};

// Client pixels, y down; all -1 is hidden and never hit.
struct WidgetRect {
    int32_t x0, y0, x1, y1;
};

struct ButtonWidget {
    const char *label;
    WidgetRect rect;
};

struct ChoiceWidget {
    const char *label;
    const char *const *options;
    int count;
    int index; // the setting
    WidgetRect rect;
};

struct SliderWidget {
    const char *label;
    double value; // the setting
    double step;
    double min, max;
    WidgetRect rect;
    int32_t bar_start, bar_end; // client pixels
};

struct TextFieldWidget {
    const char *label;
    int max_length;
    char *buffer; // max_length + 1 bytes: the setting
    int cursor;
    int insert; // 1 insert, otherwise overwrite
    WidgetRect rect;
};

extern const float g_widget_width;
extern const float g_widget_border;
extern const WidgetStyle g_style_toggle_on;
extern const WidgetStyle g_style_toggle_off;
extern const WidgetStyle g_style_normal;
extern const WidgetStyle g_style_highlight;
extern const WidgetStyle g_style_accent;
extern const WidgetStyle g_style_accent_strong;
extern const WidgetStyle g_style_label;
extern const WidgetStyle g_style_good;
extern const WidgetStyle g_style_bad;

// Indices into g_menu_keys.
enum MenuKey {
    MENU_KEY_UP,
    MENU_KEY_DOWN,
    MENU_KEY_LEFT,
    MENU_KEY_RIGHT,
    MENU_KEY_ENTER,
    MENU_KEY_KEYPAD_ENTER,
    MENU_KEY_ESC,
    MENU_KEY_PAUSE,
    MENU_KEY_CLICK, // "cursor-left"
    MENU_KEY_CURSOR_RIGHT,
    MENU_KEY_PAGE_UP,
    MENU_KEY_PAGE_DOWN,
};

// The code the game passes to sliders while the pointer moves with the button held.
#define WIDGET_KEY_DRAG 16
#define WIDGET_KEY_BACKSPACE 8
#define WIDGET_KEY_TAB 9
#define WIDGET_KEY_DELETE 127

// Longest option text a choice shows, and its display buffer with room for the
// escapes that colour the type-ahead.
#define CHOICE_SHOWN_MAX 1023
#define CHOICE_SHOWN_SIZE (CHOICE_SHOWN_MAX + 9 + 1)
#define TYPEAHEAD_MAX 255

extern char g_typeahead[TYPEAHEAD_MAX + 1];
extern const ChoiceWidget *g_typeahead_owner;

// Projections.
// Where a menu of n lines lands: the matrix translation and unit, and the running
// origin and scale returned to the caller. Pure.
struct MenuFrame {
    float translate[3];
    float unit;
    float origin[2];
    float scale[2];
};
void menu_frame(int lines, float x, float y, float tan_x, float tan_y, int view_width, int view_height,
                MenuFrame *frame);
void menu_begin(int lines, float x, float y, float origin[2], float scale[2]);
void text_lines_begin(int lines);
void menu_end();
void menu_translate(float origin[2], const float scale[2], float dx, float dy);
// Lighting, depth test and fog off: every 2D layer starts from here.
void menu_gl_state();

// Drawing primitives a widget is made of, in menu units relative to its origin.
enum MenuPrimKind {
    MENU_PRIM_RECT,  // blended fill
    MENU_PRIM_SOLID, // unblended, untextured fill (the text cursor)
    MENU_PRIM_TEXT,  // text drawn in its own colour, translated by (x0, y0)
};

struct MenuPrim {
    int kind;
    float x0, y0, x1, y1;
    Rgba colour;
    const char *text;
};

#define MENU_PRIMS_MAX 32
#define MENU_PRIM_TEXTS 2

struct MenuPrims {
    int count;
    MenuPrim prims[MENU_PRIMS_MAX];
    int texts_used;
    char texts[MENU_PRIM_TEXTS][CHOICE_SHOWN_SIZE];
};

void menu_prims_clear(MenuPrims *prims);
// Walks the list with GL.
void menu_prims_draw(const MenuPrims *prims);

// Layout (pure): fills the primitives and stores the widget's rectangle.
void menu_text_box_layout(MenuPrims *prims, float x, const char *text, Rgba text_colour, Rgba box_colour,
                          float min_width, float align);
void widget_rect_store(WidgetRect *rect, const float origin[2], const float scale[2], float width);
void widget_label_layout(MenuPrims *prims, ButtonWidget *button, const float origin[2],
                         const float scale[2], float width, float align, Rgba text_colour,
                         Rgba box_colour);
void widget_button_layout(MenuPrims *prims, ButtonWidget *button, int highlighted, const float origin[2],
                          const float scale[2], float width, float align);
void widget_toggle_layout(MenuPrims *prims, ButtonWidget *button, int highlighted, const float origin[2],
                          const float scale[2], float width, float align, int state);
void widget_choice_layout(MenuPrims *prims, ChoiceWidget *choice, int highlighted, const float origin[2],
                          const float scale[2], float width, float align, float label_fraction);
void widget_slider_layout(MenuPrims *prims, SliderWidget *slider, int highlighted, const float origin[2],
                          const float scale[2], float width, float align, float label_fraction);
void widget_text_field_layout(MenuPrims *prims, TextFieldWidget *field, int highlighted,
                              const float origin[2], const float scale[2], float width, float align,
                              float label_fraction);
void widget_text_cursor_layout(MenuPrims *prims, float x, const TextFieldWidget *field, float r, float g,
                               float b, int position);
// The option text a choice shows, with the type-ahead coloured when it owns it.
void widget_choice_shown(const ChoiceWidget *choice, char out[CHOICE_SHOWN_SIZE]);
// The value box width of a slider.
float widget_slider_value_width(const SliderWidget *slider);

// Drawing.
void menu_fill_rect(float r, float g, float b, float a, float x0, float y0, float x1, float y1);
void menu_text_box(const char *text, Rgba text_colour, Rgba box_colour, float min_width, float align);
void widget_rect_hide(WidgetRect *rect);
void widget_label_draw(ButtonWidget *button, int flag, const float origin[2], const float scale[2],
                       float width, float align, Rgba text_colour, Rgba box_colour);
void widget_button_draw(ButtonWidget *button, int highlighted, const float origin[2], const float scale[2],
                        float width, float align);
void widget_toggle_draw(ButtonWidget *button, int highlighted, const float origin[2], const float scale[2],
                        float width, float align, int state);
void widget_choice_draw(ChoiceWidget *choice, int highlighted, const float origin[2], const float scale[2],
                        float width, float align, float label_fraction);
void widget_slider_draw(SliderWidget *slider, int highlighted, const float origin[2], const float scale[2],
                        float width, float align, float label_fraction);
void widget_text_field_draw(TextFieldWidget *field, int highlighted, const float origin[2],
                            const float scale[2], float width, float align, float label_fraction);
void widget_text_cursor_draw(const TextFieldWidget *field, float r, float g, float b, int position);

// Input.
int widget_rect_hover(const WidgetRect *rect);
int widget_hover_index(const WidgetRect *const *rects);
int widget_activated(const ButtonWidget *button, int key);
void widget_choice_key(ChoiceWidget *choice, int key);
void widget_slider_key(SliderWidget *slider, int key);
void widget_text_field_key(TextFieldWidget *field, int key);
// Last place in the option where the text occurs ignoring case, or -1; an empty
// text is found at the option's end.
int typeahead_find(const char *option, const char *text);

// Settings by name: 1 when the widget took the value, 0 (unchanged) otherwise.
int widget_choice_set_by_name(ChoiceWidget *choice, const char *text);
int widget_slider_set_text(SliderWidget *slider, const char *text);
int widget_text_field_set(TextFieldWidget *field, const char *text);
