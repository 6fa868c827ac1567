// The GL window under a real (virtual) display: frames, hidden windows, the
// frame limit switch, window messages, display switches, mouse and cursor devices.
// Each case runs in a child of its own: the display connection and the library's
// once-per-run state must start fresh.
#include "platform/host/host_window.h"
#include "platform/window_record.h"
#include "tests/common/test_util.h"

#include <GL/gl.h>
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A failure inside the child can reach the parent only through the exit status, so the check
// prints to stderr and leaves with 1, where the parent expects 0. _exit ends the child at once,
// without running exit handlers or destructors. The do/while makes the macro a single statement,
// so it also works as the body of a for without braces.
#define CHILD_CHECK(cond)                                                      \
    do {                                                                       \
        if (!(cond)) {                                                         \
            fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #cond); \
            _exit(1);                                                          \
        }                                                                      \
    } while (0)

bool have_display()
{
    const char *display = getenv("DISPLAY");
    return display && display[0];
}

// GTEST_SKIP returns from the function it stands in, so this belongs directly in the test body,
// ahead of run_in_child. Inside the child's lambda it would not skip the test.
#define NEED_DISPLAY()                                         \
    do {                                                       \
        if (!have_display())                                   \
            GTEST_SKIP() << "no display (run under xvfb-run)"; \
    } while (0)

// Points the library's log at a file in a fresh directory. Build it inside the child and before
// the window opens: the variable is then set when the first lines are logged, and the parent's
// environment stays as it was.
struct LoggedChild {
    std::string dir, log;
    LoggedChild()
    {
        dir = temp_dir_make("window");
        log = dir + "/log.txt";
        setenv("VESK_LOGFILE", log.c_str(), 1);
    }
    std::string text()
    {
        vesk_log(nullptr);
        return file_read_all(log);
    }
    ~LoggedChild() { temp_dir_remove(dir); }
};

// The fourth argument holds the colour bits and can have VESK_WINDOW_FULLSCREEN or'ed in; the
// seventh is the number of stencil bits. Cases that test those values call vesk_gl_window_open
// themselves.
Window *open_game_window(int width = 320, int height = 240)
{
    return vesk_gl_window_open("Korvale", width, height, 32, 0, 16, 0, 0);
}

// Only queues the event. The window record changes when the queue is next pumped, through
// vesk_window_pump or vesk_event_next, so a check made straight after this call still sees the old
// state. For a size change, data1 and data2 are the new width and height.
void push_window_event(Window *w, uint8_t kind, int data1 = 0, int data2 = 0)
{
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = host_window_id(w->native);
    e.window.event = kind;
    e.window.data1 = data1;
    e.window.data2 = data2;
    e.window.timestamp = SDL_GetTicks();
    SDL_PushEvent(&e);
}

