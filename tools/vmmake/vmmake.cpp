// vmmake: writes procedural ".vm" meshes (placeholders, test and fuzz seeds).
//   vmmake box OUT SX SY SZ            a closed box, VM1
//   vmmake grid OUT CX CY W H          a flat grid facing +z, VM1
//   vmmake strip OUT CELLS BONES       a vertical strip skinned to BONES bones, VM2
//   vmmake old OUT CX CY               a grid in the older form without a magic
//   vmmake parts OUT                   a VM1 file with a specular, a reflective and a self-lit part
#include "tools/vmmake/vm_write.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

static int usage()
{
    fprintf(stderr, "usage: vmmake box|grid|strip|old|parts OUT [numbers...]\n");
    return 2;
}

static float number(int argc, char **argv, int i, float fallback)
{
    return i < argc ? (float)atof(argv[i]) : fallback;
}

int main(int argc, char **argv)
{
    if (argc < 3)
        return usage();
    const char *kind = argv[1];
    std::string text;
    if (!strcmp(kind, "box")) {
        text = vm_text(1, 0, {vm_box(number(argc, argv, 3, 1), number(argc, argv, 4, 1), number(argc, argv, 5, 1))});
    } else if (!strcmp(kind, "grid")) {
        text = vm_text(1, 0, {vm_grid((int)number(argc, argv, 3, 2), (int)number(argc, argv, 4, 2),
                                      number(argc, argv, 5, 1), number(argc, argv, 6, 1))});
    } else if (!strcmp(kind, "strip")) {
        int bones = (int)number(argc, argv, 4, 3);
        text = vm_text(2, bones, {vm_skinned_strip((int)number(argc, argv, 3, 4), 0.5f, 2, bones)});
    } else if (!strcmp(kind, "old")) {
        text = vm_old_text(vm_grid((int)number(argc, argv, 3, 2), (int)number(argc, argv, 4, 1), 1, 1));
    } else if (!strcmp(kind, "parts")) {
        VmPart shiny = vm_box(1, 1, 1), chrome = vm_grid(2, 2, 1, 1), lamp = vm_grid(1, 1, 0.2f, 0.2f);
        shiny.mode = 64;
        chrome.mode = -1;
        chrome.strength = 0.8f;
        lamp.mode = -2;
        lamp.colour[0] = 1;
        lamp.colour[1] = 0.9f;
        lamp.colour[2] = 0.2f;
        text = vm_text(1, 0, {shiny, chrome, lamp});
    } else {
        return usage();
    }
    FILE *file = fopen(argv[2], "wb");
    if (!file) {
        fprintf(stderr, "vmmake: can't create %s\n", argv[2]);
        return 1;
    }
    int ok = fwrite(text.data(), 1, text.size(), file) == text.size();
    if (fclose(file) != 0 || !ok) {
        fprintf(stderr, "vmmake: can't write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
