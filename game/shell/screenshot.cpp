// Screenshots of the current frame, numbered on from those already saved.
#include "files/file_index.h"
#include "files/services.h"
#include "ui/screen.h"
#include "game/shell/shell.h"
#include "render/image.h"

#include <GL/gl.h>
#include <cstdio>
#include <cstdlib>

int g_screenshot_counter;

// The frame as 8-bit RGB, rows bottom first; null when it cannot be held.
uint8_t *frame_read_rgb(int width, int height)
{
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384)
        return nullptr;
    uint8_t *rgb = (uint8_t *)malloc((size_t)width * height * 3);
    if (!rgb)
        return nullptr;
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, rgb);
    return rgb;
}

int screenshot_take()
{
    int number;
    if (g_screenshot_counter == 0) {
        number = screenshot_first_number(file_index_names());
        g_screenshot_counter = number + 1;
    } else {
        number = g_screenshot_counter++;
    }
    uint8_t *rgb = frame_read_rgb(g_view_width, g_view_height);
    if (!rgb)
        return 0;
    char name[64];
    snprintf(name, sizeof name, "@screenshot%03d.png", number);
    int ok = image_write_png_rgb(name, rgb, g_view_width, g_view_height);
    free(rgb);
    if (ok)
        message_printf("Saved \"screenshot%03d.png\"", number);
    return ok;
}
