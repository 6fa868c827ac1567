// The resource half of making a bike: skins, meshes, collision shapes and the
// number plate. Kept apart from the bodies and joints so either can change alone.
#pragma once

struct Bike;
struct BikeInfo;

// Loads everything the bike is drawn and collided with; missing files warn and
// leave their references empty.
void bike_resources_load(Bike *bike, const BikeInfo *info, const char *number, const char *rider_skin,
                         const char *head_skin, const char *bike_skin, const char *wheel_skin);
// Frees what the bike owns of them: the shape instances and the number plate.
void bike_resources_free(Bike *bike);
