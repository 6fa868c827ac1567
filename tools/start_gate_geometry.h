// The start gate as the data tools make it, in its own frame: hinged at the
// origin, lying flat from the hinge back toward the bike along +z. The track
// loader stands it 3 ft ahead of its grid place, facing along the place, and
// the race turns it about the hinge (the x axis) by 33.75 degrees while it is
// up, so the far end comes up in front of the front wheel; at rest it lies on
// the ground.
//
// Sized for the stock bikes' front wheel as they stand on the grid (axle 1.74 ft
// behind the place, 1.09 ft up, 1.17 ft to the tread): raised, the bar's spheres
// stand a third of a foot in front of the tread, centred a little above the
// axle, so the wheel cannot climb them (rows further down the panel catch
// smaller wheels), and the falling bar sweeps clear of the tread. Down, every
// sphere lies a quarter foot under the ground, below a tyre squashed by the
// load, so bikes roll over a dropped gate on the terrain alone. The bar's mesh
// is a box under the panel's far end, hidden in the ground while down.
#pragma once

const float START_GATE_HINGE_AHEAD = 3.0f; // from the grid place along its heading
const float START_GATE_WIDTH = 2.4f;       // across; places are 2.8 ft apart
const float START_GATE_BAR_Z = 3.06f;      // hinge to the bar's centre along the panel
const float START_GATE_BAR_RADIUS = 0.35f;
const float START_GATE_BAR_SINK = 0.25f;   // the spheres' tops below the ground while down
const float START_GATE_PANEL = 0.05f;      // the panel's thickness above the ground

const int START_GATE_SPHERES = 7;

// Sphere k (0 .. START_GATE_SPHERES - 1): a row of three along the bar and
// two pairs further down the panel. out: centre x, y, z and radius.
inline void start_gate_sphere(int k, float out[4])
{
    const float r = START_GATE_BAR_RADIUS, half = START_GATE_WIDTH / 2 - r;
    static const float ROW_Z[2] = {2.25f, 1.5f};
    out[1] = -(START_GATE_BAR_SINK + r);
    out[3] = r;
    if (k < 3) {
        out[0] = half * (float)(k - 1);
        out[2] = START_GATE_BAR_Z;
    } else {
        out[0] = 0.5f * half * ((k - 3) % 2 ? 1.0f : -1.0f);
        out[2] = ROW_Z[(k - 3) / 2];
    }
}
