#!/usr/bin/env bash
# Builds the library and the command-line host, makes a short stereo test
# signal and renders it through the components that exist.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DKWC_BUILD_TESTS=OFF -DKWC_BUILD_BENCHMARKS=OFF -DKWC_BUILD_TOOLS=ON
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
render Dynamics compressed.wav --preset "Classic Soft Knee"
render Echo echo.wav --preset "Analog Delay"
render Delay delay-wide.wav --preset "Wide Max Delay"
render StudioReverb great-hall.wav --preset "Great Hall"
render Reverb reverb-room-ambience.wav --preset "Room Ambience"
render FullReverb full-reverb-great-hall.wav --preset "Great Hall" --tail 3
render Flanger flanger-heavy.wav --preset "Heavy Flange"
render Chorus chorus-rich.wav --preset "Rich Chorus"
render PitchShift angry-gerbil.wav --preset "Angry Gerbil"
render Bender turntable-losing-power.wav --preset "Turntable Losing Power"
render Doppler ambulance-passing.wav --preset "Ambulance"
# Automatic Pitch Correction: a tone 30 cents sharp of A4, pulled to 440 Hz.
sox -n -r 48000 -c 2 -b 32 -e floating-point "$out/sharp-a.wav" synth 2 sine 447.74 gain -6
if "$host" process PitchCorrect "$out/sharp-a.wav" "$out/pitch-corrected.wav" --preset "C Major"; then :; else
  echo "  (PitchCorrect could not render: see the message above)"; fi
# Manual Pitch Correction: the curve drawn 100 cents up, so 440 Hz becomes 466.2 Hz and 660 Hz 699.2 Hz.
render ManualPitchCorrection pitch-drawn-up-100-cents.wav --pitch-curve 100
render Stretch slow-down.wav --preset "Slow Down"
render Stretch helium.wav --preset "Helium"
render ParametricEQ eq-acoustic-guitar.wav --preset "Acoustic Guitar"
render Notch notch-60hz-harmonics.wav --preset "60 Hz and Harmonics Removal"
render FFTFilter fft-filter-de-esser.wav --preset "De-Esser"
render ScientificFilter scientific-strictly-1khz.wav --preset "Strictly 1kHz"
render FrequencyBandSplitter bands.wav --preset "3-Band Pop/Rock"
render GraphicPhaseShifter phase-shift-90-degrees.wav --set 12=0.375 --set 14=0.375 --set 4=1
render GraphicEQ10Bands graphic-eq-notch-every-two-octaves.wav --preset "Notch Every Two Octaves"
render GraphicEQ30Bands graphic-eq-classic-v.wav --preset "Classic V"
render FadeEnvelope fade-in.wav --preset "Smooth Fade In"
render GainEnvelope gain-pulse.wav --preset "0dB Pulse"
render CenterChannelExtract karaoke.wav --preset "Karaoke (Drop Vocals 20dB)"
render AutoPhaseCorrection phase-corrected.wav --preset "Repair"
render IntraClipComponent speech-levelled.wav --preset "Medium"
# Noise Reduction: the test signal under white noise at -40 dBFS, cleaned with
# a print taken from two seconds of that noise alone.
sox -n -r 48000 -c 2 -b 32 -e floating-point "$out/noise-print.wav" synth 2 whitenoise gain -40
sox -n -r 48000 -c 2 -b 32 -e floating-point "$out/noise.wav" synth 2 whitenoise gain -40
sox -m "$out/input.wav" "$out/noise.wav" "$out/noisy.wav"
if "$host" process NoNoise "$out/noisy.wav" "$out/noise-reduced.wav" --noise-print "$out/noise-print.wav"; then :; else
  echo "  (NoNoise could not render: see the message above)"; fi
