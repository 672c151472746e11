#!/usr/bin/env bash
# The main job: installs what the build needs, builds, then sends the example
# price file to a scale and reads it back, printing what was sent and read and
# whether they match (exit 0 when they do).
#
#   bash scripts/demo.sh                           # the built-in simulator (--scale sim)
#   bash scripts/demo.sh network:192.168.1.20:3001 # a real scale (or set SCALECTL_SCALE)
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# --scale sim runs the scalesim program beside scalectl: build both.
cmake --build build -j"$(nproc)" --target scalectl scalesim >/dev/null

scale=${1:-${SCALECTL_SCALE:-${SCALE:-sim}}}
exec build/tools/scalectl/scalectl --scale "$scale" send --verify examples/prices.txt
