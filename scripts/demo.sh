#!/usr/bin/env bash
# The main job: installs what the build needs, builds, then sends the example
# price file to a scale and reads it back, printing what was sent and read and
# whether they match (exit 0 when they do).
#
#   bash scripts/demo.sh                           # the built-in simulator (--scale sim)
#   bash scripts/demo.sh network:192.168.1.20:3001 # a real scale (or set SCALECTL_SCALE)
#   bash scripts/demo.sh --fleet                   # three scalesims and scalectl serve on
#                                                  # examples/fleet.toml (http://127.0.0.1:8080)
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# --scale sim runs the scalesim program beside scalectl: build both.
cmake --build build -j"$(nproc)" --target scalectl scalesim >/dev/null

if [ "${1:-}" = "--fleet" ]; then
  # The scales of examples/fleet.toml, each a scalesim; they stop with the server.
  sims=()
  trap 'kill "${sims[@]}" 2>/dev/null || true' EXIT
  for port in 3001 3002 3003; do
    build/tools/scalesim/scalesim --listen "127.0.0.1:$port" >/dev/null &
    sims+=($!)
  done
  echo "scalesims on 127.0.0.1:3001 to 3003; Ctrl-C stops the server and them"
  db=${SCALECTL_DEMO_DB:-build/demo-fleet.db}
  build/tools/scalectl/scalectl serve --fleet examples/fleet.toml --listen "${LISTEN:-127.0.0.1:8080}" \
    --db "$db" || exit $?
  exit 0
fi

scale=${1:-${SCALECTL_SCALE:-${SCALE:-sim}}}
exec build/tools/scalectl/scalectl --scale "$scale" send --verify examples/prices.txt
