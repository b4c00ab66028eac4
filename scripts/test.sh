#!/usr/bin/env bash
# Builds the library, its tools and every test in build/, then runs the tests.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DKWC_BUILD_TESTS=ON -DKWC_BUILD_TOOLS=ON -DKWC_BUILD_BENCHMARKS=ON
cmake --build build -j"$(nproc)"
ctest --test-dir build -j"$(nproc)" --output-on-failure --timeout 600 --no-tests=error
