#!/bin/sh
# The whole game racing the loopback race server while the server floods it
# with malformed datagrams from its own address: the client keeps racing, its
# race clock keeps running, its log takes the flood's messages, and the
# server rider's first valid state after the flood (from another starting
# position) reaches the client's demo.
#
# usage: game_net_flood_check.sh KORVALE SERVER DATA SCRATCH [FLOOD]
# Prints the race clock's rate during the flood (race seconds per wall
# second, the slowest 1 s span and the mean). MIN_RATE=r fails the run when
# the slowest span ran slower than r: a speed goal, for a release build on a
# quiet machine (the test suite sets none).
set -u
korvale=$1 server=$2 data=$3 scratch=$4 flood=${5:-100000}
rm -rf "$scratch" && mkdir -p "$scratch/home/Korvale"
export VESK_HOST_NO_DIALOGS=1 SDL_AUDIODRIVER=dummy
unset VESK_LOGFILE VESK_LOGFILE_FLAGS VESK_OPTIONS KV_HOME
[ -n "${DISPLAY:-}" ] || { echo "no display"; exit 77; }
dir=$scratch log="$scratch/home/Korvale/lastlog.txt" report="$scratch/server.txt"
fail() {
  echo "flood: $1"
  grep -v 'isting\|listed\|GL_EXTENSIONS\|State packet too small' "$log" 2>/dev/null | tail -30
  cat "$dir/server.txt" "$dir/server.err" "$dir/err" 2>/dev/null | tail -30
  exit 1
}
value() { sed -n "s/^$1=//p" "$report"; }

# A small window: the software renderer's frames stay short in any build.
printf 'record=Yes\nvideo_mode=Windowed\nxres=320\nyres=240\n' > "$dir/home/Korvale/config"
"$server" serve "$data" pinewood "$dir/port" "$report" 300 128 2 "$flood" \
  > "$dir/server.out" 2> "$dir/server.err" &
server_pid=$!
tries=0
while [ ! -s "$dir/port" ] && [ $tries -lt 600 ]; do
  kill -0 $server_pid 2>/dev/null || fail "the server stopped before it listened"
  sleep 0.1; tries=$((tries + 1))
done
[ -s "$dir/port" ] || { kill $server_pid; fail "the server never listened"; }
# The flood takes 5 s after 1 s of racing, then 2 s of valid states or more; the game
# runs at most 128 frames a second, so 2500 frames outlast it. The server
# stops the client with a text once its rider has moved.
XDG_DATA_HOME="$dir/home" VESK_HOST_FRAMES=2500 "$korvale" --nosound --connect "korvale:127.0.0.1:$(cat "$dir/port")" \
  > "$dir/out" 2> "$dir/err"
status=$?
wait $server_pid
server_status=$?
[ $status -eq 0 ] || { tail -20 "$dir/err"; fail "game: status $status"; }
[ $server_status -eq 0 ] || fail "server: status $server_status"
[ "$(value flood_sent)" = "$flood" ] || fail "the flood did not end while the game ran ($(value flood_sent) sent)"
grep -q 'The flood is over' "$log" || fail "the game did not stay connected through the flood"
cut=$(grep -c 'State packet too small' "$log")
[ "$cut" -gt 0 ] || fail "no cut state message reached the client"
[ "$(value states_after_flood)" -gt 0 ] || fail "the client stopped racing in the flood"
slowest=$(value flood_slowest_rate) mean=$(value flood_mean_rate)
echo "flood of $flood datagrams in $(value flood_seconds) s ($cut cut state messages handled):" \
  "race clock $slowest s/s at the slowest 1 s, $mean s/s on average"

demo="$dir/home/Korvale/demos/default.kvdemo"
[ -f "$demo" ] || fail "no demo was recorded (or it was not closed)"
[ ! -e "$demo.part" ] || fail "the recording was left unfinished"
report="$dir/demo.txt"
"$server" demo "$data" pinewood "$demo" "$report" > /dev/null 2> "$dir/demo.err" ||
  { cat "$dir/demo.err"; fail "the demo could not be read"; }
# The server's rider: its records stay at the race's ticks (none near the
# protocol's limit), and the state sent from the fourth starting position
# after the flood was taken.
[ "$(value rider0_newest_tick)" -lt 1000000 ] || fail "a flood tick was taken for the server's rider"
[ "$(value rider0_last_grid)" = 3 ] || fail "the valid state after the flood was not applied"
if [ -n "${MIN_RATE:-}" ]; then
  awk -v r="$slowest" -v m="$MIN_RATE" 'BEGIN { exit !(r >= m) }' ||
    fail "the race clock ran at $slowest s/s, below $MIN_RATE"
fi
echo "network flood: ok"
