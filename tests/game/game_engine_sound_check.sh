#!/bin/sh
# The whole program racing computer riders on pinewood with "--record-audio":
# the main menu's New Race and Start by scripted keys, the frame rate locked so
# every frame is the same game time. The recording must hold the engines: one
# block of stereo frames per tick, heard from the race start to the end with no
# silent stretch, most of its energy where the engines fire, and the two
# channels apart (the riders are placed). Checked with sox and on our own.
# usage: game_engine_sound_check.sh KORVALE SCRATCH
set -u
korvale=$1 scratch=$2
rm -rf "$scratch" && mkdir -p "$scratch/home"
export VESK_HOST_NO_DIALOGS=1 SDL_AUDIODRIVER=dummy
unset VESK_LOGFILE VESK_LOGFILE_FLAGS VESK_OPTIONS KV_HOME
[ -n "${DISPLAY:-}" ] || { echo "no display"; exit 77; }
command -v sox > /dev/null || { echo "no sox"; exit 77; }
log="$scratch/home/Korvale/lastlog.txt"
raw="$scratch/engines.raw" wav="$scratch/engines.wav"
fail() { echo "$1"; [ -f "$log" ] && grep -v 'isting\|listed\|GL_EXTENSIONS' "$log" | tail -40; exit 1; }
# stat_value FILE NAME: a figure of sox's "stat" report.
stat_value() { sed -n "s/^$2: *//p" "$1" | head -n 1; }

for attempt in 1 2 3; do
  rm -rf "$scratch/home" "$raw" && mkdir -p "$scratch/home"
  XDG_DATA_HOME="$scratch/home" VESK_HOST_FRAMES=200 VESK_HOST_KEYS="10:Return 20:Down 30:Return" \
    "$korvale" --track pinewood --lock-fps 30 --record-audio "$raw" > "$scratch/out" 2> "$scratch/err"
  status=$?
  # The leak checker's own tracer now and then crashes at exit on a loaded
  # machine: that run says nothing of the game, so it is made once more.
  grep -q 'LeakSanitizer has encountered a fatal error' "$scratch/err" || break
done
[ $status -eq 0 ] || { tail -20 "$scratch/err"; fail "status $status"; }
grep -q "Race start: 'pinewood'" "$log" || fail "pinewood was not loaded"
grep -q 'Race started from the menus with 6 riders' "$log" || fail "no race of six riders from the menus"
grep -q '^track=pinewood$' "$scratch/home/Korvale/config" || fail "the menus raced another track"
grep -q 'Window shutdown complete' "$log" || fail "no orderly shutdown"

# One block of 690 stereo frames (88320 / 128) per tick raced: the recording's
# rate and channels follow from that count.
ticks=$(grep -o 'Main loop: [0-9]* frames, [0-9]* ticks' "$log" | sed 's/.* \([0-9]*\) ticks/\1/')
bytes=$(wc -c < "$raw")
[ "${ticks:-0}" -ge 512 ] || fail "only ${ticks:-no} ticks raced"
[ "$bytes" -eq $((ticks * 690 * 2)) ] || fail "$bytes bytes recorded for $ticks ticks"

sox -t raw -r 88320 -e unsigned-integer -b 8 -c 2 "$raw" "$wav" || fail "sox does not read the recording"
[ "$(soxi -r "$wav")" = 88320 ] && [ "$(soxi -c "$wav")" = 2 ] || fail "sox sees another format"
sox "$wav" -n stat 2> "$scratch/stat" || fail "sox stat failed"
rms=$(stat_value "$scratch/stat" "RMS     amplitude")
seconds=$(stat_value "$scratch/stat" "Length (seconds)")
echo "$seconds $ticks" | awk '{ d = $1 - $2 / 128; exit !(d < 0.001 && d > -0.001) }' ||
  fail "sox reads $seconds s for $ticks ticks"
# Our own reading of the bytes: RMS about 128 and the share of 0.1 s windows
# that are silent once the first write-ahead has played (0.25 s).
own=$(od -An -v -tu1 -w2 "$raw" | awk '
  { l = $1 - 128; r = $2 - 128; e = (l * l + r * r) / 2; sum += e; w += e; n++
    if (n % 8832 == 0) { if (n > 22080 && w < 8832) silent++; windows++; w = 0 } }
  END { printf "%.6f %d %d\n", sqrt(sum / n) / 128, silent + 0, windows }')
set -- $own
echo "$rms $1" | awk '{ exit !($1 > 0.05 && ($1 - $2) < 0.01 * $1 && ($2 - $1) < 0.01 * $1) }' ||
  fail "RMS: sox $rms, own $1 (too quiet, or the two disagree)"
[ "$2" -eq 0 ] || fail "$2 of $3 tenths of a second are silent"

# Where the energy is: the firing band (the firings and the pipe's resonance,
# 20..400 Hz) against the top of the spectrum, where noise or clicks would be.
band() { sox "$wav" -n sinc "$1" stat 2>&1 | sed -n 's/^RMS     amplitude: *//p'; }
low=$(band 20-400) high=$(band 8000-40000)
echo "$low $high $rms" | awk '{ exit !($1 > 4 * $2 && $1 * $1 > 0.25 * $3 * $3) }' ||
  fail "firing band RMS $low, above 8 kHz $high, all $rms"
# The riders are placed: the channels are not one signal twice.
side=$(sox "$wav" -n remix 1,2v-1 stat 2>&1 | sed -n 's/^RMS     amplitude: *//p')
echo "$side $rms" | awk '{ exit !($1 > 0.05 * $2) }' || fail "left and right differ by only $side"
sox "$wav" -n rate 8000 spectrogram -x 1200 -y 400 -o "$wav.png" 2> /dev/null
echo "engine sound recorded: ok ($ticks ticks, RMS $rms, firing band $low, above 8 kHz $high, sides $side)"
