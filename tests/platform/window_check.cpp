// Opens the game window, draws a small scene each frame, takes the input events
// and closes when the close box is pressed, as the game's main loop does.
// usage: window_check [screenshot.ppm]
// Without a display it reports a skip (77). The close box is "pressed" by the
// program itself after a few frames, so it also runs unattended.
#include "platform/vesk.h"
#include "platform/host/host_window.h"

#include <GL/gl.h>
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

// The picture depends only on the frame number and the surface size. It draws into the current GL
// context, so call it between vesk_gl_begin_frame and vesk_gl_end_frame.
static void draw(const Surface *s, int frame)
{
    glViewport(0, 0, s->width, s->height);
    glClearColor(0.45f, 0.65f, 0.9f, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Both axes run from -1 to 1 at any window size, so the dirt's top edge at -0.3 lies 35% of
    // the way up: row 168 of 480.
    glOrtho(-1, 1, -1, 1, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // Dirt.
    glBegin(GL_QUADS);
    glColor3f(0.45f, 0.3f, 0.15f);
    glVertex2f(-1, -1);
    glVertex2f(1, -1);
    glColor3f(0.6f, 0.42f, 0.2f);
    glVertex2f(1, -0.3f);
    glVertex2f(-1, -0.3f);
    glEnd();
    // A wheel turning.
    glTranslatef(0, -0.05f, 0);
    // GL applies the last transform to the vertices first, so the wheel spins about its own centre
    // and is then moved. At 6 degrees a frame, 60 frames make one turn.
    glRotatef((float)frame * 6, 0, 0, 1);
    glBegin(GL_TRIANGLE_FAN);
    glColor3f(0.1f, 0.1f, 0.1f);
    glVertex2f(0, 0);
    // Twelve triangles need 13 rim points: i = 12 comes back to the angle and colour of i = 0 and
    // closes the wheel.
    for (int i = 0; i <= 12; i++) {
        float a = (float)i * 6.2831853f / 12;
        glColor3f(i % 2 ? 0.9f : 0.2f, i % 2 ? 0.5f : 0.2f, 0.1f);
        glVertex2f(0.25f * SDL_cosf(a), 0.25f * SDL_sinf(a));
    }
    glEnd();
}

// Returns 1 only when the file opened and closed without error. It must run before the swap, which
// leaves the back buffer's contents undefined.
static int screenshot(const char *path, const Surface *s)
{
    std::vector<unsigned char> pixels((size_t)s->width * (size_t)s->height * 3);
    // By default GL pads each row to a multiple of 4 bytes. A 641-pixel row would take 1924 bytes
    // instead of 1923 and overrun the vector.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, s->width, s->height, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    FILE *f = fopen(path, "wb");
    if (!f)
        return 0;
    fprintf(f, "P6\n%d %d\n255\n", s->width, s->height);
    // GL hands back the bottom row first and PPM wants the top row first, so the rows are written
    // in reverse.
    for (int y = s->height - 1; y >= 0; y--)
        fwrite(&pixels[(size_t)y * (size_t)s->width * 3], 1, (size_t)s->width * 3, f);
    return fclose(f) == 0;
}

int main(int argc, char **argv)
{
    const char *display = getenv("DISPLAY");
    if (!display || !display[0]) {
        printf("window_check: no display, skipped\n");
        return 77;
    }
    Window *window = vesk_gl_window_open("Korvale", 640, 480, 32, 0, 16, 0, 0);
    if (!window) {
        fprintf(stderr, "window_check: can't open the window\n");
        return 1;
    }
    int frames = 0, keys = 0, characters = 0, closed = 0;
    while (!closed) {
        int code, pressed;
        while (vesk_event_next(window, &code, &pressed)) {
            if (code == EVENT_CLOSE)
                closed = 1;
            else if (code >= EVENT_KEY_BASE && code < EVENT_KEY_BASE + 0x200)
                keys++;
            else if (code < 256)
                characters++;
        }
        if (closed)
            break;
        Surface *s = vesk_gl_begin_frame(window);
        // A pass without a frame leaves the count alone, so the scripted steps at 10 and 30 wait
        // for frames really drawn.
        if (!s) {
            vesk_sleep(0, 62500);
            continue;
        }
        draw(s, frames);
        // The count has not gone up yet, so this is the 21st picture, with the wheel at 120
        // degrees.
        if (frames == 20 && argc > 1 && !screenshot(argv[1], s)) {
            fprintf(stderr, "window_check: can't write %s\n", argv[1]);
            return 1;
        }
        frames++;
        if (!vesk_gl_end_frame(window))
            break;
        if (frames == 10) {
            // Someone types "Go" and presses Enter...
            SDL_Event e;
            SDL_zero(e);
            e.type = SDL_TEXTINPUT;
            e.text.windowID = host_window_id((HostWindow *)vesk_window_handle(window));
            SDL_strlcpy(e.text.text, "Go", sizeof e.text.text);
            SDL_PushEvent(&e);
            SDL_zero(e);
            e.type = SDL_KEYDOWN;
            e.key.windowID = host_window_id((HostWindow *)vesk_window_handle(window));
            e.key.keysym.scancode = SDL_SCANCODE_RETURN;
            e.key.keysym.sym = SDLK_RETURN;
            SDL_PushEvent(&e);
            // SDL copies a pushed event, so e can be reused: only the type changes, and the
            // release keeps the window and key of the press.
            e.type = SDL_KEYUP;
            SDL_PushEvent(&e);
        }
        if (frames == 30) {
            // ...and then the close box.
            SDL_Event e;
            SDL_zero(e);
            e.type = SDL_WINDOWEVENT;
            e.window.event = SDL_WINDOWEVENT_CLOSE;
            e.window.windowID = host_window_id((HostWindow *)vesk_window_handle(window));
            SDL_PushEvent(&e);
        }
    }
    vesk_gl_window_close(window);
    printf("window_check: %d frames, %d key events, %d characters, %s\n", frames, keys, characters,
           closed ? "closed by the close box" : "ended by the frame limit");
    // Two key events (Enter down and up), three characters ('G', 'o', 13).
    return closed && keys == 2 && characters == 3 ? 0 : 1;
}