// Covers one whole life of a window: open, draw with fixed-function GL, read the pixels back,
// swap, close, and then compare the log with the expected order of steps.
TEST(GlWindow, OpenDrawReadBackAndClose)
{
    NEED_DISPLAY();
    EXPECT_EQ(run_in_child([] {
                  LoggedChild logged;
                  Window *w = open_game_window();
                  // 32 bits were asked for, but the record holds 24. A request for 16 stays 16, as
                  // the next case checks.
                  CHILD_CHECK(w && w->gl && w->gl->colour_bits == 24);
                  // No screen saver or monitor power-off while the game's window is open.
                  CHILD_CHECK(!SDL_IsScreenSaverEnabled());
                  Surface *s = vesk_gl_begin_frame(w);
                  // A GL frame's surface carries only the size. There is no pixel memory behind
                  // it, so drawing has to go through GL.
                  CHILD_CHECK(s && s->pixels == nullptr && s->pitch == 0);
                  CHILD_CHECK(s->width == 320 && s->height == 240);
                  // A compatibility context: fixed-function drawing works.
                  GLint profile = 0;
                  glGetIntegerv(0x9126 /* GL_CONTEXT_PROFILE_MASK */, &profile);
                  // A context older than profiles answers the query with an error and leaves
                  // profile at 0. Clearing that error here keeps it out of the glGetError check
                  // after the drawing.
                  glGetError();
                  CHILD_CHECK(!(profile & 1));  // never the core profile
                  glViewport(0, 0, s->width, s->height);
                  glClearColor(0, 0, 1, 1);
                  glClear(GL_COLOR_BUFFER_BIT);
                  glMatrixMode(GL_PROJECTION);
                  glLoadIdentity();
                  // The window is mapped to a unit square with its origin at the bottom left, so
                  // the yellow quad from 0.5 to 1 covers the upper right quarter: x from 160 and y
                  // from 120 in a 320 x 240 window.
                  glOrtho(0, 1, 0, 1, -1, 1);
                  glMatrixMode(GL_MODELVIEW);
                  glLoadIdentity();
                  glColor3f(1, 1, 0);
                  glBegin(GL_QUADS);
                  glVertex2f(0.5f, 0.5f);
                  glVertex2f(1, 0.5f);
                  glVertex2f(1, 1);
                  glVertex2f(0.5f, 1);
                  glEnd();
                  unsigned char corner[4] = {0}, centre[4] = {0};
                  // The pixels are read before vesk_gl_end_frame, because the back buffer is
                  // undefined after a swap. (10, 10) lies in the blue background; (240, 180) is
                  // 0.75 of each side, the middle of the yellow quad.
                  glReadBuffer(GL_BACK);
                  glReadPixels(10, 10, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, corner);
                  glReadPixels(240, 180, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, centre);
                  CHILD_CHECK(corner[0] == 0 && corner[1] == 0 && corner[2] == 255);
                  CHILD_CHECK(centre[0] == 255 && centre[1] == 255 && centre[2] == 0);
                  CHILD_CHECK(glGetError() == GL_NO_ERROR);
                  CHILD_CHECK(vesk_gl_end_frame(w) != 0);
                  CHILD_CHECK(vesk_gl_proc_address("glActiveTextureARB") != nullptr);
                  vesk_gl_window_close(w);
                  // Read after the window is closed, since the list below ends with the shutdown
                  // lines.
                  std::string text = logged.text();
                  const char *lines[] = {"Options:\n", "threaded: [off]\n", "Creating window\n",
                                         "Choosing pixel format\n", "Setting pixel format 1\n",
                                         "Creating OpenGL context\n", "Deleting OpenGL context\n",
                                         "Destroying window\n", "Window shutdown complete\n"};
                  size_t at = 0;
                  for (const char *line : lines) {
                      // Each search starts where the last match was found, so the lines must come
                      // in this order, while other lines may stand between them.
                      at = text.find(line, at);
                      if (at == std::string::npos) {
                          fprintf(stderr, "missing or out of order: %s", line);
                          _exit(1);
                      }
                  }
                  _exit(0);
              }),
              0);
}

// A width and height of 0 ask for the desktop's size. Both the window record and the first frame's
// surface must report it, and the 16-bit depth must not be raised to a deeper one.
TEST(GlWindow, ZeroSizeIsTheDesktopAndSixteenBitsStaySixteen)
{
    NEED_DISPLAY();
    EXPECT_EQ(run_in_child([] {
                  Window *w = vesk_gl_window_open("Korvale", 0, 0, 16, 0, 16, 0, 0);
                  CHILD_CHECK(w && w->gl->colour_bits == 16 && w->colour_bits == 16);
                  int desktop_w = 0, desktop_h = 0;
                  CHILD_CHECK(vesk_desktop_size(&desktop_w, &desktop_h));
                  CHILD_CHECK(w->width == desktop_w && w->height == desktop_h);
                  Surface *s = vesk_gl_begin_frame(w);
                  CHILD_CHECK(s && s->width == desktop_w && s->height == desktop_h);
                  vesk_gl_end_frame(w);
                  vesk_gl_window_close(w);
                  _exit(0);
              }),
              0);
}

TEST(GlWindow, AnImpossiblePixelFormatFailsCleanly)
{
    NEED_DISPLAY();
    EXPECT_EQ(run_in_child([] {
                  LoggedChild logged;
                  // No visual has 200 stencil bits.
                  Window *w = vesk_gl_window_open("Korvale", 320, 240, 32, 0, 16, 200, 0);
                  // A failed open returns null and has already cleaned up after itself: the log
                  // shows the shutdown finishing, but no context being deleted, because none was
                  // made. The caller has nothing to close.
                  CHILD_CHECK(w == nullptr);
                  std::string text = logged.text();
                  CHILD_CHECK(text.find("Error: Can't create window!\n") != std::string::npos);
                  CHILD_CHECK(text.find("Deleting OpenGL context") == std::string::npos);
                  CHILD_CHECK(text.find("Window shutdown complete\n") != std::string::npos);
                  // A later open with a sound format works.
                  w = open_game_window();
                  // Opening again in the same process shows that the failed attempt left no state
                  // behind that blocks a later window.
                  CHILD_CHECK(w && vesk_gl_begin_frame(w));
                  vesk_gl_end_frame(w);
                  vesk_gl_window_close(w);
                  _exit(0);
              }),
              0);
}

