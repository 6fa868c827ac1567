// What a bike is drawn and collided with. A skin that cannot be had drops its
// whole group (bike, wheels, rider, head) back to the model's own skin, so
// the meshes and the texture on them always belong together.
#include "bike/draw/bike_resources.h"

#include "bike/physics/bike.h"
#include "render/text.h"
#include "render/texture.h"

#include <cstdlib>
#include <cstring>

// The bike owns the instance it gets here: bike_resources_free releases it with free. A part
// without a shape name keeps a null pointer.
static Shape *shape_or_none(const char *name)
{
    return name ? shape_instance(name) : nullptr;
}

static TextureId texture_or_none(const char *name)
{
    return name ? texture_load(name) : 0;
}

// Runs a second time with the model's own skin when the first choice fails, and then replaces all
// six pointers, including those that had loaded, so that no mesh of the dropped skin stays in the
// group.
static void bike_load_bike_meshes(Bike *bike, const BikeInfo *info, const char *skin)
{
    bike->frame_model = model_load_variant(info->frame_mesh, skin, 1);
    bike->side_plates_model = model_load_variant(info->side_plates_mesh, skin, 1);
    bike->fork_upper_model = model_load_variant(info->fork_upper_mesh, skin, 1);
    bike->front_plate_model = model_load_variant(info->front_plate_mesh, skin, 1);
    bike->fork_lower_model = model_load_variant(info->fork_lower_mesh, skin, 1);
    bike->swingarm_model = model_load_variant(info->swingarm_mesh, skin, 1);
}

// Both wheels share one texture, so they are loaded, and replaced, as a pair.
static void bike_load_wheel_meshes(Bike *bike, const BikeInfo *info, const char *skin)
{
    bike->front_wheel_model = model_load_variant(info->front_wheel_mesh, skin, 1);
    bike->rear_wheel_model = model_load_variant(info->rear_wheel_mesh, skin, 1);
}

// The rider plate and the first-person body are optional in a skin.
static void bike_load_rider_meshes(Bike *bike, const BikeInfo *info, const char *skin)
{
    bike->rider_plate_model = model_load_variant(info->rider_plate_mesh, skin, 0);
    bike->rider_body_model = model_load_variant(info->rider_body_mesh, skin, 1);
    bike->rider_body_fp_model = model_load_variant(info->rider_body_fp_mesh, skin, 0);
}

