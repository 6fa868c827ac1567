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

// Room for the texts of one entry: a whole datagram's worth.
#define RIDER_ENTRY_TEXT_BYTES 1024

// What a slot races with: texts (null = none), a number of at most 3
// characters. What rider_info_parse stores lives in the entry's own texts, so
// a server naming riders without end costs no more than the slots it names.
struct RiderEntry {
    const char *bike;
    const char *rider_texture;
    const char *bike_texture;
    const char *wheel_texture;
    const char *helmet_texture;
    const char *name;
    char number[4];
    char texts[RIDER_ENTRY_TEXT_BYTES];
};

// Writes the full form when it fits the buffer, else the short form, cut to
// the buffer when even that does not fit. Null fields are empty. Returns the
// length written (without the terminator).
size_t rider_info_format(char *buffer, size_t size, const RiderInfoFields *fields);
// Splits text in place; fields the text lacks are left null.
void rider_info_split(char *text, RiderInfoFields *fields);
// Splits text in place and stores what it holds in entry; fields it lacks keep
// the entry's values. The entry's texts are copied into its own room, model
// and name first; a field that no longer fits there is dropped (null).
void rider_info_parse(RiderEntry *entry, char *text);
// The player's text from the bike-setup settings (client_info.cpp).
size_t client_info_text(char *buffer, size_t size);
