#!/bin/sh
# A points series raced from the menus of the whole program by scripted key
# presses: Points Series, the first series, Enter Next Event. The run ends in
# the race, so shutdown records the event as left early; a second run with the
# same home reads those standings and enters the second event.
# usage: game_series_check.sh KORVALE SCRATCH
set -u
korvale=$1 scratch=$2
rm -rf "$scratch" && mkdir -p "$scratch/home"
export VESK_HOST_NO_DIALOGS=1 SDL_AUDIODRIVER=dummy
unset VESK_LOGFILE VESK_LOGFILE_FLAGS VESK_OPTIONS KV_HOME
[ -n "${DISPLAY:-}" ] || { echo "no display"; exit 77; }
log="$scratch/home/Korvale/lastlog.txt"
standings="$scratch/home/Korvale/series/novice_sprint.series_standings"
fail() { echo "$1"; [ -f "$log" ] && grep -v 'isting\|listed\|GL_EXTENSIONS' "$log" | tail -40; exit 1; }

# Main menu row 2 is Points Series; the list skips the hidden Prev Page onto the
# first series; on its standings Down and Enter is Enter Next Event.
keys="10:Down 11:Down 12:Return 14:Down 15:Return 17:Down 18:Return"
run() {
  rm -rf "$scratch/home.before" && cp -a "$scratch/home" "$scratch/home.before"
  for attempt in 1 2; do
    XDG_DATA_HOME="$scratch/home" VESK_HOST_FRAMES=60 VESK_HOST_KEYS=$keys "$korvale" --nosound \
      > "$scratch/out" 2> "$scratch/err"
    status=$?
    # The leak checker's own tracer now and then crashes at exit on a loaded
    # machine ("LeakSanitizer has encountered a fatal error"): that run says
    # nothing of the game, so it is made once more from the same start.
    grep -q 'LeakSanitizer has encountered a fatal error' "$scratch/err" || break
    rm -rf "$scratch/home" && cp -a "$scratch/home.before" "$scratch/home"
  done
}

run
[ $status -eq 0 ] || fail "first run: status $status"
grep -q "Series 'Novice Sprint' event 1 of 3: Sprint 1 on pinewood" "$log" || fail "the first event did not start"
grep -q 'Loading bikes' "$log" || fail "no bikes for the first event"
ticks=$(grep -o 'Main loop: [0-9]* frames, [0-9]* ticks' "$log" | sed 's/.* \([0-9]*\) ticks/\1/')
[ "${ticks:-0}" -gt 0 ] || fail "the race did not run"
grep -q 'Window shutdown complete' "$log" || fail "first run: no orderly shutdown"
[ -f "$standings" ] || fail "no standings file"
# Nobody has passed a gate: the robots in grid order, the player (still racing) did not finish.
[ "$(cat "$standings")" = "1 2 3 4 " ] || fail "standings: '$(cat "$standings")'"
[ -f "$standings.new" ] && fail "the new standings file was left behind"

run
[ $status -eq 0 ] || fail "second run: status $status"
grep -q "Series 'Novice Sprint' event 2 of 3: Sprint 2 on highmoor" "$log" || fail "the second event did not start"
[ "$(wc -l < "$standings")" -eq 2 ] || fail "standings after two events: '$(cat "$standings")'"
echo "points series from the menus: ok"
