#!/bin/sh
# The whole game in network races against the loopback race server program on
# 127.0.0.1: it connects, gets the track, joins at the starting position the
# server names (or warms up outside the race), rides with states going both
# ways, records what the rules say, and says goodbye when it quits.
# usage: game_net_check.sh KORVALE SERVER DATA SCRATCH
set -u
korvale=$1 server=$2 data=$3 scratch=$4
rm -rf "$scratch" && mkdir -p "$scratch"
export VESK_HOST_NO_DIALOGS=1 SDL_AUDIODRIVER=dummy
unset VESK_LOGFILE VESK_LOGFILE_FLAGS VESK_OPTIONS KV_HOME
[ -n "${DISPLAY:-}" ] || { echo "no display"; exit 77; }
log=/dev/null report=/dev/null
fail() {
  echo "$name: $1"
  grep -v 'isting\|listed\|GL_EXTENSIONS' "$log" | tail -40
  cat "$report" "$scratch/$name/server.err" 2>/dev/null
  exit 1
}
value() { sed -n "s/^$1=//p" "$report"; }

# run NAME JOIN_POSITION FRAMES KEYS: the server started, the game connected
# to it for at most FRAMES frames, with scripted KEYS and a home of its own
# that records races; the server's report in $report, the game's log in $log.
run() {
  name=$1 join_position=$2 frames=$3 keys=$4
  dir="$scratch/$name"
  for attempt in 1 2 3; do
    run_once
    # The leak checker's own tracer now and then crashes at exit on a loaded
    # machine ("LeakSanitizer has encountered a fatal error"): that run says
    # nothing of the game, so the race is run once more from the same start.
    cat "$dir/err" "$dir/server.err" | grep -q 'LeakSanitizer has encountered a fatal error' || break
  done
  check_run
}

run_once() {
  rm -rf "$dir" && mkdir -p "$dir/home/Korvale"
  printf 'record=Yes\n' > "$dir/home/Korvale/config"
  log="$dir/home/Korvale/lastlog.txt" report="$dir/server.txt"
  # The race starts 1 s after the hello, however long the game took to open.
  "$server" serve "$data" pinewood "$dir/port" "$report" 120 128 "$join_position" \
    > "$dir/server.out" 2> "$dir/server.err" &
  server_pid=$!
  tries=0
  while [ ! -s "$dir/port" ] && [ $tries -lt 600 ]; do
    kill -0 $server_pid 2>/dev/null || fail "the server stopped before it listened"
    sleep 0.1; tries=$((tries + 1))
  done
  [ -s "$dir/port" ] || { kill $server_pid; fail "the server never listened"; }
  XDG_DATA_HOME="$dir/home" VESK_HOST_FRAMES=$frames VESK_HOST_KEYS=$keys "$korvale" --nosound --connect "korvale:127.0.0.1:$(cat "$dir/port")" \
    > "$dir/out" 2> "$dir/err"
  status=$?
  wait $server_pid
  server_status=$?
}

check_run() {
  [ $status -eq 0 ] || { tail -20 "$dir/err"; fail "game: status $status"; }
  [ $server_status -eq 0 ] || fail "server: status $server_status"
  for line in 'Contacting server' 'Sending client info' 'Sending track acknowledgment' 'Loading track' \
              '2 laps' 'Disconnecting' 'Window shutdown complete'; do
    grep -q "$line" "$log" || fail "the game's log lacks '$line'"
  done
  grep -q 'does not match server' "$log" && fail "the game's track digest differs from the server's"
  [ "$(value joins)" = 1 ] || fail "the server saw no join"
  [ "$(value client_slot)" = 1 ] || fail "the client did not get the slot after the server's rider"
  [ "$(value disconnects)" = 1 ] || fail "the client left without a goodbye"
  frames_run=$(grep -o 'Main loop: [0-9]* frames' "$log" | sed 's/[^0-9]//g')
  states=$(value states) start_tick=$(value start_tick) last_tick=$(value last_state_tick)
  client_grid=$(value client_grid) first_seen=$(value first_seen_server_tick) seen=$(value seen_server_tick)

  demo="$dir/home/Korvale/demos/default.kvdemo"
  [ -f "$demo" ] || fail "no demo was recorded (or it was not closed)"
  report="$dir/demo.txt"
  "$server" demo "$data" pinewood "$demo" "$report" > /dev/null 2> "$dir/demo.err" ||
    { cat "$dir/demo.err"; fail "the demo could not be read"; }
  [ "$(value start_tick)" = "$start_tick" ] || fail "the race did not start at the server's start tick"
  [ "$(value track)" = pinewood ] || fail "the demo names another track"
  # The server's rider is recorded from the states received, where the server put it.
  grep -q '^rider0=7 Server Rider [1-9]' "$report" || fail "the server's rider has no records in the demo"
  [ "$(value rider0_grid)" = 0 ] || fail "the server rider's records are not where the server put it"
}

# In the server's race: the server's start tick and starting position, both
# riders recorded, and the clock runs past the start.
# The player quits from the menu (Esc, Quit, any key) after 200 frames.
run race 2 800 "200:Escape 210:Up 211:Down 212:Down 213:Down 214:Down 215:Down 216:Down 217:Down 218:Down 225:Return 235:x"
[ -n "$frames_run" ] && [ "$frames_run" -lt 300 ] || fail "the quit did not end the game (${frames_run:-?} frames)"
[ "${states:-0}" -ge 20 ] || fail "the server got ${states:-no} states from the client"
# The server's states reach the client: the server tick it has seen moves on.
[ "$seen" -ge $((first_seen + 64)) ] || fail "the client did not follow the server's states"
[ "$last_tick" -gt "$start_tick" ] || fail "the client's clock never passed the start tick"
[ "$client_grid" = 2 ] || fail "the client did not start at starting position 2"
[ "$(value riders)" = 2 ] || fail "the demo does not hold both riders"
[ "$(value rider1_grid)" = 2 ] || fail "the player's records do not start at its starting position"

# Warming up outside the race: the rider keeps its states to itself and only
# the others are recorded.
run warmup 160 150 ""
[ "$states" = 0 ] || fail "the warm-up rider sent $states states"
[ "$(value riders)" = 1 ] || fail "the warm-up rider was recorded"

echo "network race: ok"
