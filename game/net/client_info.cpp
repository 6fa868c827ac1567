// The player's own rider-info text, gathered from the bike setup.
#include "game/race/rider_info.h"

#include "files/services.h"
#include "game/shell/settings.h"

// A skin choice's path, or null for "default" or an index outside its list.
static const char *client_info_skin(const GrowArray *paths, const ChoiceWidget *choice)
{
    const char *const *path = (const char *const *)grow_array_at(paths, choice->index);
    return path ? *path : 0;
}

size_t client_info_text(char *buffer, size_t size)
{
    RiderInfoFields fields = {};
    int model = g_cfg_bike.index;
    fields.bike = model >= 0 && model < BIKE_MENU_MODELS ? g_bike_menu_models[model] : "";
    fields.rider_texture = client_info_skin(&g_rider_skin_paths, &g_cfg_rider_texture);
    fields.bike_texture = client_info_skin(&g_skin_paths, &g_cfg_bike_texture);
    fields.wheel_texture = client_info_skin(&g_wheel_skin_paths, &g_cfg_wheel_texture);
    fields.helmet_texture = client_info_skin(&g_helmet_skin_paths, &g_cfg_head_texture);
    fields.number = g_cfg_number.buffer;
    fields.name = g_cfg_name.buffer;
    return rider_info_format(buffer, size, &fields);
}
