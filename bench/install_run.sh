#!/usr/bin/env bash
# The install benchmark (see bench/install_bench.py for what it measures):
#   bench/install_run.sh [BUILD_DIR] [install_bench.py options, e.g. --kinds mixed --runs 9]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
shift || true
exec python3 "$root/bench/install_bench.py" "$build" "$@"
