// The robot roster, the model aliases, and the pure rules of a lineup: the
// shuffle, the robot searches, the start tick, the grid and the reload choice.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "files/services.h"
#include "game/race/race.h"
#include "game/shell/settings.h"
#include "terrain/terrain.h"
#include "track/timing_gates.h"
#include "bike/physics/race_clock.h"
#include "track/race_limits.h"

// Holds the fixed table of robots and the rules that turn a lineup into riders and places.
// roster_shuffle fills an order of row indices, and roster_pick then settles that order one
// position at a time, from 0 upwards, swapping the wanted robot into place. lineup_normalise
// cleans up the requested slots, and grid_position turns the place numbers, such as those from
// network_grid_slot, into coordinates. The shuffle and the start tick share one random generator,
// so the order of their calls affects the result. Row i carries the number 20 + i, and roster_pick
// searches the number and model texts, so edits to them change which robots can be found.
const RobotRosterEntry g_robot_roster[ROBOT_ROSTER_SIZE] = {
    {"20", "zephor", "kx125", "@rider_body-alt1.png", "@rider_head-alt1.png", nullptr, nullptr},
    {"21", "zephor", "kx125", "@rider_body-alt2.png", "@rider_head-alt2.png", nullptr, nullptr},
    {"22", "zephor", "kx125", "@rider_body-alt3.png", "@rider_head-alt3.png", nullptr, nullptr},
    {"23", "zephor", "kx125", "@rider_body-alt1.png", nullptr, "@kx125-alt1.png", "@wheels-alt1.png"},
    {"24", "zephor", "kx125", "@rider_body-alt1.png", nullptr, nullptr, nullptr},
    {"25", "zephor", "yz125", "@rider_body-alt2.png", "@rider_head-alt1.png", nullptr, nullptr},
    {"26", "zephor", "yz125", "@rider_body-alt3.png", "@rider_head-alt2.png", nullptr, nullptr},
    {"27", "zephor", "yz125", "@rider_body-alt1.png", "@rider_head-alt2.png", "@yz125-alt1.png", "@wheels-alt1.png"},
    {"28", "zephor", "yz125", "@rider_body-alt1.png", "@rider_head-alt3.png", nullptr, nullptr},
    {"29", "zephor", "yz125", "@rider_body-alt2.png", "@rider_head-alt1.png", nullptr, nullptr},
    {"30", "zephor", "cr125", "@rider_body-alt3.png", nullptr, nullptr, nullptr},
    {"31", "zephor", "cr125", "@rider_body-alt1.png", "@rider_head-alt1.png", "@cr125-alt1.png", "@wheels-alt1.png"},
    {"32", "zephor", "cr125", "@rider_body-alt1.png", "@rider_head-alt2.png", nullptr, nullptr},
    {"33", "zephor", "cr125", "@rider_body-alt2.png", "@rider_head-alt3.png", nullptr, nullptr},
    {"34", "zephor", "cr125", "@rider_body-alt3.png", "@rider_head-alt1.png", nullptr, nullptr},
    {"35", "zephor", "rm125", "@rider_body-alt1.png", nullptr, "@rm125-alt1.png", "@wheels-alt1.png"},
    {"36", "zephor", "rm125", "@rider_body-alt1.png", "@rider_head-alt1.png", nullptr, nullptr},
    {"37", "zephor", "rm125", "@rider_body-alt2.png", "@rider_head-alt2.png", nullptr, nullptr},
    {"38", "zephor", "rm125", "@rider_body-alt3.png", "@rider_head-alt3.png", nullptr, nullptr},
    {"39", "zephor", "rm125", nullptr, "@rider_head-alt1.png", nullptr, nullptr},
    {"40", "quon", "crf250", "@rider_body-alt1.png", "@rider_head-alt1.png", nullptr, nullptr},
    {"41", "quon", "crf250", "@rider_body-alt2.png", "@rider_head-alt2.png", nullptr, nullptr},
    {"42", "quon", "crf250", "@rider_body-alt3.png", "@rider_head-alt3.png", nullptr, nullptr},
    {"43", "quon", "crf250", nullptr, nullptr, nullptr, nullptr},
    {"44", "quon", "crf250", "@rider_body-alt1.png", "@rider_head-alt2.png", nullptr, nullptr},
    {"45", "quon", "kx250f", "@rider_body-alt2.png", "@rider_head-alt3.png", nullptr, nullptr},
    {"46", "quon", "kx250f", "@rider_body-alt3.png", "@rider_head-alt1.png", nullptr, nullptr},
    {"47", "quon", "kx250f", nullptr, "@rider_head-alt1.png", nullptr, nullptr},
    {"48", "quon", "kx250f", "@rider_body-alt1.png", "@rider_head-alt3.png", nullptr, nullptr},
    {"49", "quon", "kx250f", "@rider_body-alt2.png", "@rider_head-alt1.png", nullptr, nullptr},
    {"50", "quon", "rmz250", "@rider_body-alt3.png", "@rider_head-alt2.png", nullptr, nullptr},
    {"51", "quon", "rmz250", nullptr, nullptr, nullptr, nullptr},
    {"52", "quon", "rmz250", "@rider_body-alt1.png", "@rider_head-alt1.png", nullptr, nullptr},
    {"53", "quon", "rmz250", "@rider_body-alt2.png", "@rider_head-alt2.png", nullptr, nullptr},
    {"54", "quon", "yz250f", "@rider_body-alt3.png", "@rider_head-alt3.png", nullptr, nullptr},
    {"55", "quon", "yz250f", nullptr, "@rider_head-alt1.png", nullptr, nullptr},
    {"56", "quon", "yz250f", "@rider_body-alt1.png", "@rider_head-alt2.png", nullptr, nullptr},
    {"57", "quon", "yz250f", "@rider_body-alt2.png", "@rider_head-alt3.png", nullptr, nullptr},
    {"58", "quon", "yz250f", "@rider_body-alt3.png", "@rider_head-alt1.png", nullptr, nullptr},
    {"59", "quon", "yz250f_se(2006)", nullptr, nullptr, nullptr, nullptr},
    {"60", "zephor", "crf250", "@rider_body-alt1.png", "@rider_head-alt3.png", nullptr, nullptr},
    {"61", "zephor", "crf250", "@rider_body-alt2.png", "@rider_head-alt1.png", nullptr, nullptr},
    {"62", "zephor", "crf250", "@rider_body-alt3.png", "@rider_head-alt2.png", nullptr, nullptr},
    {"63", "zephor", "crf250", nullptr, "@rider_head-alt1.png", nullptr, nullptr},
    {"64", "zephor", "crf250", "@rider_body-alt1.png", "@rider_head-alt1.png", nullptr, nullptr},
    {"65", "zephor", "kx250f", "@rider_body-alt2.png", "@rider_head-alt2.png", nullptr, nullptr},
    {"66", "zephor", "kx250f", "@rider_body-alt3.png", "@rider_head-alt3.png", nullptr, nullptr},
    {"67", "zephor", "kx250f", nullptr, nullptr, nullptr, nullptr},
    {"68", "zephor", "kx250f", "@rider_body-alt1.png", "@rider_head-alt2.png", nullptr, nullptr},
    {"69", "zephor", "kx250f", "@rider_body-alt2.png", "@rider_head-alt3.png", nullptr, nullptr},
    {"70", "zephor", "rmz250", "@rider_body-alt3.png", "@rider_head-alt1.png", nullptr, nullptr},
    {"71", "zephor", "rmz250", nullptr, "@rider_head-alt1.png", nullptr, nullptr},
    {"72", "zephor", "rmz250", "@rider_body-alt1.png", "@rider_head-alt3.png", nullptr, nullptr},
    {"73", "zephor", "rmz250", "@rider_body-alt2.png", "@rider_head-alt1.png", nullptr, nullptr},
    {"74", "zephor", "rmz250", "@rider_body-alt3.png", "@rider_head-alt2.png", nullptr, nullptr},
    {"75", "zephor", "yz250f", nullptr, nullptr, nullptr, nullptr},
    {"76", "zephor", "yz250f", "@rider_body-alt1.png", "@rider_head-alt1.png", nullptr, nullptr},
    {"77", "zephor", "yz250f", "@rider_body-alt2.png", "@rider_head-alt2.png", nullptr, nullptr},
    {"78", "zephor", "yz250f", "@rider_body-alt3.png", "@rider_head-alt3.png", nullptr, nullptr},
    {"79", "zephor", "yz250f_se(2006)", nullptr, nullptr, nullptr, nullptr},
    {"80", "flet", "crf250", "@rider_body-alt1.png", "@rider_head-alt1.png", "@crf250-alt1.png", "@wheels-alt1.png"},
    {"81", "flet", "crf250", "@rider_body-alt2.png", "@rider_head-alt2.png", "@crf250-alt2.png", "@wheels-alt2.png"},
    {"82", "flet", "crf250", "@rider_body-alt1.png", "@rider_head-alt1.png", "@crf250-alt1.png", "@wheels-alt1.png"},
    {"83", "flet", "crf250", "@rider_body-alt2.png", "@rider_head-alt2.png", "@crf250-alt2.png", "@wheels-alt2.png"},
    {"84", "flet", "crf250", "@rider_body-alt1.png", "@rider_head-alt1.png", "@crf250-alt1.png", "@wheels-alt1.png"},
    {"85", "flet", "kx250f", "@rider_body-alt1.png", "@rider_head-alt1.png", "@kx250f-alt1.png", "@wheels-alt1.png"},
    {"86", "flet", "kx250f", "@rider_body-alt2.png", "@rider_head-alt2.png", "@kx250f-alt2.png", "@wheels-alt2.png"},
    {"87", "flet", "kx250f", "@rider_body-alt1.png", "@rider_head-alt1.png", "@kx250f-alt1.png", "@wheels-alt1.png"},
    {"88", "flet", "kx250f", "@rider_body-alt2.png", "@rider_head-alt2.png", "@kx250f-alt2.png", "@wheels-alt2.png"},
    {"89", "flet", "kx250f", "@rider_body-alt1.png", "@rider_head-alt1.png", "@kx250f-alt1.png", "@wheels-alt1.png"},
    {"90", "flet", "yz250f", "@rider_body-alt1.png", "@rider_head-alt1.png", "@yz250f-alt1.png", "@wheels-alt1.png"},
    {"91", "flet", "yz250f", "@rider_body-alt2.png", "@rider_head-alt2.png", "@yz250f-alt2.png", "@wheels-alt2.png"},
    {"92", "flet", "yz250f", "@rider_body-alt1.png", "@rider_head-alt1.png", "@yz250f-alt1.png", "@wheels-alt1.png"},
    {"93", "flet", "yz250f", "@rider_body-alt2.png", "@rider_head-alt2.png", "@yz250f-alt2.png", "@wheels-alt2.png"},
    {"94", "flet", "yz250f", "@rider_body-alt1.png", "@rider_head-alt1.png", "@yz250f-alt1.png", "@wheels-alt1.png"},
    {"95", "flet", "rmz250", "@rider_body-alt1.png", "@rider_head-alt1.png", "@rmz250-alt1.png", "@wheels-alt1.png"},
    {"96", "flet", "rmz250", "@rider_body-alt2.png", "@rider_head-alt2.png", "@rmz250-alt2.png", "@wheels-alt2.png"},
    {"97", "flet", "rmz250", "@rider_body-alt1.png", "@rider_head-alt1.png", "@rmz250-alt1.png", "@wheels-alt1.png"},
    {"98", "flet", "rmz250", "@rider_body-alt2.png", "@rider_head-alt2.png", "@rmz250-alt2.png", "@wheels-alt2.png"},
    {"99", "flet", "rmz250", "@rider_body-alt1.png", "@rider_head-alt1.png", "@rmz250-alt1.png", "@wheels-alt1.png"},
};


