#!/bin/sh
# The whole program under a display, with a home folder of its own and the
# build folder as its data: the title run, a warped race on a sample track, an
# unknown track, recorded video frames and the refusals before any window.
# usage: game_shell_check.sh KORVALE SCRATCH
set -u
korvale=$1 scratch=$2
rm -rf "$scratch" && mkdir -p "$scratch"
export VESK_HOST_NO_DIALOGS=1 SDL_AUDIODRIVER=dummy
unset VESK_LOGFILE VESK_LOGFILE_FLAGS VESK_OPTIONS KV_HOME
[ -n "${DISPLAY:-}" ] || { echo "no display"; exit 77; }
fail() { echo "$1"; [ -f "$log" ] && grep -v 'isting\|listed\|GL_EXTENSIONS' "$log" | tail -40; exit 1; }

# run NAME FRAMES ARGS...: a run with a fresh home; its log in $log.
run() {
  name=$1 frames=$2; shift 2
  for attempt in 1 2; do
    rm -rf "$scratch/$name/home" && mkdir -p "$scratch/$name/home"
    XDG_DATA_HOME="$scratch/$name/home" VESK_HOST_FRAMES=$frames "$korvale" "$@" \
      > "$scratch/$name/out" 2> "$scratch/$name/err"
    status=$?
    # The leak checker's own tracer now and then crashes at exit on a loaded
    # machine ("LeakSanitizer has encountered a fatal error"): that run says
    # nothing of the game, so it is made once more from the same start.
    grep -q 'LeakSanitizer has encountered a fatal error' "$scratch/$name/err" || break
  done
  log="$scratch/$name/home/Korvale/lastlog.txt"
}

# The title view: every stage, the loop, shutdown and the settings written.
run title 5
[ $status -eq 0 ] || fail "title run: status $status"
for n in 1 2 3 4 5 6 7 8 9; do grep -q "Init stage $n\$" "$log" || fail "log lacks stage $n"; done
grep -q 'Main loop: [0-9]* frames' "$log" || fail "no main loop"
grep -q 'Race start' "$log" && fail "a race started without --track"
grep -q 'Window shutdown complete' "$log" || fail "no orderly shutdown"
[ -s "$scratch/title/home/Korvale/config" ] || fail "no settings written"
[ -s "$scratch/title/out" ] && fail "the title run wrote to standard output"

# A warped race: about 100 ticks a frame (race start draws six loading frames first).
run warp 16 --track pinewood --nosound --warp
[ $status -eq 0 ] || fail "warp run: status $status"
grep -q "Race start: 'pinewood', 1000 laps" "$log" || fail "no race start on pinewood"
line=$(grep -o 'Main loop: [0-9]* frames, [0-9]* ticks' "$log")
frames=$(echo "$line" | sed 's/Main loop: \([0-9]*\) frames.*/\1/')
ticks=$(echo "$line" | sed 's/.* \([0-9]*\) ticks/\1/')
[ "$frames" -ge 5 ] && [ "$ticks" -ge $(( (frames - 1) * 100 )) ] && [ "$ticks" -le $(( frames * 100 + 1 )) ] ||
  fail "warp: $frames frames gave $ticks ticks"
grep -q 'Window shutdown complete' "$log" || fail "warp: no orderly shutdown"

# An unknown track is said so, and the stored one is raced.
run unknown 4 --track nosuchtrack --nosound
[ $status -eq 0 ] || fail "unknown track: status $status"
grep -q "Can't find track 'nosuchtrack'" "$scratch/unknown/err" || fail "unknown track not reported"
grep -q "Race start: 'nosuchtrack'" "$log" && fail "raced an unlisted folder"
grep -q "Race start: '" "$log" || fail "unknown track: the stored one was not raced"
grep -q "Can't find track 'nosuchtrack'" "$log" || fail "unknown track not in the log (nor on screen)"

# No sound device: the game plays on, silent, and says so once (in the log as on screen).
SDL_AUDIODRIVER=nosuchdriver
run silent 4 --track pinewood
SDL_AUDIODRIVER=dummy
[ $status -eq 0 ] || fail "no sound device: status $status"
[ "$(grep -c 'No sound device' "$log")" -eq 1 ] || fail "no sound device: not said once"

# Video frames on standard output, each a well-formed P6 image.
run video 12 --track pinewood --nosound --record-video --lock-fps 25
[ $status -eq 0 ] || fail "video run: status $status"
count=$(identify "$scratch/video/out" 2>/dev/null | grep -c 'PPM ')
[ "$count" -ge 3 ] || fail "video: $count frames read back"
head -c 3 "$scratch/video/out" | grep -q '^P6' || fail "video: output does not start with a frame"
# A closed pipe ends the recording, not the game.
mkdir -p "$scratch/pipe/home"
XDG_DATA_HOME="$scratch/pipe/home" VESK_HOST_FRAMES=6 "$korvale" --track pinewood --nosound --record-video \
  --lock-fps 25 2> "$scratch/pipe/err" | head -c 10 > /dev/null
grep -q 'Window shutdown complete' "$scratch/pipe/home/Korvale/lastlog.txt" || fail "closed pipe: no orderly shutdown"

# Standard output is the video's alone.
run refuse 4 --record-video --print-orientation
[ $status -eq 1 ] || fail "--record-video with --print-orientation: status $status"
grep -q 'record-video' "$scratch/refuse/err" || fail "no reason given for the refusal"

# The title view on screen: a shot of the display while it shows (kept in the
# scratch folder to be looked at) is the title image, not a blank screen.
if command -v import > /dev/null; then
  mkdir -p "$scratch/shot/home"
  XDG_DATA_HOME="$scratch/shot/home" VESK_HOST_FRAMES=400 "$korvale" --nosound > /dev/null 2>&1 &
  pid=$!
  bright=0 tries=0
  # Shots until the title shows, for as long as the game runs (a slow machine
  # takes long to open it), up to a generous two minutes.
  while [ $tries -lt 240 ] && kill -0 $pid 2>/dev/null; do
    sleep 0.5
    import -window root "$scratch/title.png" 2>/dev/null &&
      bright=$(convert "$scratch/title.png" -format '%[fx:int(mean*1000)]' info: 2>/dev/null || echo 0)
    [ "${bright:-0}" -gt 150 ] && break
    tries=$((tries + 1))
  done
  wait $pid
  [ "${bright:-0}" -gt 150 ] || fail "the title view never showed (brightness $bright)"
fi

echo "game shell: ok"
