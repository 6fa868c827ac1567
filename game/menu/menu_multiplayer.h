// The Multiplayer screen's state and pure parts.
#pragma once

#include <cstdint>

#include "track/race_limits.h"
#include "ui/widgets.h"

// Which history entry the Server field shows; -1 for the typed text.
extern int g_server_history_pos;
extern const WidgetRect *const g_multiplayer_rects[];

// "Disconnect" while a socket is open, else "Connect".
const char *multiplayer_connect_label();
// A ping in ticks as the table shows it, in whole milliseconds.
int multiplayer_ping_ms(int32_t ticks);
// The slots the rider table lists (network riders and the player), in slot order.
int multiplayer_rider_slots(int slots[MAX_RIDERS]);
// Puts a server name at the top of the history unless it is empty or already there.
void server_history_push(const char *text);
