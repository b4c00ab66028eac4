#!/usr/bin/env bash
# Installs the Debian packages the build, the tests, the tools and the
# benchmarks need. Runs unattended; uses sudo when not root.
set -euo pipefail
packages=(build-essential cmake pkg-config libboost-dev libboost-thread-dev libfftw3-dev libsndfile1-dev
          librubberband-dev rubberband-cli libgtest-dev libgmock-dev libbenchmark-dev sox espeak-ng
          libcairo2-dev fonts-dejavu-core # kwc-host plot draws its pictures with cairo
          hyperfine time # the whole-process race against sox (bench/race_sox.sh)
          libzita-convolver-dev # the convolution race's peer (bench/convolution_vs_zita.cpp)
          clang libclang-rt-dev # clang and its sanitizer and libFuzzer runtimes: the fuzz targets
          # The LV2 race (bench/lv2_race, scripts/race.sh): the host library,
          # the peers, and gnuplot for its chart.
          liblilv-dev lv2-dev lsp-plugins-lv2 x42-plugins calf-plugins lv2-examples gnuplot-nox)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -q
  $sudo apt-get install -y -q --no-install-recommends "${missing[@]}" < /dev/null
fi