// A window that can't be drawn to must answer with a null frame at once, so that the main loop can
// go on handling events. A null frame is not ended: vesk_gl_end_frame is called only after a begin
// that gave a surface.
TEST(GlWindow, HiddenWindowGivesNoFrameWithoutBlocking)
{
    NEED_DISPLAY();
    EXPECT_EQ(run_in_child([] {
                  Window *w = open_game_window();
                  CHILD_CHECK(w);
                  host_window_hide(w->native);
                  int64_t start = SDL_GetTicks64();
                  for (int i = 0; i < 100; i++)
                      CHILD_CHECK(vesk_gl_begin_frame(w) == nullptr);
                  // A hundred refused frames must take less than a second together, under 10 ms
                  // each on average. A begin that waited for the window to appear would go far
                  // past that.
                  CHILD_CHECK(SDL_GetTicks64() - start < 1000);
                  host_window_show(w->native);
                  Surface *s = vesk_gl_begin_frame(w);
                  CHILD_CHECK(s);
                  vesk_gl_end_frame(w);
                  // During a mode switch (busy) there is no frame either.
                  vesk_window_set_busy(w, 1);
                  CHILD_CHECK(vesk_gl_begin_frame(w) == nullptr);
                  // The busy mark is lifted by hand here, and the very next begin must give a
                  // frame again without a pump in between.
                  vesk_window_set_busy(w, 0);
                  CHILD_CHECK(vesk_gl_begin_frame(w) != nullptr);
                  vesk_gl_end_frame(w);
                  vesk_gl_window_close(w);
                  _exit(0);
              }),
              0);
}

// With the switch at 3, the third vesk_gl_end_frame returns 0 and a main loop written this way
// stops by itself.
TEST(GlWindow, FrameLimitSwitchEndsTheLoop)
{
    NEED_DISPLAY();
    EXPECT_EQ(run_in_child([] {
                  setenv("VESK_HOST_FRAMES", "3", 1);
                  Window *w = open_game_window();
                  CHILD_CHECK(w);
                  int frames = 0;
                  // The bound of 100 is there only so that the test ends if the limit does not
                  // work. A frame is counted before it is ended, so the last one is included and
                  // the total is exactly 3.
                  for (int i = 0; i < 100; i++) {
                      Surface *s = vesk_gl_begin_frame(w);
                      if (!s)
                          continue;
                      glClear(GL_COLOR_BUFFER_BIT);
                      frames++;
                      if (!vesk_gl_end_frame(w))
                          break;
                  }
                  CHILD_CHECK(frames == 3);
                  vesk_gl_window_close(w);
                  _exit(0);
              }),
              0);
}

