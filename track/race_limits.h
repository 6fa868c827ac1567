// The most riders one race holds: places on the starting grid, and the size
// of every per-rider table above.
#pragma once

#define MAX_RIDERS 160
