// The sky box around the camera: five faces (north, east, south, west, up) of
// the cube from -1 to 1, their corners in drawing order and the texture
// coordinates of those corners. The data makers paint the faces through
// sky_face_direction so that neighbouring faces meet without a seam.
#pragma once

const int SKY_FACES = 5;
extern const float SKY_FACE_CORNERS[SKY_FACES][4][3];
extern const float SKY_FACE_UV[4][2];
// The point of the cube that face shows at texture coordinate (s, t), rows
// (t) top first; beyond the drawn range it goes on in the face's plane.
void sky_face_direction(int face, float s, float t, float out[3]);
