#!/bin/sh
# The command line before any window: errors end the run with status 1 and one line on standard error,
# "--open-home" hands the home folder to the desktop's opener as one argument and ends with 0; neither writes
# the settings file. No display is used.
# usage: game_options_check.sh KORVALE DATA_FOLDER SCRATCH
set -u
korvale=$1 data=$2 scratch=$3
rm -rf "$scratch" && mkdir -p "$scratch/home" "$scratch/bin" "$scratch/my home"
export XDG_DATA_HOME="$scratch/my home" KV_HOME="$data" VESK_HOST_NO_DIALOGS=1 SDL_AUDIODRIVER=dummy
unset DISPLAY WAYLAND_DISPLAY VESK_LOGFILE VESK_LOGFILE_FLAGS VESK_OPTIONS
# Start-up lists the display modes before it reads the command line; a session
# without a runtime folder makes the display libraries complain on standard error.
mkdir -p "$scratch/runtime" && chmod 700 "$scratch/runtime"
export XDG_RUNTIME_DIR="$scratch/runtime"

check() {
  expected_status=$1 expected_err=$2
  shift 2
  "$korvale" "$@" > "$scratch/out" 2> "$scratch/err"
  status=$?
  [ $status -eq "$expected_status" ] || { echo "$*: status $status"; cat "$scratch/err"; exit 1; }
  printf '%s' "$expected_err" | cmp -s - "$scratch/err" || { echo "$*: stderr"; cat "$scratch/err"; exit 1; }
}
check 1 "bad option '--fast'
" --width 800 --fast
check 1 "Too many files!
" one.kvdemo two.kvdemo
check 1 "Bad arg for --fake-lag
" --fake-lag
check 1 "bad option '--debug=1'
" --debug=1

# A stand-in opener records the words it was given, one per line.
cat > "$scratch/bin/xdg-open" <<SCRIPT
#!/bin/sh
for word in "\$@"; do echo "\$word"; done > "$scratch/opened"
SCRIPT
chmod +x "$scratch/bin/xdg-open"
PATH="$scratch/bin:$PATH" check 0 "" --open-home --fast
# The opener runs on its own: wait for what it writes (a generous minute at most).
tries=0
while [ ! -s "$scratch/opened" ] && [ $tries -lt 600 ]; do sleep 0.1; tries=$((tries + 1)); done
[ "$(cat "$scratch/opened")" = "file://$scratch/my%20home/Korvale" ] || { echo "opened:"; cat "$scratch/opened"; exit 1; }
[ -d "$scratch/my home/Korvale" ] || { echo "home folder not made"; exit 1; }
[ ! -e "$scratch/my home/Korvale/config" ] || { echo "settings written on an early exit"; exit 1; }
echo "command line before any window: ok"
