// First forms of what the realign after a fall asks of the racing lines and
// the timing: no line to steer to yet, and nobody finishes. The lines and
// timing work replaces this file.
#include "bike/physics.h"

int line_target_point(const Bike *, float *) { return 0; }

int bike_check_finished(Bike *bike) { return bike->finished ? 1 : 0; }
