#!/bin/sh
# The whole game in a network race against the loopback race server program on
# 127.0.0.1: it connects, gets the track, joins at the starting position the
# server names, races with states going both ways, records the race, and says
# goodbye when it quits.
# usage: game_net_check.sh KORVALE SERVER DATA SCRATCH
set -u
korvale=$1 server=$2 data=$3 scratch=$4
rm -rf "$scratch" && mkdir -p "$scratch/home/Korvale"
export XDG_DATA_HOME="$scratch/home" VESK_HOST_NO_DIALOGS=1 SDL_AUDIODRIVER=dummy
unset VESK_LOGFILE VESK_LOGFILE_FLAGS VESK_OPTIONS KV_HOME
[ -n "${DISPLAY:-}" ] || { echo "no display"; exit 77; }
log="$scratch/home/Korvale/lastlog.txt"
report="$scratch/server.txt"
fail() {
  echo "$1"
  [ -f "$log" ] && grep -v 'isting\|listed\|GL_EXTENSIONS' "$log" | tail -40
  [ -f "$report" ] && cat "$report"
  cat "$scratch/server.err" 2>/dev/null
  exit 1
}
value() { sed -n "s/^$1=//p" "$2"; }

# The player records the race.
printf 'record=Yes\n' > "$scratch/home/Korvale/config"

join_position=2
"$server" serve "$data" pinewood "$scratch/port" "$report" 120 256 $join_position \
  > "$scratch/server.out" 2> "$scratch/server.err" &
server_pid=$!
tries=0
while [ ! -s "$scratch/port" ] && [ $tries -lt 600 ]; do
  kill -0 $server_pid 2>/dev/null || fail "the server stopped before it listened"
  sleep 0.1; tries=$((tries + 1))
done
[ -s "$scratch/port" ] || { kill $server_pid; fail "the server never listened"; }
port=$(cat "$scratch/port")

VESK_HOST_FRAMES=${KV_NET_FRAMES:-400} "$korvale" --nosound --connect "korvale:127.0.0.1:$port" \
  > "$scratch/out" 2> "$scratch/err"
status=$?
wait $server_pid
server_status=$?
[ $status -eq 0 ] || fail "game: status $status"
[ $server_status -eq 0 ] || fail "server: status $server_status"

for line in 'Contacting server' 'Sending client info' 'Sending track acknowledgment' 'Loading track' \
            '2 laps' 'Disconnecting' 'Window shutdown complete'; do
  grep -q "$line" "$log" || fail "the game's log lacks '$line'"
done
grep -q 'does not match server' "$log" && fail "the game's track digest differs from the server's"

start_tick=$(value start_tick "$report")
[ "$(value joins "$report")" = 1 ] || fail "the server saw no join"
[ "$(value client_slot "$report")" = 1 ] || fail "the client did not get the slot after the server's rider"
states=$(value states "$report")
[ "${states:-0}" -ge 20 ] || fail "the server got ${states:-no} states from the client"
# The client's clock is the server's: its ticks run past the start.
[ "$(value last_state_tick "$report")" -gt $start_tick ] || fail "the client's clock never passed the start tick"
first=$(value first_state_tick "$report") seen=$(value seen_server_tick "$report")
[ "${seen:-0}" -gt "${first:-0}" ] || fail "the client never saw the server's states"
[ "$(value client_grid "$report")" = $join_position ] || fail "the client did not start at grid position $join_position"
[ "$(value disconnects "$report")" = 1 ] || fail "the client left without a goodbye"

# The recording holds both riders of the server's race, the server's start
# tick, and the server rider's states as they were received.
demo="$scratch/home/Korvale/demos/default.kvdemo"
[ -f "$demo" ] || fail "no demo was recorded"
"$server" demo "$data" pinewood "$demo" "$scratch/demo.txt" > /dev/null 2> "$scratch/demo.err" ||
  { cat "$scratch/demo.err"; fail "the demo could not be read"; }
report="$scratch/demo.txt"
[ "$(value riders "$report")" = 2 ] || fail "the demo does not hold both riders"
[ "$(value start_tick "$report")" = $start_tick ] || fail "the race did not start at the server's start tick"
[ "$(value track "$report")" = pinewood ] || fail "the demo names another track"
grep -q '^rider0=7 Server Rider [1-9]' "$report" || fail "the server's rider has no records in the demo"
[ "$(value rider0_grid "$report")" = 0 ] || fail "the server rider's records are not where the server put it"
[ "$(value rider1_grid "$report")" = $join_position ] || fail "the player's records do not start at its grid position"
echo "network race: ok"
