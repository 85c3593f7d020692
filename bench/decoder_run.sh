#!/usr/bin/env bash
# Runs the decoder benchmark: the host build against libbz2, then the
# Windows build (i686, -Os) under Wine on the same corpus, for information.
#   bench/decoder_run.sh BUILD_DIR [decoder_bench options...]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
shift || true
cache="$build/bench-cache"
mkdir -p "$cache"

echo "== decoder: host build against libbz2"
"$build/bin/decoder_bench" --cache "$cache" "$@"

exe="$build/win/bench/decoder_bench_win.exe"
if [ -x "$(command -v wine || true)" ] && [ -f "$exe" ]; then
  echo "== decoder: Windows build (i686 -Os) under Wine"
  export WINEPREFIX="$build/bench-wine" WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe="
  export HOME="$build/bench-home"
  mkdir -p "$HOME"
  wine "$exe" "$cache/decoder-corpus.var" "$cache/decoder-corpus.adler"
  wineserver -k 2>/dev/null || true
else
  echo "== decoder: Windows build or Wine missing, skipping the Wine figure"
fi
