#!/bin/sh
# One whole run of the program through its menus, as a player would, without
# a restart: a recorded race (throttle held, chase view), the console with a
# command typed, a time trial, Playback Race of the race just recorded, then
# Quit. Keys and pictures are tied to frames and each frame is a fixed slice
# of game time (--lock-fps), so the run does the same on a slow machine.
# The pictures of each step are left in SCRATCH/shots (binary PPM).
# usage: game_play_check.sh KORVALE SCRATCH
set -u
korvale=$1 scratch=$2
rm -rf "$scratch" && mkdir -p "$scratch/shots"
export VESK_HOST_NO_DIALOGS=1 SDL_AUDIODRIVER=dummy
unset VESK_LOGFILE VESK_LOGFILE_FLAGS VESK_OPTIONS KV_HOME
[ -n "${DISPLAY:-}" ] || { echo "no display"; exit 77; }
home="$scratch/home"
log="$home/Korvale/lastlog.txt"
fail() { echo "$1"; [ -f "$log" ] && grep -v 'isting\|listed\|GL_EXTENSIONS' "$log" | tail -40; exit 1; }

# Frame by frame (each frame 0.1 s of game time). The gate drops 13 to 15 s
# after a race starts, near frame 170 here.
keys="10:Return 20:Down 30:Return 35:+x 200:Tab 205:-x"           # New Race, Start, ride
keys="$keys 240:t 245:=/togglefps 246:Return 250:=/hel"             # the console
keys="$keys 260:Escape 270:Escape 272:Down 273:Down 274:Down 276:Return 282:Down 284:Return 286:+x 335:-x"
keys="$keys 340:Escape 342:Down 344:Return 350:Down 351:Down 352:Down 354:Return"  # Playback Race
skips=""
for f in 360 361 362 363 364 365 366 367 368 369 370 371; do skips="$skips $f:/"; done
keys="$keys$skips 410:Escape"
for f in 412 413 414 415 416 417 418 419; do keys="$keys $f:Down"; done
keys="$keys 421:Return 425:Space"                                    # Quit, and the key it asks for
shots="5:01-main-menu 14:02-new-race 45:03-race-start 230:04-race-chase 255:05-console"
shots="$shots 280:06-time-trial-menu 330:07-time-trial 348:08-playback-menu 400:09-playback 423:10-exit"
shot_list=""
for s in $shots; do shot_list="$shot_list ${s%%:*}:$scratch/shots/${s#*:}.ppm"; done

limit=600
for attempt in 1 2; do
  rm -rf "$home" && mkdir -p "$home/Korvale"
  printf 'record=Yes\ntrack=pinewood\n' > "$home/Korvale/config"
  XDG_DATA_HOME="$home" VESK_HOST_FRAMES=$limit VESK_HOST_KEYS="$keys" VESK_HOST_SHOTS="$shot_list" \
    "$korvale" --nosound --lock-fps 10 > "$scratch/out" 2> "$scratch/err"
  status=$?
  # The leak checker's own tracer now and then crashes at exit on a loaded
  # machine: that run says nothing of the game, so it is made once more.
  grep -q 'LeakSanitizer has encountered a fatal error' "$scratch/err" || break
done
[ $status -eq 0 ] || { cat "$scratch/err" | tail -20; fail "status $status"; }
grep -q 'Window shutdown complete' "$log" || fail "no orderly shutdown"
frames=$(grep -o 'Main loop: [0-9]* frames' "$log" | sed 's/[^0-9]//g')
[ -n "$frames" ] && [ "$frames" -lt $limit ] || fail "Quit did not end the program (${frames:-?} frames)"

# The three races in order: the race of six, the lone time trial, and the
# playback of the six. The played demo is the race's own recording.
starts=$(grep -o 'Race started from the menus with [0-9]* riders*' "$log" | sed 's/.* with //' | tr '\n' ' ')
[ "$starts" = "6 riders 1 rider 6 riders " ] || fail "races started: '$starts' (want a race of 6, a time trial, a playback of 6)"
[ -s "$home/Korvale/demos/default.kvdemo" ] || fail "the race left no demo"
[ -e "$home/Korvale/demos/default.kvdemo.part" ] && fail "a recording was left unfinished"
grep -q 'FPS display ON' "$log" || fail "the console command did not run"

# No error lines. Two lines are the host's plain answers on Linux, which has
# no working-set size and no foreground lock to take: not faults.
errors=$(grep -v 'GL_EXTENSIONS\|Working set update failed\|LockSetForegroundWindow failed' "$log" |
  grep -i -E "error|fail|can't|cannot|could not|invalid|warning|refused|not found|unable|corrupt|missing|is not|sanitizer")
[ -z "$errors" ] || fail "error lines in the log: $errors"
[ -s "$scratch/err" ] && grep -q -i 'error\|sanitizer' "$scratch/err" && fail "standard error: $(head -5 "$scratch/err")"

# Every step's picture was taken, at the window's size.
for s in $shots; do
  f="$scratch/shots/${s#*:}.ppm"
  [ -s "$f" ] || fail "no picture ${s#*:}"
  head -c 2 "$f" | grep -q P6 || fail "${s#*:} is not a picture"
done
echo "game play: ok ($frames frames)"
