#!/usr/bin/env bash
# Races whole processes: kwc-host against sox on the same 60 s stereo 48 kHz
# 32-bit float WAV, file to file, with hyperfine; then the peak memory of
# each on a 10-minute file. Prints a Markdown table.
#
#   bench/race_sox.sh [path/to/kwc-host]     (default build/tools/kwc-host/kwc-host)
#
# The machine's load drifts while a race runs, so each pair runs in ROUNDS
# (default 5) short hyperfine races of RUNS runs per command (default 10,
# after WARMUP runs, default 2); the table gives the median of the rounds'
# medians.
set -euo pipefail
cd "$(dirname "$0")/.."
host=${1:-build/tools/kwc-host/kwc-host}
runs=${RUNS:-10}
warmup=${WARMUP:-2}
rounds=${ROUNDS:-5}
for tool in hyperfine sox "$host"; do
  command -v "$tool" > /dev/null || { echo "race_sox: $tool not found (scripts/install-deps.sh, then build)" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "race_sox: /usr/bin/time not found (scripts/install-deps.sh)" >&2; exit 1; }
host=$(realpath "$host")

work=$(mktemp -d "${TMPDIR:-/tmp}/kwc-race-XXXXXX")
trap 'rm -rf "$work"' EXIT
f32=(-r 48000 -c 2 -b 32 -e floating-point)
# Two tones and a little noise near -12 dBFS, so +6 dB clips nowhere.
make_input() { # seconds file
  sox -n "${f32[@]}" "$2" synth "$1" sine 220 sine 330 synth "$1" whitenoise amod 0.05 gain -12 2> /dev/null \
    || sox -n "${f32[@]}" "$2" synth "$1" sine 220 sine 330 gain -12
}
make_input 60 "$work/in.wav"
make_input 600 "$work/ten.wav"
# sox's noise reduction needs a print; ours learns the noise while it plays.
sox "$work/in.wav" -n trim 0 2 noiseprof "$work/noise.prof" 2> /dev/null
# sox's noise reduction needs a profile: the input's first 2 s, as its manual does.
sox "$work/in.wav" -n trim 0 2 noiseprof "$work/hiss.prof" 2> /dev/null

eq_bands=()
band=1
for peak in "100 3" "400 -3" "1000 2" "4000 -2" "10000 4"; do
  set -- $peak
  eq_bands+=(--value "EQ Band $band Center Frequency=$1" --value "EQ Band $band Q=1" --value "EQ Band $band Gain=$2")
  band=$((band + 1))
done
quote() { local out="" a; for a in "$@"; do out+=" '${a//\'/\'\\\'\'}'"; done; echo "${out# }"; }

# name | kwc-host arguments (IN and OUT as @IN@ @OUT@) | sox arguments
pairs=(
  "Amplify +6 dB|process Amplify @IN@ @OUT@ --quiet --preset '+6dB Boost'|@IN@ @OUT@ vol 6dB"
  "Dynamics, Classic Soft Knee|process Dynamics @IN@ @OUT@ --quiet --preset 'Classic Soft Knee'|@IN@ @OUT@ compand 0.01,0.3 6:-70,-60,-20 -5"
  "Echo 500 ms|process Echo @IN@ @OUT@ --quiet --value 'Delay Time (Left Channel)=500 ms' --value 'Delay Time (Right Channel)=500 ms' --value 'Feedback (Left Channel)=50' --value 'Feedback (Right Channel)=50' --value 'Echo Level (Left Channel)=50' --value 'Echo Level (Right Channel)=50'|@IN@ @OUT@ echo 0.8 0.9 500 0.5"
  "Parametric EQ, 5 peaking bands|process ParametricEQ @IN@ @OUT@ --quiet --value 'Low Shelf Enable=0' --value 'High Shelf Enable=0' $(quote "${eq_bands[@]}")|@IN@ @OUT@ equalizer 100 1q 3 equalizer 400 1q -3 equalizer 1000 1q 2 equalizer 4000 1q -2 equalizer 10000 1q 4"
  "Chorus, one voice|process Chorus @IN@ @OUT@ --quiet --value Voices=1 --value 'Delay Time=50' --value 'Delay Rate=0.25' --value 'Dry Output Level=63' --value 'Wet Output Level=36'|@IN@ @OUT@ chorus 0.7 0.9 55 0.4 0.25 2 -t"
  "Pitch Bender +12 semitones (a fresh curve stands at the top of the range)|process Bender @IN@ @OUT@ --quiet --value 'Range=12'|@IN@ @OUT@ speed 2"
  "FFT Filter, 100-8000 Hz band-pass at FFT Size 8192|process FFTFilter @IN@ @OUT@ --quiet --set 10=0 --set 11=0.000225546495 --set 12=0.00375 --set 13=0.000225546495 --set 14=0.00416666667 --set 15=0.75 --set 16=0.333333333 --set 17=0.75 --set 18=0.3375 --set 19=0.000225546495 --set 20=1 --set 21=0.000225546495 --set 9=0.046875 --set 1=0.340453939 --set 2=0|@IN@ @OUT@ sinc 100-8000"
  "Scientific Filter, 8th-order Butterworth low-pass|process ScientificFilter @IN@ @OUT@ --quiet --value 'Filter Type=0' --value 'Filter Mode=0' --value 'Order Mode Enabled=1' --value 'Order Value=8' --value 'Param6=1000' --value 'Master Gain=0'|@IN@ @OUT@ lowpass 1000 0.5098q lowpass 1000 0.6013q lowpass 1000 0.9000q lowpass 1000 2.5629q"
  "Graphic Phase Shifter, 90 degrees at FFT Size 4096|process GraphicPhaseShifter @IN@ @OUT@ --quiet --set 12=0.375 --set 14=0.375 --set 4=1|@IN@ @OUT@ hilbert"
  "Stretch and Pitch 150 %, own splicer|process Stretch @IN@ @OUT@ --quiet --value 'Use Outside Engine=0' --value 'Stretch Amount=150'|@IN@ @OUT@ tempo 0.6667"
  "Generate Tones 440 Hz|generate Tones @OUT@ --quiet --seconds @SECONDS@|-n ${f32[*]} @OUT@ synth @SECONDS@ sine 440"
  "Generate Noise|generate Noise @OUT@ --quiet --seconds @SECONDS@|-n ${f32[*]} @OUT@ synth @SECONDS@ whitenoise"
  "Adaptive Noise Reduction (sox: noisered 0.3 with a print)|process AdaptiveNoise @IN@ @OUT@ --quiet|@IN@ @OUT@ noisered $work/noise.prof 0.3"
  "Hiss Reduction, default (sox noisered 0.2)|process HissReduction @IN@ @OUT@ --quiet|@IN@ @OUT@ noisered $work/hiss.prof 0.2"
  "Automatic Pitch Correction (sox: a fixed pitch 30)|process PitchCorrect @IN@ @OUT@ --quiet --preset 'C Major'|@IN@ @OUT@ pitch 30"
  "Full Reverb, default room (sox reverb 50 50 100)|process FullReverb @IN@ @OUT@ --quiet|@IN@ @OUT@ reverb 50 50 100"
  "Manual Pitch Correction, drawn 30 cents up (sox: pitch 30)|process ManualPitchCorrection @IN@ @OUT@ --quiet --pitch-curve 30|@IN@ @OUT@ pitch 30"
)

