// The readers kvbomb's child runs, one per kind of input. Names starting
// with "@" are in the case folder, the only search folder.
#pragma once

#include <string>

// 1 when the game's reader took the input, 0 when it refused it.
typedef int (*Reader)(const std::string &dir);

int read_archive(const std::string &dir);
int read_billboards(const std::string &dir);
int read_cameras(const std::string &dir);
int read_config(const std::string &dir);
int read_demo(const std::string &dir);
int read_demo_body(const std::string &dir);
int read_desc(const std::string &dir);
int read_edinfo(const std::string &dir);
int read_engine_table(const std::string &dir);
int read_flaggers(const std::string &dir);
int read_font(const std::string &dir);
int read_lighting(const std::string &dir);
int read_line_record(const std::string &dir);
int read_model(const std::string &dir);
int read_png(const std::string &dir);
int read_rgba(const std::string &dir);
int read_series(const std::string &dir);
int read_setup(const std::string &dir);
int read_shape(const std::string &dir);
int read_statues(const std::string &dir);
int read_terrain(const std::string &dir);
int read_texture(const std::string &dir);
int read_texturelist(const std::string &dir);
int read_timing_gates(const std::string &dir);

// Textures and terrain render targets that need no GL.
void bomb_backends_fake();
