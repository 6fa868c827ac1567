#!/bin/sh
# The game end to end: run from its build folder, with the data the build put
# beside it and no KV_HOME, it opens the window, probes GL, runs frames until
# told to stop and shuts down.
# usage: game_start_check.sh KORVALE SCRATCH
set -u
korvale=$1 scratch=$2
rm -rf "$scratch" && mkdir -p "$scratch/home"
export XDG_DATA_HOME="$scratch/home" VESK_HOST_NO_DIALOGS=1 SDL_AUDIODRIVER=dummy
unset VESK_LOGFILE VESK_LOGFILE_FLAGS VESK_OPTIONS KV_HOME

# Without a display there is no window: the game says so and why, and fails,
# instead of running unseen.
env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER VESK_HOST_FRAMES=10 "$korvale" > "$scratch/nodisplay.out" 2>&1
status=$?
[ $status -eq 1 ] || { echo "without a display: status $status"; cat "$scratch/nodisplay.out"; exit 1; }
grep -q '^No window could be opened: .*not available' "$scratch/nodisplay.out" ||
  { echo "without a display, standard error lacks the reason"; cat "$scratch/nodisplay.out"; exit 1; }

[ -n "${DISPLAY:-}" ] || { echo "no display"; exit 77; }

for attempt in 1 2 3; do
  VESK_HOST_FRAMES=10 "$korvale" > "$scratch/run.out" 2>&1
  status=$?
  # The leak checker's own tracer now and then crashes at exit on a loaded
  # machine: that run says nothing of the game, so it is made once more.
  grep -q 'LeakSanitizer has encountered a fatal error' "$scratch/run.out" || break
done
[ $status -eq 0 ] || { echo "from the build folder: status $status"; cat "$scratch/run.out"; exit 1; }
log="$scratch/home/Korvale/lastlog.txt"
for line in 'VESK 0.31' 'GL_VENDOR: ' 'GL_VERSION: ' 'Deleting OpenGL context' 'Window shutdown complete'; do
  grep -q "$line" "$log" || { echo "log lacks '$line'"; cat "$log"; exit 1; }
done
echo "game start and shutdown: ok"
