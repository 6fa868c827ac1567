// The bike setup screens' shared parts.
#pragma once

#include <cstddef>

#include "ui/widgets.h"

struct Bike;

#define SUSPENSION_ROWS 20
#define STABILITY_ROWS 15

// The player's bike while the viewed rider is the player's own, else null.
Bike *setup_local_bike();
// "Stop Wheelies" option index to the bike's value: No 0, Yes 3, Front Only 2.
int stop_wheelies_value(int index);
// The Bike row's picker callback: a new model rebuilds the bike graphics.
void bike_choice_changed(int index);
// The bike graphics of the chosen model: its skins, "Bike Graphics" back to "default".
void bike_graphics_rebuild();
// 1 while the rider info is being edited (Bike Setup or its pickers open): the
// network client holds back the changed info until the player leaves them.
int rider_info_editing();
// The physical value drawn on a Suspension and Gearing row; 0 when the row
// shows none or the bike table does not know the model.
int suspension_value_text(int row, char *out, size_t size);

extern const WidgetRect *const g_bike_setup_rects[];
extern const WidgetRect *const g_suspension_rects[];
extern const WidgetRect *const g_stability_rects[];
