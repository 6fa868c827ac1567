// Writing and reading the rider-info text.
#include "game/race/rider_info.h"

#include <cstdio>
#include <cstring>

// Converts between a set of rider fields and one line-based text, and keeps the received fields in
// a slot's entry. rider_info_parse runs rider_info_split first and then repacks the entry's texts
// from what it found. A null field is written as an empty one, so in the full form it comes back
// as an empty string and replaces the entry's value instead of keeping it.
static const char *rider_info_or_empty(const char *text) { return text ? text : ""; }

size_t rider_info_format(char *buffer, size_t size, const RiderInfoFields *fields)
{
    if (size == 0)
        return 0;
    const char *texts[7] = {fields->bike,         fields->rider_texture,  fields->bike_texture, fields->wheel_texture,
                            fields->helmet_texture, fields->number, fields->name};
    // The full form has four bars and two line feeds; the strict comparison below leaves a byte
    // for the terminator.
    size_t total = 6;
    for (int i = 0; i < 7; i++)
        total += strlen(rider_info_or_empty(texts[i]));
    int n;
    if (total < size)
        n = snprintf(buffer, size, "%s|%s|%s|%s|%s\n%s\n%s", rider_info_or_empty(texts[0]),
                     rider_info_or_empty(texts[1]), rider_info_or_empty(texts[2]), rider_info_or_empty(texts[3]),
                     rider_info_or_empty(texts[4]), rider_info_or_empty(texts[5]), rider_info_or_empty(texts[6]));
    else
        n = snprintf(buffer, size, "%s\n%s\n%s", rider_info_or_empty(texts[0]), rider_info_or_empty(texts[5]),
                     rider_info_or_empty(texts[6]));
    if (n < 0) {
        buffer[0] = 0;
        return 0;
    }
    // snprintf returns the length it wanted, so a cut text reports size - 1 instead.
    return (size_t)n < size ? (size_t)n : size - 1;
}

void rider_info_split(char *text, RiderInfoFields *fields)
{
    memset(fields, 0, sizeof *fields);
    if (!text)
        return;
    // The lines are cut apart before the bars are looked for, so a bar inside the number or name
    // stays part of it. The fields point into text, which has to outlive them.
    char *number = strchr(text, '\n');
    if (number) {
        *number++ = 0;
        fields->number = number;
        char *name = strchr(number, '\n');
        if (name) {
            *name++ = 0;
            char *end = strchr(name, '\n');
            if (end)
                *end = 0;
            fields->name = name;
        }
    }
    const char **slots[5] = {&fields->bike, &fields->rider_texture, &fields->bike_texture, &fields->wheel_texture,
                             &fields->helmet_texture};
    char *field = text;
    for (int i = 0; i < 5 && field; i++) {
        char *bar = strchr(field, '|');
        if (bar)
            *bar++ = 0;
        *slots[i] = field;
        field = bar;
    }
}

void rider_info_parse(RiderEntry *entry, char *text)
{
    RiderInfoFields fields;
    rider_info_split(text, &fields);
    if (fields.number) {
        memset(entry->number, 0, sizeof entry->number);
        // At most three characters are copied after the clearing, so the fourth stays the
        // terminator.
        strncpy(entry->number, fields.number, 3);
    }
    const char **stored[6] = {&entry->bike,         &entry->name,         &entry->rider_texture,
                              &entry->bike_texture, &entry->wheel_texture, &entry->helmet_texture};
    const char *given[6] = {fields.bike,         fields.name,          fields.rider_texture,
                            fields.bike_texture, fields.wheel_texture, fields.helmet_texture};
    // Packed afresh each time (the kept values may already live in the room).
    char room[RIDER_ENTRY_TEXT_BYTES];
    // Old values may point into entry->texts, so everything is gathered in room first and the
    // pointers are set only after the copy back.
    size_t used = 0;
    size_t at[6];
    int kept[6];
    for (int i = 0; i < 6; i++) {
        const char *value = given[i] ? given[i] : *stored[i];
        kept[i] = 0;
        if (!value)
            continue;
        size_t n = strlen(value) + 1;
        // A text that is too long is skipped without ending the loop; a shorter one after it can
        // still fit.
        if (n > sizeof room - used)
            continue;
        memcpy(room + used, value, n);
        at[i] = used;
        kept[i] = 1;
        used += n;
    }
    memcpy(entry->texts, room, used);
    for (int i = 0; i < 6; i++)
        *stored[i] = kept[i] ? entry->texts + at[i] : nullptr;
}