# Sound Remover: a 1 kHz hum with harmonics over the test signal, removed
# with a print learned from two seconds of the hum alone.
sox -n -r 48000 -c 2 -b 32 -e floating-point "$out/hum-print.wav" synth 2 sine 1000 sine 2000 gain -20
sox -n -r 48000 -c 2 -b 32 -e floating-point "$out/hum.wav" synth 2 sine 1000 sine 2000 gain -20
sox -m "$out/input.wav" "$out/hum.wav" "$out/hummy.wav"
if "$host" process DynamicNoiseRemoval "$out/hummy.wav" "$out/hum-removed.wav" --noise-print "$out/hum-print.wav"; then :; else
  echo "  (DynamicNoiseRemoval could not render: see the message above)"; fi
# Adaptive Noise Reduction learns the same noise by itself while it plays.
if "$host" process AdaptiveNoise "$out/noisy.wav" "$out/adaptive-noise-reduced.wav" --preset "Heavy Noise Reduction"; then :; else
  echo "  (AdaptiveNoise could not render: see the message above)"; fi
# Automatic Click Remover: the test signal with a 3-sample click every 100 ms.
sox -n -r 48000 -c 2 -b 32 -e floating-point "$out/clicks.wav" synth 2 square 10 0 0 0.05 gain -20 dcshift 0.1
sox -m "$out/input.wav" "$out/clicks.wav" "$out/clicky.wav"
if "$host" process AutoClickRemover "$out/clicky.wav" "$out/clicks-removed.wav" --preset "Heavy Reduction"; then :; else
  echo "  (AutoClickRemover could not render: see the message above)"; fi
# Hiss Reduction: the same test signal under white noise at -50 dBFS.
sox -n -r 48000 -c 2 -b 32 -e floating-point "$out/hiss.wav" synth 2 whitenoise gain -50
sox -m "$out/input.wav" "$out/hiss.wav" "$out/hissy.wav"
if "$host" process HissReduction "$out/hissy.wav" "$out/hiss-reduced.wav" --preset "High"; then :; else
  echo "  (HissReduction could not render: see the message above)"; fi
# Click/Pop Eliminator: the test signal with four sharp clicks a second (the
# edges of a slow square wave through a steep high-pass), then declicked.
sox -n -r 48000 -c 2 -b 32 -e floating-point "$out/scratches.wav" synth 2 square 2 highpass 6000 highpass 6000 gain -3
sox -m -v 1 "$out/input.wav" -v 1 "$out/scratches.wav" "$out/scratchy.wav"
if "$host" process ClickPopEliminator "$out/scratchy.wav" "$out/declicked.wav" --preset "(Default)"; then :; else
  echo "  (ClickPopEliminator could not render: see the message above)"; fi

generate() { # name output seconds [options...]
  local name=$1 file=$2 seconds=$3; shift 3
  if "$host" generate "$name" "$out/$file" --seconds "$seconds" "$@"; then :; else
    echo "  ($name could not generate: see the message above)"; fi
}

generate Tones tone-440.wav 2 --preset "(Default)"
generate Tones chord.wav 3 --preset "Chord"
generate Tones log-sweep.wav 5 --preset "Log Sweep (20 Hz-20 kHz)"
generate Noise pink-noise.wav 3 --preset "Pink Spatial Stereo 700 Delay"
generate Noise brown-noise.wav 3 --preset "Brown Independent Channels"

# Pictures: what the editor draws beside what the component really does.
plot() { # name output [options...]
  local name=$1 file=$2; shift 2
  if "$host" plot "$name" "$out/$file" "$@"; then :; else
    echo "  ($name could not be drawn: see the message above)"; fi
}
plot ParametricEQ eq-acoustic-guitar.png --preset "Acoustic Guitar" --csv "$out/eq-acoustic-guitar.csv"
plot Dynamics dynamics-drum-machine-limiter.png --preset "Drum Machine Limiter"
plot Notch notch-60hz-harmonics.png --preset "60 Hz and Harmonics Removal"
plot Tones tones-chord.png --preset "Chord"

echo
echo "Component types and whether they can be created yet:"
"$host" list
