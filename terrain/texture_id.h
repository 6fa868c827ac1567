// The terrain holds textures only as bare GL texture names.
#pragma once

#include <cstdint>

// Same type as the texture table's ids (a GL texture name); repeating an
// identical typedef is allowed, so either header may come first.
typedef uint32_t TextureId;
