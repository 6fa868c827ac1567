// A GL texture name. Those handed out by name belong to the texture table and
// are never freed by the holders, which keep bare ids.
#pragma once

typedef unsigned int TextureId;
