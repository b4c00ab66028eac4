#!/usr/bin/env bash
# Builds the library and the command-line host, makes a short stereo test
# signal and renders it through the components that exist.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DKWC_BUILD_TESTS=OFF -DKWC_BUILD_BENCHMARKS=OFF
cmake --build build -j"$(nproc)" --target kwc-host
host=build/tools/kwc-host/kwc-host
out=demo-output
mkdir -p "$out"

# Two seconds of a 440 Hz tone on the left and 660 Hz on the right, at -6 dBFS.
sox -n -r 48000 -c 2 -b 32 -e floating-point "$out/input.wav" synth 2 sine 440 sine 660 gain -6
echo "made $out/input.wav (stereo test signal)"

render() { # name output [options...]
  local name=$1 file=$2; shift 2
  if "$host" process "$name" "$out/input.wav" "$out/$file" "$@"; then :; else
    echo "  ($name could not render: see the message above)"; fi
}

render StereoToMonoMerger stereo-to-mono.wav
"$host" process StereoToMonoMerger "$out/input.wav" "$out/mono.wav" > /dev/null
"$host" process MonoToStereoSplitter "$out/mono.wav" "$out/mono-to-stereo.wav"
render Amplify amplify-plus-6dB.wav --preset "+6dB Boost"
render ChannelMixer swap-left-right.wav --preset "Swap Left & Right"
render StereoExpander wider-field.wav --preset "Wider Field"
render HardLimiter hard-limiter-heavy.wav --preset Heavy

echo
echo "Component types and whether they can be created yet:"
"$host" list
