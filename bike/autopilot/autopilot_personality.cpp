// The computer riders' characters: which line plan they race on, when they
// switch plans in the lead, and how quickly they react to the gate drop.
#include "bike/autopilot/autopilot.h"

const AutopilotPersonality g_autopilot_personalities[AUTOPILOT_PERSONALITY_COUNT] = {
    {"empty", 0, 0, 0.0f, 0.0f, 0.0f},   {"quon", 0, 0, 1.0f, 0.2f, 0.4f},  {"zephor", 2, 1, 10.0f, 0.2f, 0.4f},
    {"flet", 1, 0, 10.0f, 0.0f, 0.1f}, {"tester", 3, 3, 1.0f, 0.2f, 0.4f},
};
