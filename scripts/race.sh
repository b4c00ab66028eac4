#!/usr/bin/env bash
# Races our components against the LV2 plugins of LSP, x42 and Calf
# (bench/lv2_race) and redraws what the README shows under "How it compares":
# docs/race/lv2-race.md (the tables), lv2-race.csv and lv2-race.png (the chart).
# Takes a few minutes; extra arguments go to the race (e.g. --runs 9).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DKWC_BUILD_BENCHMARKS=ON
cmake --build build -j"${JOBS:-$(nproc)}" --target lv2_race
mkdir -p docs/race
./build/bench/lv2_race/lv2_race --csv docs/race/lv2-race.csv "$@" | tee docs/race/lv2-race.md
gnuplot -e "csv='docs/race/lv2-race.csv'; png='docs/race/lv2-race.png'" bench/lv2_race/ratios.gp
echo "wrote docs/race/lv2-race.md, lv2-race.csv and lv2-race.png"
