// Window, GL context, frames, input events and devices.
#pragma once

struct Window;

void vesk_gl_window_close(Window *window);
