#!/bin/sh
# The whole program driven from its menus by scripted key presses, with a home
# folder of its own and the build folder as its data: New Race and Start race
# the grid as set, and Quit ends the program at the next key.
# usage: game_menu_check.sh KORVALE SCRATCH
set -u
korvale=$1 scratch=$2
rm -rf "$scratch" && mkdir -p "$scratch"
export VESK_HOST_NO_DIALOGS=1 SDL_AUDIODRIVER=dummy
unset VESK_LOGFILE VESK_LOGFILE_FLAGS VESK_OPTIONS KV_HOME
[ -n "${DISPLAY:-}" ] || { echo "no display"; exit 77; }
fail() { echo "$1"; [ -f "$log" ] && grep -v 'isting\|listed\|GL_EXTENSIONS' "$log" | tail -40; exit 1; }

# run NAME FRAMES KEYS ARGS...: a run with a fresh home and scripted keys; its log in $log.
run() {
  name=$1 frames=$2 keys=$3; shift 3
  for attempt in 1 2; do
    rm -rf "$scratch/$name/home" && mkdir -p "$scratch/$name/home"
    XDG_DATA_HOME="$scratch/$name/home" VESK_HOST_FRAMES=$frames VESK_HOST_KEYS=$keys "$korvale" "$@" \
      > "$scratch/$name/out" 2> "$scratch/$name/err"
    status=$?
    # The leak checker's own tracer now and then crashes at exit on a loaded
    # machine ("LeakSanitizer has encountered a fatal error"): that run says
    # nothing of the game, so it is made once more from the same start.
    grep -q 'LeakSanitizer has encountered a fatal error' "$scratch/$name/err" || break
  done
  log="$scratch/$name/home/Korvale/lastlog.txt"
}

# The game opens at its main menu: Enter is New Race, Down and Enter its Start,
# which races the default grid of the player and five robots.
run race 60 "10:Return 20:Down 30:Return" --nosound
[ $status -eq 0 ] || fail "race run: status $status"
grep -q 'Race started from the menus with 6 riders' "$log" || fail "no race of six riders from the menus"
grep -q 'Window shutdown complete' "$log" || fail "race: no orderly shutdown"

# Quit opens the exit screen; the next key ends the program long before the frame limit.
run quit 400 "10:Up 11:Down 12:Down 13:Down 14:Down 15:Down 16:Down 17:Down 18:Down 19:Down 25:Return 35:Space" --nosound
[ $status -eq 0 ] || fail "quit run: status $status"
grep -q 'Race start' "$log" && fail "quit: a race started"
frames=$(grep -o 'Main loop: [0-9]* frames' "$log" | sed 's/[^0-9]//g')
[ -n "$frames" ] && [ "$frames" -lt 100 ] || fail "quit: the program ran on for ${frames:-?} frames"
grep -q 'Window shutdown complete' "$log" || fail "quit: no orderly shutdown"

# Esc closes the main menu and a second Esc opens it again; Quit from there.
run esc 400 "10:Escape 20:Escape 30:Up 31:Down 32:Down 33:Down 34:Down 35:Down 36:Down 37:Down 38:Down 45:Return 55:x" --nosound
[ $status -eq 0 ] || fail "esc run: status $status"
frames=$(grep -o 'Main loop: [0-9]* frames' "$log" | sed 's/[^0-9]//g')
[ -n "$frames" ] && [ "$frames" -lt 100 ] || fail "esc: the program ran on for ${frames:-?} frames"

# The editor (Esc closes the menu, Tab opens the editor): offline the race stands
# still while the track is edited. About 43 ticks race between the two keys.
run edit 60 "10:Escape 20:Tab" --track pinewood --nosound --editor --lock-fps 30
[ $status -eq 0 ] || fail "editor run: status $status"
ticks=$(grep -o 'Main loop: [0-9]* frames, [0-9]* ticks' "$log" | sed 's/.* \([0-9]*\) ticks/\1/')
[ -n "$ticks" ] && [ "$ticks" -gt 20 ] && [ "$ticks" -lt 70 ] || fail "editor: ${ticks:-?} ticks raced"

# A recorded race with line learning, quit from the menus mid-race: the
# recording is closed under its own name, and the lines the computer riders
# learned on the track are saved on the way out, not only at the next race.
home="$scratch/record/home"
for attempt in 1 2; do
  rm -rf "$home" && mkdir -p "$home/Korvale"
  printf 'record=Yes\n' > "$home/Korvale/config"
  XDG_DATA_HOME="$home" VESK_HOST_FRAMES=800 VESK_HOST_KEYS="10:Return 20:Down 30:Return 300:Escape 310:Up 311:Down 312:Down 313:Down 314:Down 315:Down 316:Down 317:Down 318:Down 325:Return 335:x" \
    "$korvale" --nosound --learn > "$scratch/record/out" 2> "$scratch/record/err"
  status=$?
  grep -q 'LeakSanitizer has encountered a fatal error' "$scratch/record/err" || break
done
log="$home/Korvale/lastlog.txt"
[ $status -eq 0 ] || fail "record run: status $status"
grep -q 'Race started from the menus' "$log" || fail "record: no race from the menus"
frames=$(grep -o 'Main loop: [0-9]* frames' "$log" | sed 's/[^0-9]//g')
[ -n "$frames" ] && [ "$frames" -lt 500 ] || fail "record: the quit did not end the game (${frames:-?} frames)"
[ -s "$home/Korvale/demos/default.kvdemo" ] || fail "record: the race quit mid-way left no demo"
[ -e "$home/Korvale/demos/default.kvdemo.part" ] && fail "record: the unfinished recording was left behind"
lines=$(ls "$home"/Korvale/*/lines_novice "$home"/Korvale/*/lines_amateur "$home"/Korvale/*/lines_expert 2>/dev/null | head -1)
[ -n "$lines" ] || fail "record: the learned lines were not saved at exit"
head -c 5 "$lines" | grep -q '^ct03' || fail "record: $lines is not a lines file"

echo "game menus: ok"
