#!/bin/sh
# Plays the tone through each real-time audio driver into SDL's disk driver and
# checks with sox that the recording holds a loud 2000 Hz tone.
# usage: audio_tone_check.sh <audio_tone program> <scratch folder>
set -eu
program=$1
dir=$2
command -v sox >/dev/null 2>&1 || { echo "sox is not installed"; exit 77; }
mkdir -p "$dir"
for driver in waveout dsound; do
    raw="$dir/$driver.raw"
    rm -f "$raw"
    format=$("$program" "$driver" "$raw")
    set -- $format
    # Skip the start, where the device may still play silence.
    stat=$(sox -t raw -r "$1" -c "$2" -e "$3" -b "$4" "$raw" -n remix 1 trim 0.3 0.6 stat 2>&1)
    frequency=$(echo "$stat" | awk '/^Rough +frequency/ {print $3}')
    rms=$(echo "$stat" | awk '/^RMS +amplitude/ {print $3}')
    echo "$driver: $format, frequency $frequency Hz, RMS amplitude $rms"
    if ! awk -v f="$frequency" -v r="$rms" 'BEGIN { exit !(f >= 1960 && f <= 2040 && r > 0.1) }'; then
        echo "$driver: the recording does not hold the 2000 Hz tone"
        echo "$stat"
        exit 1
    fi
done
