// Skin names (from settings and other riders) and bike-texture text (from the
// image files) against the skin-name splitter and the number-plate colour reader.
// The input is the base name, a zero byte, the skin name, a zero byte, then text.
#include "bike/physics/bike.h"

#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string bytes((const char *)data, size);
    size_t first = bytes.find('\0');
    size_t second = first == std::string::npos ? std::string::npos : bytes.find('\0', first + 1);
    std::string base = bytes.substr(0, first);
    std::string skin = first == std::string::npos ? "" : bytes.substr(first + 1, second - first - 1);
    std::string text = second == std::string::npos ? bytes : bytes.substr(second + 1);

    const char *extensions[] = {".vm", ".foo", ""};
    for (const char *extension : extensions) {
        char *name = skin_variant_name(base.c_str(), skin.c_str(), extension);
        if (name && strlen(name) > base.size() + skin.size() + strlen(extension))
            abort();
        free(name);
    }
    unsigned char colour[3] = {1, 2, 3};
    number_plate_colour(text.c_str(), "[numberbackground:", colour);
    number_plate_colour(text.c_str(), "[numberforeground:", colour);
    return 0;
}