// Scripted runs: "+key" holds a key over frames until "-key" lets it go, and a
// listed frame's picture is written to its file before that frame's swap.
TEST(GlWindow, ScriptedKeysHoldAndShotsShowTheirFrame)
{
    NEED_DISPLAY();
    // The directory is made and removed by the parent, because the picture is checked after the
    // child has exited. The child gets a copy of the path.
    std::string dir = temp_dir_make("shots");
    std::string shot = dir + "/frame2.ppm";
    EXPECT_EQ(run_in_child([shot] {
                  // Script frames count from 1 while the arrays below count from 0: "1:+x" shows
                  // up in seen[0], "3:-x" in seen[2] and "4:Return" in seen[3]. Both variables are
                  // set before the window opens.
                  setenv("VESK_HOST_KEYS", "1:+x 3:-x 4:Return", 1);
                  setenv("VESK_HOST_SHOTS", ("2:" + shot).c_str(), 1);
                  Window *w = open_game_window();
                  CHILD_CHECK(w);
                  int code = 0, pressed = 0;
                  // Events left from opening the window are thrown away, so that seen[0] holds
                  // only what the script produced.
                  while (vesk_event_next(w, &code, &pressed)) {
                  }
                  // Each frame a colour of its own, and the events it leaves.
                  const float colours[4][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}};
                  std::vector<std::pair<int, int>> seen[4];
                  for (int f = 0; f < 4; f++) {
                      Surface *s = vesk_gl_begin_frame(w);
                      CHILD_CHECK(s);
                      glClearColor(colours[f][0], colours[f][1], colours[f][2], 1);
                      glClear(GL_COLOR_BUFFER_BIT);
                      CHILD_CHECK(vesk_gl_end_frame(w));
                      // The queue is emptied after every swap, which ties each event to the frame
                      // that caused it. The code 0xDEAD is the close event and is kept out of the
                      // lists.
                      while (vesk_event_next(w, &code, &pressed))
                          if (code != 0xDEAD)
                              seen[f].push_back({code, pressed});
                  }
                  vesk_gl_window_close(w);
                  // Frame 1 leaves a single press. Frame 2 leaves nothing, so a held key does not
                  // repeat, and frame 3 brings the release with the same code as the press.
                  CHILD_CHECK(seen[0].size() == 1 && seen[0][0].second == 1);
                  CHILD_CHECK(seen[1].empty());
                  CHILD_CHECK(seen[2].size() == 1 && seen[2][0].first == seen[0][0].first && seen[2][0].second == 0);
                  // Return pressed and let go in one frame (a character event may come between).
                  CHILD_CHECK(seen[3].size() >= 2 && seen[3].front().second == 1 && seen[3].back().second == 0 &&
                              seen[3].front().first == seen[3].back().first &&
                              seen[3].front().first != seen[0][0].first);
                  _exit(0);
              }),
              0);
    FILE *f = fopen(shot.c_str(), "rb");
    ASSERT_TRUE(f);
    int width = 0, height = 0, max = 0;
    ASSERT_EQ(3, fscanf(f, "P6 %d %d %d", &width, &height, &max));
    // The header ends with one whitespace byte before the pixels. It is taken with fgetc because a
    // blank in the scanf pattern would also swallow leading pixel bytes that happen to look like
    // whitespace.
    fgetc(f);
    EXPECT_EQ(320, width);
    EXPECT_EQ(240, height);
    EXPECT_EQ(255, max);
    // Frame 2 was cleared green: the top-left and bottom-right pixels say so.
    std::string pixels((size_t)width * height * 3, 0);
    // 320 x 240 x 3 makes 230400 bytes, and a shorter file fails here.
    ASSERT_EQ(pixels.size(), fread(&pixels[0], 1, pixels.size(), f));
    fclose(f);
    // Green belongs to frame 2 alone, so a shot taken one frame early would be red and one frame
    // late blue. The casts matter where char is signed: 255 would otherwise compare as -1.
    for (size_t at : {(size_t)0, pixels.size() - 3}) {
        EXPECT_EQ(0, (uint8_t)pixels[at]);
        EXPECT_EQ(255, (uint8_t)pixels[at + 1]);
        EXPECT_EQ(0, (uint8_t)pixels[at + 2]);
    }
    temp_dir_remove(dir);
}

// Frames are paced by the display: the context asks for adaptive vertical sync,
// and for plain vertical sync when the driver refuses that.
int g_swap_adaptive_result; // what the driver answers to -1
// Each case runs in its own child and fills that child's copy, so the string is empty again when
// the next case starts.
std::string g_swap_asked;   // the intervals asked for, in order

int g_swap_plain_result;    // and to 1

// Takes the place of the driver's swap interval call: -1 asks for adaptive sync and 1 for plain
// sync, and a result of 0 means accepted, -1 refused. Requests are joined with blanks, so a
// refused -1 followed by 1 reads "-1 1".
int recording_swap_interval(int interval)
{
    g_swap_asked += (g_swap_asked.empty() ? "" : " ") + std::to_string(interval);
    return interval == -1 ? g_swap_adaptive_result : g_swap_plain_result;
}

