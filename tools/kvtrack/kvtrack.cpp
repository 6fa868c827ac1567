// kvtrack: writes the game's generated tracks into a data folder.
//   kvtrack OUT [compact|full|classic ...]    the named tracks (all three words: every track)
//   kvtrack preview OUT compact|full PNG SIZE a top-down picture of a generated track
#include "tools/kvtrack/track_gen.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

static const TrackSpec *spec_named(const char *word)
{
    if (!strcmp(word, "compact"))
        return &TRACK_COMPACT;
    if (!strcmp(word, "full"))
        return &TRACK_FULL;
    if (!strcmp(word, "classic"))
        return &TRACK_COMPACT_CLASSIC;
    return nullptr;
}

static int usage()
{
    fprintf(stderr, "usage: kvtrack OUT [compact|full|classic ...]\n"
                    "       kvtrack preview OUT compact|full|classic PNG SIZE\n");
    return 2;
}

int main(int argc, char **argv)
{
    if (argc >= 2 && !strcmp(argv[1], "preview")) {
        if (argc != 6 || !spec_named(argv[3]))
            return usage();
        int size = atoi(argv[5]);
        if (size < 16 || size > 8192)
            return usage();
        return track_preview_write(argv[2], spec_named(argv[3]), argv[4], size) ? 0 : 1;
    }
    if (argc < 3)
        return usage();
    for (int i = 2; i < argc; i++)
        if (!spec_named(argv[i]))
            return usage();
    for (int i = 2; i < argc; i++)
        if (!track_generate(argv[1], spec_named(argv[i])))
            return 1;
    return 0;
}
