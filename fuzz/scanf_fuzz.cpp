// The scanf dialect over arbitrary input with the kinds of formats the game's
// loaders use. The first byte picks the format.
#include "files/stream.h"
#include "fuzz/fuzz_stream.h"

// Applies one of eight formats up to eight times to the same stream, each round resuming where the
// last stopped, so leftovers of a failed match become the next round's input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    int which = data[0] % 8;
    FuzzStream f = fuzz_stream_open(data + 1, size - 1);
    if (!f.stream)
        return 0;
    int i[4] = {0};
    short h = 0;
    float v[3] = {0};
    double d = 0;
    long double l = 0;
    // Sized to the widths in the formats: %31s and %15[ each leave one byte for the terminator,
    // while %3c stores three characters without one.
    char word[32], set[16], chars[4];
    for (int round = 0; round < 8; round++) {
        int r = 0;
        switch (which) {
        case 0: r = stream_scanf(f.stream, " [ %f %f %f ] %lf", &v[0], &v[1], &v[2], &d); break;
        case 1: r = stream_scanf(f.stream, "%d %i %x %o", &i[0], &i[1], &i[2], &i[3]); break;
        case 2: r = stream_scanf(f.stream, " %31s %hd%n", word, &h, &i[0]); break;
        case 3: r = stream_scanf(f.stream, " %1[#]%*[^\n]", set); break;
        case 4: r = stream_scanf(f.stream, "%3c%15[a-z0-9_-]%Lf", chars, set, &l); break;
        case 5: r = stream_scanf(f.stream, "%2x%%%5d %*d", &i[0], &i[1]); break;
        case 6: r = stream_scanf(f.stream, " %15[^]=]=%f", set, &v[0]); break;
        default: r = stream_scanf(f.stream, "%lf,%lf%*[ \t]%d", &d, &d, &i[0]); break;
        }
        // Only a negative result ends the loop; zero conversions still allow another round.
        if (r < 0)
            break;
    }
    fuzz_stream_close(&f);
    return 0;
}