// Fills order with a permutation of the row indices that depends only on the seed. It reseeds the
// shared generator, so draws made afterwards, such as race_start_tick_draw, follow from the same
// seed.
void roster_shuffle(int order[ROBOT_ROSTER_SIZE], uint32_t seed)
{
    for (int i = 0; i < ROBOT_ROSTER_SIZE; i++)
        order[i] = i;
    mt_seed(seed);
    // j stays below i, so every entry is swapped away from where it began.
    for (int i = ROBOT_ROSTER_SIZE - 1; i >= 1; i--) {
        // The upper bits of the draw are reduced to 0..i-1: the first pass, with i = 79, picks
        // from 0 to 78. Using i + 1 instead would let an entry stay where it began.
        int j = (int)((mt_next() >> 16) % (uint32_t)i);
        int t = order[i];
        order[i] = order[j];
        order[j] = t;
    }
}

int32_t race_start_tick_draw(void)
{
    // Keeping 31 bits and dividing by 2^31 gives u from 0 up to but not including 1. A u of 0.5
    // means 14 seconds, which the next line turns into whole ticks, rounding down.
    double u = (double)(mt_next() & 0x7fffffffu) * (1.0 / 2147483648.0);
    return (int32_t)((2.0 * u + 13.0) / TICK_SECONDS);
}

