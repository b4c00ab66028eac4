#!/usr/bin/env bash
# Races our components against the LV2 plugins of LSP, x42 and Calf
# (bench/lv2_race) and redraws what the README shows under "How it compares":
# docs/race/lv2-race.md (the tables and the settings), lv2-race.csv,
# lv2-race.png (the chart), and the tables in README.md itself.
# Extra arguments go to the race (for example --runs 31).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DKWC_BUILD_BENCHMARKS=ON
cmake --build build -j"${JOBS:-$(nproc)}" --target lv2_race
mkdir -p docs/race
./build/bench/lv2_race/lv2_race --csv docs/race/lv2-race.csv "$@" | tee docs/race/lv2-race.md
gnuplot -e "csv='docs/race/lv2-race.csv'; png='docs/race/lv2-race.png'" bench/lv2_race/ratios.gp

# The README carries the tables (not the settings) between its race markers.
tables=$(mktemp)
trap 'rm -f "$tables" README.md.race' EXIT
awk '/^Settings:/ { exit } NR > 1 || NF { print }' docs/race/lv2-race.md > "$tables"
awk 'FNR == NR { body = body $0 "\n"; next }
     /<!-- race:begin/ { print; printf "%s", body; skip = 1; next }
     /<!-- race:end/ { skip = 0 }
     !skip { print }' "$tables" README.md > README.md.race
mv README.md.race README.md
echo "wrote docs/race/lv2-race.md, lv2-race.csv, lv2-race.png and the tables in README.md"