TEST(GlWindow, SwapsFollowTheDisplaysVerticalSync)
{
    NEED_DISPLAY();
    // A driver that refuses both leaves the pace to the frame loop: the
    // display's refresh rate (a sane one where the display does not say). The
    // test switch refuses swap control on a driver that would take it.
    struct Case {
        // The first two fields are the driver's answers. asked is the exact list of requests
        // expected, and paced_by_loop tells whether the frame loop has to keep time itself. In the
        // second row adaptive sync is refused and plain sync accepted: "-1 1", with no pacing by
        // the loop.
        int adaptive_result, plain_result, switch_refuses;
        const char *asked;
        int paced_by_loop;
    } cases[] = {
        {0, 0, 0, "-1", 0},
        {-1, 0, 0, "-1 1", 0},
        {-1, -1, 0, "-1 1", 1},
        {0, 0, 1, "", 1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(run_in_child([&] {
                      // Only the child's environment changes.
                      if (c.switch_refuses)
                          setenv("VESK_HOST_NO_SWAP_CONTROL", "1", 1);
                      else
                          unsetenv("VESK_HOST_NO_SWAP_CONTROL");
                      g_swap_adaptive_result = c.adaptive_result;
                      g_swap_plain_result = c.plain_result;
                      // The answers and the hook must be in place before the window opens, or the
                      // requests made while it opens would go to the real driver.
                      g_host_gl_set_swap_interval = recording_swap_interval;
                      Window *w = open_game_window();
                      CHILD_CHECK(w);
                      // Asked while the window still exists; the checks come after the close.
                      int rate = vesk_gl_frame_pace_rate(w);
                      vesk_gl_window_close(w);
                      // A rate of 0 means the display paces the swaps. When the loop does it, the
                      // rate depends on the display, so any value from 20 to 500 is accepted.
                      if (c.paced_by_loop ? !(rate >= 20 && rate <= 500) : rate != 0) {
                          fprintf(stderr, "frame loop pace %d\n", rate);
                          _exit(1);
                      }
                      // Comparing the whole string catches a missing request, an extra one and a
                      // wrong order alike. With the switch set it must stay empty: the driver is
                      // not asked at all.
                      if (g_swap_asked != c.asked) {
                          fprintf(stderr, "asked for \"%s\", not \"%s\"\n", g_swap_asked.c_str(), c.asked);
                          _exit(1);
                      }
                      _exit(0);
                  }),
                  0)
            << "driver answers " << c.adaptive_result << " to adaptive sync, switch " << c.switch_refuses;
    }
}

// Feeds SDL events in at one end and checks the codes that come out at the other, then the time
// stamps and the size message, all on one window.
TEST(GlWindow, MessagesBecomeEvents)
{
    NEED_DISPLAY();
    EXPECT_EQ(run_in_child([] {
                  LoggedChild logged;
                  Window *w = open_game_window();
                  CHILD_CHECK(w);
                  uint32_t id = host_window_id(w->native);
                  int code = 0, pressed = 0;
                  // Opening the window may leave events of its own. They are removed first because
                  // the list below is matched one by one from the head of the queue.
                  while (vesk_event_next(w, &code, &pressed)) {
                  }
                  SDL_Event e;
                  SDL_zero(e);
                  e.type = SDL_KEYDOWN;
                  e.key.windowID = id;
                  e.key.timestamp = SDL_GetTicks();
                  e.key.keysym.scancode = SDL_SCANCODE_RCTRL;
                  e.key.keysym.sym = SDLK_RCTRL;
                  e.key.keysym.mod = KMOD_RCTRL;
                  SDL_PushEvent(&e);
                  // SDL copied the first event, so e is reused. The modifier stays at right Ctrl,
                  // and that is what turns the H into a control character.
                  e.key.keysym.scancode = SDL_SCANCODE_H;
                  e.key.keysym.sym = SDLK_h;
                  SDL_PushEvent(&e);
                  // Only Ctrl is let go, with the modifier cleared, so the expected list has no
                  // release for H.
                  e.type = SDL_KEYUP;
                  e.key.keysym.mod = 0;
                  e.key.keysym.scancode = SDL_SCANCODE_RCTRL;
                  e.key.keysym.sym = SDLK_RCTRL;
                  SDL_PushEvent(&e);
                  push_window_event(w, SDL_WINDOWEVENT_CLOSE);
                  // Right Ctrl down, H down, the character 8, right Ctrl up, close. H is the
                  // eighth letter, so Ctrl+H gives 8. No SDL text event was pushed: the character
                  // comes from the key press itself and follows it directly.
                  int want[][2] = {{0x111D, 1}, {0x1023, 1}, {8, 1}, {0x111D, 0}, {0xDEAD, 1}};
                  for (auto &wanted : want) {
                      CHILD_CHECK(vesk_event_next(w, &code, &pressed));
                      if (code != wanted[0] || pressed != wanted[1]) {
                          fprintf(stderr, "got %#x %d, want %#x %d\n", code, pressed, wanted[0], wanted[1]);
                          _exit(1);
                      }
                  }
                  // The close box only asked: the window is still there.
                  Surface *s = vesk_gl_begin_frame(w);
                  CHILD_CHECK(s);
                  vesk_gl_end_frame(w);

                  // Stamps: due events come out, later ones wait.
                  int now_s, now_us;
                  vesk_time(&now_s, &now_us);
                  vesk_window_push_event(w, 0x1011, 1, now_s + 100, 0);
                  // The event is stamped 100 seconds ahead. Asked for events up to now, the queue
                  // gives none and keeps it; asked up to exactly its stamp, it hands it over, so
                  // the limit is inclusive.
                  CHILD_CHECK(!vesk_event_next_until(w, &code, &pressed, now_s, now_us));
                  CHILD_CHECK(vesk_event_next_until(w, &code, &pressed, now_s + 100, 0) && code == 0x1011);

                  // Size messages set the window's size once the GL context exists.
                  push_window_event(w, SDL_WINDOWEVENT_SIZE_CHANGED, 400, 300);
                  // A pump alone is enough for the new size to reach the record; no event has to
                  // be read.
                  vesk_window_pump(w);
                  CHILD_CHECK(w->width == 400 && w->height == 300);
                  vesk_gl_window_close(w);
                  CHILD_CHECK(logged.text().find("WM_SIZE message 400x300\n") != std::string::npos);
                  _exit(0);
              }),
              0);
}

// Mode switches and fullscreen need the display to themselves: on a shared
// server without a window manager, other tests' windows keep the resize from landing.
#define NEED_PRIVATE_DISPLAY(display)                                       \
    PrivateDisplay display;                                                 \
    do {                                                                    \
        if (!private_display_open(&display))                                \
            GTEST_SKIP() << "no private display (Xvfb is not installed)";   \
    } while (0)

TEST(GlWindow, DisplaySwitchesHappenAtThePump)
{
    // The macro declares the display in the test body itself, outside its own do/while, so that it
    // outlives the child that uses it.
    NEED_PRIVATE_DISPLAY(display);
    EXPECT_EQ(run_in_child([] {
                  Window *w = open_game_window(320, 240);
                  CHILD_CHECK(w);
                  int desktop_w = 0, desktop_h = 0;
                  CHILD_CHECK(vesk_desktop_size(&desktop_w, &desktop_h));
                  // The return value of 1 only says that the request was taken. The switch itself
                  // happens in the next pump, which is why fullscreen is checked on both sides of
                  // it.
                  CHILD_CHECK(vesk_window_set_display(w, 4000, 4000, VESK_WINDOW_FULLSCREEN) == 1);
                  CHILD_CHECK(!w->fullscreen);  // not before the pump
                  vesk_window_pump(w);
                  CHILD_CHECK(w->fullscreen && !w->busy);
                  // Larger than every mode: the desktop size.
                  CHILD_CHECK(w->mode_width == desktop_w && w->mode_height == desktop_h);
                  Surface *s = nullptr;
                  // The server resizes the window in its own time, so the test pumps and tries
                  // frames until one has the desktop's width. A frame of another size is ended
                  // before the next try.
                  wait_until([&] {
                      vesk_window_pump(w);
                      s = vesk_gl_begin_frame(w);
                      if (s && s->width == desktop_w)
                          return true;
                      if (s)
                          vesk_gl_end_frame(w);
                      // If the wait runs out, s is null and the check below fails, instead of
                      // looking at a frame already ended. On success the matching frame is left
                      // open and is ended after the check.
                      s = nullptr;
                      return false;
                  });
                  CHILD_CHECK(s && s->height == desktop_h);
                  vesk_gl_end_frame(w);

                  // Flags of 0 lead back to a window, this time at a size other than the first 320
                  // x 240, so a return to the old size would not pass.
                  vesk_window_set_display(w, 500, 400, 0);
                  vesk_window_pump(w);
                  CHILD_CHECK(!w->fullscreen && !w->busy);
                  wait_until([&] {
                      vesk_window_pump(w);
                      s = vesk_gl_begin_frame(w);
                      if (s && s->width == 500)
                          return true;
                      if (s)
                          vesk_gl_end_frame(w);
                      s = nullptr;
                      return false;
                  });
                  CHILD_CHECK(s && s->height == 400);
                  vesk_gl_end_frame(w);
                  vesk_gl_window_close(w);
                  _exit(0);
              }),
              0);
}

TEST(GlWindow, OpensFullscreenAndSurvivesFocusChanges)
{
    NEED_PRIVATE_DISPLAY(display);
    EXPECT_EQ(run_in_child([] {
                  Window *w = vesk_gl_window_open("Korvale", 1000, 700, 32 | VESK_WINDOW_FULLSCREEN, 0, 16, 0, 0);
                  CHILD_CHECK(w && w->fullscreen);
                  int desktop_w = 0, desktop_h = 0;
                  vesk_desktop_size(&desktop_w, &desktop_h);
                  // The smallest listed mode that holds 1000 x 700 (here the only one, the desktop's).
                  int want_w = 0, want_h = 0;
                  // The expected mode comes from the library's own chooser, because the list of
                  // modes depends on the display. The test thus checks that opening uses that
                  // choice.
                  vesk_display_mode_choose(vesk_display_modes(), 1000, 700, desktop_w, desktop_h, &want_w, &want_h);
                  CHILD_CHECK(w->mode_width == want_w && w->mode_height == want_h);
                  // Losing and regaining the focus: the window stays fullscreen at its mode, never left busy.
                  push_window_event(w, SDL_WINDOWEVENT_FOCUS_LOST);
                  vesk_window_pump(w);
                  CHILD_CHECK(w->fullscreen && !w->busy);
                  push_window_event(w, SDL_WINDOWEVENT_FOCUS_GAINED);
                  vesk_window_pump(w);
                  CHILD_CHECK(w->fullscreen && !w->busy && w->mode_width == want_w);
                  host_window_show(w->native);
                  Surface *s = nullptr;
                  wait_until([&] {
                      vesk_window_pump(w);
                      s = vesk_gl_begin_frame(w);
                      // Frames of the old size may still come while the resize is under way. They
                      // are ended and dropped, and the first one with the mode's width is kept
                      // open for the check below.
                      if (s && s->width != want_w) {
                          vesk_gl_end_frame(w);
                          s = nullptr;
                      }
                      return s != nullptr;
                  });
                  CHILD_CHECK(s && s->height == want_h);
                  vesk_gl_end_frame(w);
                  vesk_gl_window_close(w);
                  _exit(0);
              }),
              0);
}

TEST(GlWindow, ThreadedOptionIsLoggedAndEventsStillFlow)
{
    NEED_DISPLAY();
    EXPECT_EQ(run_in_child([] {
                  LoggedChild logged;
                  setenv("VESK_OPTIONS", "[threaded:yes][fullscreen:maybe]", 1);
                  Window *w = open_game_window();
                  // Asking for threading changes only the log: the record stays unthreaded and the
                  // main thread goes on pumping. The unknown value "maybe" counts as no
                  // fullscreen.
                  CHILD_CHECK(w && !w->threaded && !w->fullscreen);
                  push_window_event(w, SDL_WINDOWEVENT_CLOSE);
                  int code = 0, pressed = 0;
                  int got = 0;
                  // Events from opening the window may stand before the close event, so the whole
                  // queue is read and a single match is enough.
                  while (vesk_event_next(w, &code, &pressed))
                      got |= code == EVENT_CLOSE;
                  CHILD_CHECK(got);
                  vesk_gl_window_close(w);
                  std::string text = logged.text();
                  CHILD_CHECK(text.find(" threaded: [on]\n") != std::string::npos);
                  CHILD_CHECK(text.find("pumped by the main thread") != std::string::npos);
                  CHILD_CHECK(text.find("unrecognized setting for fullscreen\n") != std::string::npos);
                  _exit(0);
              }),
              0);
}

TEST(GlWindow, MouseAndCursorDevices)
{
    NEED_DISPLAY();
    EXPECT_EQ(run_in_child([] {
                  // Set before the window opens; the Mouse device is expected with this option in
                  // place.
                  setenv("VESK_OPTIONS", "[dinputsticksonly:no]", 1);
                  Window *w = open_game_window();
                  CHILD_CHECK(w);
                  InputDevice *mouse = vesk_device_find(w, "Mouse");
                  CHILD_CHECK(mouse && mouse->relative && mouse->axis_count == 3 && mouse->button_count == 3);
                  // Relative axes are not offered as absolute axis names.
                  for (const char *const *n = vesk_window_axis_names(w); *n; n++)
                      CHILD_CHECK(strncmp(*n, "Mouse", 5) != 0);
                  CHILD_CHECK(w->devices && strcmp(w->devices->name, "cursor") == 0);  // heads the list

                  // The axis can be opened by name although the list of axis names leaves it out.
                  AxisHandle *x = vesk_axis_open(w, "mouse-x");
                  CHILD_CHECK(x);
                  SDL_Event e;
                  SDL_zero(e);
                  e.type = SDL_MOUSEMOTION;
                  e.motion.windowID = host_window_id(w->native);
                  e.motion.xrel = 5;
                  e.motion.yrel = -2;
                  SDL_PushEvent(&e);
                  // The second push changes only xrel. Both motions are taken in by one pump and
                  // added up: 5 + 7 = 12. Reading the axis clears the sum, so a second read gives
                  // 0.
                  e.motion.xrel = 7;
                  SDL_PushEvent(&e);
                  vesk_window_pump(w);
                  CHILD_CHECK(vesk_axis_read(x) == 12);
                  CHILD_CHECK(vesk_axis_read(x) == 0);  // motion since the last read
                  // Released, so a focused window does not hold the pointer below.
                  vesk_axis_close(x);

                  // The cursor is relative to the window, negative left of and above it.
                  SDL_SetWindowPosition((SDL_Window *)w->native, 200, 150);
                  // Moving a window takes the server some time, so the test pumps for about 100 ms
                  // (20 x 5) before asking where it is.
                  for (int i = 0; i < 20; i++) {
                      vesk_window_pump(w);
                      SDL_Delay(5);
                  }
                  int left = 0, top = 0;
                  // A window manager may put the window somewhere other than 200, 150, so the
                  // pointer is placed relative to the position reported. With the window at 200,
                  // 150 it goes to 150, 110 and the axes must read -50 and -40.
                  host_window_position(w->native, &left, &top);
                  SDL_WarpMouseGlobal(left - 50, top - 40);
                  AxisHandle *cx = vesk_axis_open(w, "cursor-x");
                  AxisHandle *cy = vesk_axis_open(w, "cursor-y");
                  CHILD_CHECK(cx && cy);
                  int vx = vesk_axis_read(cx), vy = vesk_axis_read(cy);
                  if (vx != -50 || vy != -40) {
                      fprintf(stderr, "cursor %d %d (window at %d %d)\n", vx, vy, left, top);
                      _exit(1);
                  }
                  vesk_axis_close(cx);
                  vesk_axis_close(cy);
                  vesk_gl_window_close(w);
                  _exit(0);
              }),
              0);
}

// The mouse device holds the pointer (relative motion goes on past the screen's
// edge) only while it is read and the window has the focus. On a shared server
// other tests' windows take the focus away, so the display is the test's own.
TEST(GlWindow, MouseIsCapturedWhileAcquiredAndFocused)
{
    NEED_PRIVATE_DISPLAY(display);
    EXPECT_EQ(run_in_child([] {
                  setenv("VESK_OPTIONS", "[dinputsticksonly:no]", 1);
                  Window *w = open_game_window();
                  CHILD_CHECK(w);
                  // Pumps first, because pushed focus events count only once they have been
                  // handled. Each captured() below therefore shows the state after the step just
                  // before it.
                  auto captured = [&] {
                      vesk_window_pump(w);
                      return SDL_GetRelativeMouseMode() == SDL_TRUE;
                  };
                  push_window_event(w, SDL_WINDOWEVENT_FOCUS_GAINED);
                  CHILD_CHECK(!captured());  // nothing reads the mouse yet
                  AxisHandle *x = vesk_axis_open(w, "mouse-x");
                  CHILD_CHECK(x);
                  // Focus came before the handle, and the capture still starts. Below, losing the
                  // focus ends it, and regaining it starts it again with the same handle still
                  // open.
                  CHILD_CHECK(captured());
                  push_window_event(w, SDL_WINDOWEVENT_FOCUS_LOST);
                  CHILD_CHECK(!captured());
                  push_window_event(w, SDL_WINDOWEVENT_FOCUS_GAINED);
                  CHILD_CHECK(captured());
                  // Motion still arrives while captured.
                  SDL_Event e;
                  SDL_zero(e);
                  e.type = SDL_MOUSEMOTION;
                  e.motion.windowID = host_window_id(w->native);
                  e.motion.xrel = 9;
                  SDL_PushEvent(&e);
                  vesk_window_pump(w);
                  CHILD_CHECK(vesk_axis_read(x) == 9);
                  // The last handle closed: the device is let go, and so is the pointer.
                  vesk_axis_close(x);
                  CHILD_CHECK(!captured());
                  x = vesk_axis_open(w, "mouse-x");
                  // The handle is left open on purpose, so that closing the window has to free the
                  // pointer by itself.
                  CHILD_CHECK(x && captured());
                  vesk_gl_window_close(w);
                  // SDL is asked directly here, because captured() would pump a window that is
                  // already closed.
                  CHILD_CHECK(SDL_GetRelativeMouseMode() == SDL_FALSE);
                  _exit(0);
              }),
              0);
}

}  // namespace
