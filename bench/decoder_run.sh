#!/usr/bin/env bash
# Runs the decoder benchmark: on each kind of data, our decoder against
# libbz2 and `lbzip2 -d -n1`, with the Windows build (i686, as shipped) under Wine
# as one more peer of the same runs when Wine and that build are there.
#   bench/decoder_run.sh BUILD_DIR [decoder_bench options...]
# With `--folders DIR,DIR` it measures each folder's files as streams of
# their own instead, as the packager checks them (see decoder_bench.cpp).
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
shift || true
cache="$build/bench-cache"
mkdir -p "$cache"

wineArgs=()
exe="$build/win/bench/decoder_bench_win.exe"
if [ -x "$(command -v wine || true)" ] && [ -f "$exe" ]; then
  export WINEPREFIX="$build/bench-wine" WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe="
  export HOME="$build/bench-home"
  mkdir -p "$HOME"
  wineArgs=(--wine "$exe")
  # Start Wine's server once, so that the first timed run does not make the prefix.
  wine cmd /c exit >/dev/null 2>&1 || true
else
  echo "== decoder: Windows build or Wine missing, no Wine figure"
fi

# Single-thread figures: every peer runs on the same one core (lbzip2's
# reading and writing threads too), so that they compete for it alike and
# not for the cores the machine's other work uses. DECODER_BENCH_CORE picks
# it (default: the last one); an empty value leaves the peers unpinned.
pin=()
core=${DECODER_BENCH_CORE-$(( $(nproc) - 1 ))}
if [ -n "$core" ] && command -v taskset >/dev/null; then
  pin=(taskset -c "$core")
  echo "== decoder: every peer pinned to core $core"
fi

echo "== decoder: host build against libbz2 and lbzip2 -d -n1, Windows build under Wine beside them"
"${pin[@]}" "$build/bin/decoder_bench" --cache "$cache" "${wineArgs[@]}" "$@"
[ ${#wineArgs[@]} -eq 0 ] || wineserver -k 2>/dev/null || true
