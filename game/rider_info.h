// The rider-info text: bike model, four skin textures, number and name, as the
// client sends its own and the server sends everyone's.
//   full form:  "model|rider|bike|wheel|helmet\nnumber\nname"
//   short form: "model\nnumber\nname"
#pragma once

#include <cstddef>

// The fields of one text; null = not in the text.
struct RiderInfoFields {
    const char *bike;
    const char *rider_texture;
    const char *bike_texture;
    const char *wheel_texture;
    const char *helmet_texture;
    const char *number;
    const char *name;
};

// What a slot races with: interned texts, a number of at most 3 characters.
struct RiderEntry {
    const char *bike;
    const char *rider_texture;
    const char *bike_texture;
    const char *wheel_texture;
    const char *helmet_texture;
    const char *name;
    char number[4];
};

// Writes the full form when it fits the buffer, else the short form, cut to
// the buffer when even that does not fit. Null fields are empty. Returns the
// length written (without the terminator).
size_t rider_info_format(char *buffer, size_t size, const RiderInfoFields *fields);
// Splits text in place; fields the text lacks are left null.
void rider_info_split(char *text, RiderInfoFields *fields);
// Splits text in place and stores what it holds in entry; fields it lacks keep
// the entry's values.
void rider_info_parse(RiderEntry *entry, char *text);
// The player's text from the bike-setup settings (client_info.cpp).
size_t client_info_text(char *buffer, size_t size);