expand() { # template in seconds out
  local t=$1
  t=${t//@IN@/$2}; t=${t//@SECONDS@/$3}; t=${t//@OUT@/$4}
  echo "$t"
}
peak_kib() { # command line (word-split by eval)
  eval "/usr/bin/time -f %M -o '$work/rss' $1" > /dev/null 2>&1 || { echo "failed"; return; }
  cat "$work/rss"
}
median_ms() { # csv file, row 1 or 2
  awk -F, -v row="$2" 'NR == row + 1 { printf "%.1f", $(NF - 4) * 1000 }' "$1"
}
median_of() { # numbers, one per line, on standard input
  sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.1f", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

echo "Load average before the race: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) processors"
echo
echo "| pair | kwc-host median (ms) | sox median (ms) | sox / kwc-host | kwc-host peak RSS, 10 min (MiB) | sox peak RSS, 10 min (MiB) |"
echo "|---|---:|---:|---:|---:|---:|"
for pair in "${pairs[@]}"; do
  IFS='|' read -r name ours theirs <<< "$pair"
  k=$(expand "$ours" "$work/in.wav" 60 "$work/out-kwc.wav")
  s=$(expand "$theirs" "$work/in.wav" 60 "$work/out-sox.wav")
  # Each side must work before it is timed.
  eval "'$host' $k" || { echo "race_sox: kwc-host failed: $k" >&2; exit 1; }
  eval "sox $s" 2> /dev/null || { echo "race_sox: sox failed: $s" >&2; exit 1; }
  : > "$work/ours"; : > "$work/theirs"
  for ((round = 0; round < rounds; round++)); do
    hyperfine -N -w "$warmup" -r "$runs" --export-csv "$work/times.csv" "'$host' $k" "sox $s" \
      > "$work/hyperfine.log" 2>&1 || { cat "$work/hyperfine.log" >&2; exit 1; }
    median_ms "$work/times.csv" 1 >> "$work/ours"; echo >> "$work/ours"
    median_ms "$work/times.csv" 2 >> "$work/theirs"; echo >> "$work/theirs"
  done
  ours_ms=$(median_of < "$work/ours")
  sox_ms=$(median_of < "$work/theirs")
  ratio=$(awk -v a="$sox_ms" -v b="$ours_ms" 'BEGIN { printf "%.2f", a / b }')
  kr=$(peak_kib "'$host' $(expand "$ours" "$work/ten.wav" 600 "$work/out-kwc.wav")")
  sr=$(peak_kib "sox $(expand "$theirs" "$work/ten.wav" 600 "$work/out-sox.wav")")
  mib() { awk -v k="$1" 'BEGIN { if (k ~ /^[0-9]+$/) printf "%.1f", k / 1024; else print k }'; }
  echo "| $name | $ours_ms | $sox_ms | $ratio | $(mib "$kr") | $(mib "$sr") |"
done
