// kvdata OUT_FOLDER FONT_FOLDER: makes the game's base data into OUT_FOLDER.
#include "tools/kvdata/kvdata.h"

#include <cstdio>

// The makers return nothing and count failures in one shared DataOutput, so a missing font does
// not stop the later makers.
int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: kvdata OUT_FOLDER FONT_FOLDER\n");
        return 2;
    }
    DataOutput out;
    out.folder = argv[1];
    out.font_folder = argv[2];
    make_fonts(&out);
    make_hud(&out);
    make_title(&out);
    make_sky(&out);
    make_props(&out);
    make_samples(&out);
    // Checked only after the last maker; status 1 can therefore leave a partly filled folder,
    // while 2 means nothing was started.
    if (out.failures) {
        fprintf(stderr, "kvdata: %d files could not be made\n", out.failures);
        return 1;
    }
    return 0;
}
