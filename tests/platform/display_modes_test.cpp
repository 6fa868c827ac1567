// The display mode list and the fullscreen mode choice.
#include "platform/host/host_window.h"
#include "platform/window_record.h"
#include "tests/common/test_util.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Checks how host display modes become a DisplayMode list ended by an all-zero entry, and how a
// fullscreen size is picked from such a list. listed() copies a list into a vector and same()
// compares two of them entry by entry, so whole lists can be checked for content and order. The
// list test runs in a child process, where it sets the log file variable and also checks the log
// text. The choice test uses hand-written lists, with 1920x1200 passed as the desktop size.
std::vector<DisplayMode> listed(const DisplayMode *list)
{
    std::vector<DisplayMode> v;
    // Only an entry with all three fields zero ends the walk, so the list must carry that
    // terminator and must not be null.
    for (; list->width || list->height || list->depth; list++)
        v.push_back(*list);
    return v;
}

bool same(const std::vector<DisplayMode> &a, const std::vector<DisplayMode> &b)
{
    // Comparing the sizes first keeps b[i] in range in the loop below.
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); i++)
        if (a[i].width != b[i].width || a[i].height != b[i].height || a[i].depth != b[i].depth)
            return false;
    return true;
}

TEST(DisplayModes, ListBuilding)
{
    EXPECT_EQ(run_in_child([] {
                  std::string dir = temp_dir_make("modes");
                  std::string log = dir + "/log.txt";
                  setenv("VESK_LOGFILE", log.c_str(), 1);
                  HostDisplayMode registry = {1280, 1024, 32, 60};
                  HostDisplayMode modes[] = {
                      {1024, 768, 32, 60}, {1024, 768, 32, 85},  // one entry for two refresh rates
                      {1280, 1024, 32, 75},                      // the registry mode again
                      {800, 600, 4, 60},                         // depth not listed
                      {800, 600, 16, 60},  {1024, 768, 16, 60},  // other depths stay
                  };
                  // Seven inputs give four entries: the registry mode comes first, 1280x1024 at 75
                  // Hz and 1024x768 at 85 Hz merge into entries already there, and the depth of 4
                  // is left out.
                  DisplayMode *list = vesk_display_modes_build(&registry, 1, modes, 6);
                  std::vector<DisplayMode> want = {{1280, 1024, 32}, {1024, 768, 32}, {800, 600, 16}, {1024, 768, 16}};
                  // The null test has to come first because listed() dereferences the pointer at
                  // once.
                  int ok = list && same(listed(list), want);
                  free(list);

                  // A registry mode of an odd depth is not listed.
                  HostDisplayMode odd = {640, 480, 4, 0};
                  // The count of 1 exposes only the first element of modes, so 1024x768x32 is the
                  // whole expected list.
                  list = vesk_display_modes_build(&odd, 1, modes, 1);
                  ok = ok && list && same(listed(list), {{1024, 768, 32}});
                  free(list);
                  // No modes at all: just the terminator.
                  list = vesk_display_modes_build(&registry, 0, nullptr, 0);
                  ok = ok && list && listed(list).empty();
                  free(list);

                  vesk_log(nullptr);
                  std::string text = file_read_all(log);
                  // Modes left out for their depth are still logged, marked as ignored.
                  const char *lines[] = {"Registry mode is 1280x1024x32@60hz\n", "Found mode 1024x768x32@60hz\n",
                                         "Found mode 800x600x4@60hz (ignored)\n", "Found mode 800x600x16@60hz\n",
                                         "Registry mode is 640x480x4@0hz (ignored)\n"};
                  for (const char *line : lines)
                      if (text.find(line) == std::string::npos) {
                          fprintf(stderr, "missing: %s", line);
                          ok = 0;
                      }
                  // A mode merged into an earlier entry leaves no line in the log.
                  ok = ok && text.find("1024x768x32@85hz") == std::string::npos;
                  temp_dir_remove(dir);
                  // The verdict leaves the child as its exit status, which the parent compares
                  // with 0.
                  _exit(ok ? 0 : 1);
              }),
              0);
}

TEST(DisplayModes, Choice)
{
    const DisplayMode modes[] = {{1280, 1024, 32}, {1024, 768, 32}, {1280, 720, 32}, {800, 600, 32},
                                 {1100, 700, 16},  {0, 0, 0}};
    struct Case {
        int w, h, want_w, want_h;
    } cases[] = {
        {1000, 700, 1024, 768},   // 1792 beats 2000 (1280x720) and 1800 (1100x700)
        {800, 600, 800, 600},     // exact
        {1025, 700, 1100, 700},   // the depth plays no part
        {1100, 720, 1280, 720},   // exactly tall enough
        {2000, 2000, 1920, 1200}, // larger than all: the desktop
        {0, 600, 1920, 1200},     // 0 means the desktop
        {640, 0, 1920, 1200},
    };
    for (const Case &c : cases) {
        int w = 0, h = 0;
        // A candidate must be at least as wide and as tall as asked; the smallest width plus
        // height then wins. For 1025x700, 1024x768 is too narrow, so 1100x700 (1800) beats
        // 1280x720 (2000).
        vesk_display_mode_choose(modes, c.w, c.h, 1920, 1200, &w, &h);
        EXPECT_EQ(w, c.want_w) << c.w << "x" << c.h;
        EXPECT_EQ(h, c.want_h) << c.w << "x" << c.h;
    }
    // Equal sums: the earlier listed mode wins.
    const DisplayMode tie[] = {{1024, 768, 32}, {1152, 640, 32}, {0, 0, 0}};
    // Both sums are 1792, so only the list order can decide; tie2 holds the same modes reversed.
    int w = 0, h = 0;
    vesk_display_mode_choose(tie, 1000, 600, 1920, 1200, &w, &h);
    EXPECT_EQ(w, 1024);
    EXPECT_EQ(h, 768);
    const DisplayMode tie2[] = {{1152, 640, 32}, {1024, 768, 32}, {0, 0, 0}};
    vesk_display_mode_choose(tie2, 1000, 600, 1920, 1200, &w, &h);
    EXPECT_EQ(w, 1152);
    // No list: the desktop.
    vesk_display_mode_choose(nullptr, 800, 600, 1920, 1200, &w, &h);
    EXPECT_EQ(w, 1920);
}

}  // namespace
