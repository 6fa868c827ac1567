// Benchmarks that make bikes and load tracks run without a GL context:
// textures are numbers only, and the track's loading screen draws nothing.
#pragma once

#include "platform/vesk_window.h"
#include "render/texture.h"

namespace {

TextureId s_next_texture = 1;
TextureId bench_texture_create(const MipChain *, int, int, int, int) { return s_next_texture++; }
void bench_texture_destroy(TextureId) {}
void bench_texture_replace(TextureId, const MipChain *, int, int, int) {}
const TextureBackend BENCH_TEXTURE_BACKEND = {bench_texture_create, bench_texture_destroy, bench_texture_replace};

[[maybe_unused]] Surface *no_frame() { return nullptr; }

} // namespace