// Swapping, rather than overwriting, keeps order a permutation: the robot pushed out of position k
// moves to a later position and can still be picked.
static void order_swap_into(int order[ROBOT_ROSTER_SIZE], int k, int found)
{
    int t = order[k];
    order[k] = order[found];
    order[found] = t;
}

// Positions below k are taken to be settled and are never touched, so calling with k = 0, 1, 2 and
// so on gives no robot twice. A plain ENTRY_ROBOT sets no search and gets whoever the shuffle put
// at k.
int roster_pick(int order[ROBOT_ROSTER_SIZE], int k, int kind)
{
    if (k < 0 || k >= ROBOT_ROSTER_SIZE)
        return -1;
    const char *needle = nullptr;
    char number[16] = "";
    // Engine classes are matched by a piece of the model name, so "125" finds "kx125" and "250"
    // finds "yz250f". A roster kind is matched by its exact number: 1045 looks for "45".
    if (kind == ENTRY_ROBOT_TWO_STROKE)
        needle = "125";
    else if (kind == ENTRY_ROBOT_FOUR_STROKE)
        needle = "250";
    else if (kind >= ENTRY_ROSTER)
        snprintf(number, sizeof number, "%d", kind - ENTRY_ROSTER);
    if (needle || number[0]) {
        // The search runs from the end down and leaves out k itself. If nothing matches, order[k]
        // stands, which is right when k already holds the wanted robot. Otherwise the slot gets a
        // robot of another kind rather than none, for example a 250 once the later positions hold
        // no 125.
        for (int i = ROBOT_ROSTER_SIZE - 1; i >= k + 1; i--) {
            const RobotRosterEntry *row = &g_robot_roster[order[i]];
            if (needle ? strstr(row->model, needle) != nullptr : strcmp(row->number, number) == 0) {
                order_swap_into(order, k, i);
                break;
            }
        }
    }
    return order[k];
}