// Works in a fixed order: try the caller's skins, fall back group by group, then derive the plate
// and the maps from the result. A fallback also overwrites the skin parameter, so the later steps
// see the name really in use and not the one asked for.
void bike_resources_load(Bike *bike, const BikeInfo *info, const char *number, const char *rider_skin,
                         const char *head_skin, const char *bike_skin, const char *wheel_skin)
{
    // Black on white stands unless the texture's text says otherwise, because number_plate_colour
    // leaves its output alone when it finds no valid marker.
    unsigned char background[3] = {255, 255, 255};
    unsigned char foreground[3] = {0, 0, 0};

    bike->frame_shape = shape_or_none(info->frame_shape);
    bike->fork_upper_shape = shape_or_none(info->fork_upper_shape);
    bike->fork_lower_shape = shape_or_none(info->fork_lower_shape);
    bike->swingarm_shape = shape_or_none(info->swingarm_shape);
    bike->rider_shape = shape_or_none(info->rider_shape);
    bike->front_wheel_shape = shape_or_none(info->front_wheel_shape);
    bike->rear_wheel_shape = shape_or_none(info->rear_wheel_shape);

    bike->bike_texture = texture_or_none(bike_skin);
    bike->wheel_texture = texture_or_none(wheel_skin);
    bike->rider_texture = texture_or_none(rider_skin);
    bike->head_texture = texture_or_none(head_skin);

    bike_load_bike_meshes(bike, info, bike_skin);
    bike_load_wheel_meshes(bike, info, wheel_skin);
    bike_load_rider_meshes(bike, info, rider_skin);
    bike->head_model = model_load_variant(info->head_mesh, head_skin, 1);

    // The frame mesh stands for its whole group in this test. If the texture loaded but the frame
    // did not, the texture is replaced as well, since it was painted for meshes that are not
    // there.
    if (!bike->bike_texture || !bike->frame_model) {
        bike_skin = info->bike_texture;
        bike->bike_texture = texture_or_none(bike_skin);
        bike_load_bike_meshes(bike, info, bike_skin);
    }
    // One missing wheel is enough to reload both.
    if (!bike->wheel_texture || !bike->front_wheel_model || !bike->rear_wheel_model) {
        wheel_skin = info->wheel_texture;
        bike->wheel_texture = texture_or_none(wheel_skin);
        bike_load_wheel_meshes(bike, info, wheel_skin);
    }
    // Only the full body is tested. The rider plate and first-person body may be null without
    // causing a fallback, but they are reloaded along with it.
    if (!bike->rider_texture || !bike->rider_body_model) {
        rider_skin = info->rider_texture;
        bike->rider_texture = texture_or_none(rider_skin);
        bike_load_rider_meshes(bike, info, rider_skin);
    }
    if (!bike->head_texture || !bike->head_model) {
        head_skin = info->head_texture;
        bike->head_texture = texture_or_none(head_skin);
        bike->head_model = model_load_variant(info->head_mesh, head_skin, 1);
    }

    // Has to follow the fallbacks: the text must come from the texture that is finally shown.
    const char *text = texture_text(bike->bike_texture);
    number_plate_colour(text, "[numberbackground:", background);
    number_plate_colour(text, "[numberforeground:", foreground);

    // Longer numbers are cut to BIKE_NUMBER_CHARS, and the terminator then goes at that index, so
    // the field needs one char more. A null number becomes an empty string, and a plate is still
    // requested for it.
    size_t length = number ? strnlen(number, BIKE_NUMBER_CHARS) : 0;
    memcpy(bike->number, number ? number : "", length);
    bike->number[length] = 0;
    // The plate's size is taken as the growth of the global counter across the next call, so no
    // other texture may be loaded in between.
    unsigned long memory_before = g_texture_memory;
    bike->number_plate_texture =
        number_plate_texture(bike->number, NUMBER_PLATE_SIZE, NUMBER_PLATE_SIZE, background, foreground);
    bike->number_plate_bytes = bike->number_plate_texture ? g_texture_memory - memory_before : 0;

    // The skins passed here are the ones left after the fallbacks, with the model's own texture as
    // a second place to look.
    texture_find_norm_spec(&bike->bike_normal_map, &bike->bike_specular_map, bike_skin, info->bike_texture);
    texture_find_norm_spec(&bike->wheel_normal_map, &bike->wheel_specular_map, wheel_skin, info->wheel_texture);
    texture_find_norm_spec(&bike->rider_normal_map, &bike->rider_specular_map, rider_skin, info->rider_texture);
    texture_find_norm_spec(&bike->head_normal_map, &bike->head_specular_map, head_skin, info->head_texture);
}

// Handles and pointers are cleared as they are released, so a second call finds nothing to do.
void bike_resources_free(Bike *bike)
{
    // The subtraction is capped by the counter: with 5000 bytes recorded and a counter of 3000, it
    // takes off 3000 and leaves 0 where an unsigned value would wrap.
    if (bike->number_plate_texture) {
        g_texture_backend->destroy(bike->number_plate_texture);
        bike->number_plate_texture = 0;
        // The count may have been restarted since (a new track), so never below 0.
        g_texture_memory -= bike->number_plate_bytes < g_texture_memory ? bike->number_plate_bytes : g_texture_memory;
        bike->number_plate_bytes = 0;
    }
    // Holds the addresses of the fields, not their values, so the loop can null each one after
    // freeing it.
    Shape **shapes[] = {&bike->frame_shape,  &bike->fork_upper_shape,  &bike->fork_lower_shape, &bike->swingarm_shape,
                        &bike->rider_shape,  &bike->front_wheel_shape, &bike->rear_wheel_shape};
    for (Shape **shape : shapes) {
        free(*shape);
        *shape = nullptr;
    }
}
