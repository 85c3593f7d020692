#!/usr/bin/env bash
# The packing benchmark (see bench/pack_bench.py for what it measures):
#   bench/pack_run.sh [BUILD_DIR] [pack_bench.py options, e.g. --sizes 100 --runs 5]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
shift || true
exec python3 "$root/bench/pack_bench.py" "$build" "$@"