// Changes the lineup in place and picks the slot to view: the first human if there is one,
// otherwise the first occupied slot. For {empty, robot, human, human} the view starts at slot 1,
// slot 3 is emptied and 2 is returned.
int lineup_normalise(int lineup[MAX_RIDERS], int viewed, int playing_demo)
{
    int first = -1;
    for (int m = 0; m < MAX_RIDERS && first < 0; m++)
        if (lineup[m] != ENTRY_EMPTY)
            first = m;
    // An empty lineup stays empty for a demo and is viewed from slot 0. Without a demo it gets one
    // robot in slot 0, and the caller's viewed slot is kept.
    if (first < 0 && playing_demo)
        viewed = 0;
    else if (first < 0)
        lineup[0] = ENTRY_ROBOT;
    else
        viewed = first;
    // The lowest human slot wins and later ones become empty, not robots.
    int human = -1;
    for (int m = 0; m < MAX_RIDERS; m++) {
        if (lineup[m] != ENTRY_HUMAN)
            continue;
        if (human < 0)
            human = m;
        else
            lineup[m] = ENTRY_EMPTY;
    }
    return human >= 0 ? human : viewed;
}

// Place numbers may exceed the number of grid positions, but must not be negative, since p % n is
// used as an index.
void grid_position(int p, float *x, float *z, float *heading)
{
    int n = g_starting_grid.count;
    // Used only when the track has no starting grid: riders then stand 5 apart along x from half
    // the extent, or from 0 when no terrain is loaded.
    float side = g_terrain ? g_terrain->extent : 0.0f;
    if (n > 0) {
        // Extra riders reuse the grid in further rows. With 10 positions, p = 23 gives position 3
        // in row 2, moved 20.625 along its heading; row 0 is already moved by 0.625.
        int i = p % n, row = p / n;
        float h = g_starting_grid.headings[i];
        *heading = h;
        *x = g_starting_grid.positions[i][0] + sinf(h) * ((float)row + 0.0625f) * 10.0f;
        *z = g_starting_grid.positions[i][2] + cosf(h) * ((float)row + 0.0625f) * 10.0f;
    } else {
        *x = (float)p * 5.0f + side / 2;
        *z = side / 2;
        *heading = 0;
    }
}

// Answers 1 when nothing is loaded, when no track is chosen or when the names differ. The
// comparison is exact, so a difference in letter case also counts as another track.
int race_track_needs_load(const char *loaded, const char *chosen, int network, int edited, int reload)
{
    if (!loaded || !loaded[0])
        return 1;
    if (!chosen || strcmp(loaded, chosen) != 0)
        return 1;
    // For the same track, edits force a load only in a network race, while the reload flag forces
    // it in any race.
    return (network && edited) || reload;
}

// network_riders must be 0 before the first slot and carried from call to call in slot order,
// because each remote rider's place depends on how many came before.
int network_grid_slot(int kind, int own, int grid_count, int *network_riders)
{
    // An own position of MAX_RIDERS or more means no place in the race, and the player is put at
    // 0.
    if (kind == ENTRY_HUMAN)
        return own >= MAX_RIDERS ? 0 : own;
    int p = grid_count + *network_riders;
    // With a grid of 10 and the player at 12, remote riders get 10, 11, 13 and 14. A player inside
    // the grid needs no step, as the others start after it.
    if (own >= grid_count && own < MAX_RIDERS && p >= own)
        p += 1;
    // Only remote riders use up a place; for another kind the count stays, so the next rider is
    // given the same number.
    if (kind == ENTRY_NETWORK)
        *network_riders += 1;
    return p;
}
