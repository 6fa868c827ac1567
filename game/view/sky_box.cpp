// The sky box's faces, shared by the renderer that draws them and the data
// makers that paint them. Kept apart from the rest of the renderer so the tools
// can link it alone.
#include "game/view/sky_box.h"

const float SKY_FACE_CORNERS[SKY_FACES][4][3] = {
    {{-1, 1, -1}, {-1, -1, -1}, {1, -1, -1}, {1, 1, -1}},
    {{1, 1, -1}, {1, -1, -1}, {1, -1, 1}, {1, 1, 1}},
    {{1, 1, 1}, {1, -1, 1}, {-1, -1, 1}, {-1, 1, 1}},
    {{-1, 1, 1}, {-1, -1, 1}, {-1, -1, -1}, {-1, 1, -1}},
    {{-1, 1, 1}, {-1, 1, -1}, {1, 1, -1}, {1, 1, 1}},
};
const float SKY_FACE_UV[4][2] = {
    {1.0f / 128, 1.0f / 128}, {1.0f / 128, 127.0f / 128}, {127.0f / 128, 127.0f / 128}, {127.0f / 128, 1.0f / 128}};

void sky_face_direction(int face, float s, float t, float out[3])
{
    // Each face is a square in both texture and world space, so the texture
    // coordinate is affine in the position: corner 0 plus the steps along the
    // edges to corners 3 (s) and 1 (t).
    const float(*c)[3] = SKY_FACE_CORNERS[face];
    float lo = SKY_FACE_UV[0][0], span = SKY_FACE_UV[2][0] - lo;
    float a = (s - lo) / span, b = (t - lo) / span;
    for (int k = 0; k < 3; k++)
        out[k] = c[0][k] + (c[3][k] - c[0][k]) * a + (c[1][k] - c[0][k]) * b;
}
