#!/usr/bin/env bash
# Packs one payload of at least 50 MB twice in the same run: with
# `solosetup build` (all cores, every stream decoded again before it is
# written) and with `pbzip2 -9 -p$(nproc)` over a tar of the same files.
# Prints both times, their ratio and both sizes, then the total size of the
# setup program's chunks against the sum of `bzip2 -9` of each file.
# With RUNS above 1 the two take turns that many times, and the medians and
# the spread of the ratio are printed too (a shared machine's times jitter).
#   bench/pack_run.sh [BUILD_DIR] [MEGABYTES] [RUNS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
megabytes=${2:-64}
runs=${3:-1}
solosetup="$build/bin/solosetup"
cores=$(nproc)
work="$build/bench-pack"
rm -rf "$work"
mkdir -p "$work/payload"

# The payload: what a vendor ships is mostly programs, libraries and text,
# so take this machine's own libraries and documentation, in name order,
# until the size is reached.
limit=$((megabytes * 1024 * 1024))
total=0
while IFS= read -r -d '' f; do
  size=$(stat -c %s "$f")
  [ "$size" -gt 0 ] || continue
  rel=${f#/usr/}
  mkdir -p "$work/payload/$(dirname "$rel")"
  cp "$f" "$work/payload/$rel"
  total=$((total + size))
  [ "$total" -lt "$limit" ] || break
done < <(find /usr/lib/x86_64-linux-gnu /usr/share/doc /usr/share/man -type f -size -8M \
           ! -name '*.gz' ! -name '*.xz' ! -name '*.bz2' -print0 2>/dev/null | sort -z)
files=$(find "$work/payload" -type f | wc -l)

cat > "$work/bench.toml" <<TOML
product_name = "Benchmark"
[install_folder]
relative = "Benchmark"
[[files]]
source = "payload/**/*"
target = "app"
TOML

stub="$build/win/setup/setup-stub.exe"
stubArgs=()
[ -f "$stub" ] && stubArgs=(--stub "$stub")

now() { date +%s.%N; }
tar -C "$work" -cf "$work/payload.tar" payload
times=()
for ((run = 0; run < runs; run++)); do
  t0=$(now)
  "$solosetup" build "$work/bench.toml" -o "$work/bench-setup.exe" "${stubArgs[@]}" >/dev/null
  t1=$(now)
  pbzip2 -9 -p"$cores" -c "$work/payload.tar" > "$work/payload.tar.bz2"
  t2=$(now)
  times+=("$t0,$t1,$t2")
done

# bzip2 -9 of each file on its own, summed (size only, not timed).
perFile=$(find "$work/payload" -type f -print0 | xargs -0 -P "$cores" -n 16 sh -c \
  'for f; do bzip2 -9 -c "$f" | wc -c; done' sh | awk '{s += $1} END {print s}')

python3 - "$work" "$total" "$files" "$perFile" "$cores" "${times[@]}" <<'PY'
import json, os, statistics, subprocess, sys
work, payload, files = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
per_file, cores = int(sys.argv[4]), int(sys.argv[5])
runs = [tuple(map(float, t.split(","))) for t in sys.argv[6:]]
ours_all = [t1 - t0 for t0, t1, t2 in runs]
theirs_all = [t2 - t1 for t0, t1, t2 in runs]
exe = os.path.join(work, "bench-setup.exe")
info = json.loads(subprocess.check_output([os.path.join(os.path.dirname(work), "bin", "solosetup"), "list", "--json", exe]))
offsets = [f["dataOffset"] for f in info["files"] if f["dataOffset"]]
chunks = info["locator"]["configOffset"] - min(offsets)  # chunks lie back to back before the configuration
if len(runs) > 1:
    for i, (a, b) in enumerate(zip(ours_all, theirs_all)):
        print(f"run {i + 1}: solosetup build {a:5.2f} s, pbzip2 {b:5.2f} s, ratio {a / b:.2f}")
ours, theirs = statistics.median(ours_all), statistics.median(theirs_all)
setup_size = os.path.getsize(exe)
pbzip2_size = os.path.getsize(os.path.join(work, "payload.tar.bz2"))
print(f"payload: {payload} bytes in {files} files, {cores} cores")
print(f"solosetup build: {ours:7.2f} s  {setup_size} bytes (setup program)")
print(f"pbzip2 -9 -p{cores}: {theirs:7.2f} s  {pbzip2_size} bytes (tar.bz2)")
print(f"time ratio solosetup / pbzip2: {ours / theirs:.2f} (<= 1.00 is at least as fast)")
if len(runs) > 1:
    ratios = sorted(a / b for a, b in zip(ours_all, theirs_all))
    print(f"over {len(runs)} runs: the times above are medians; ratio per run "
          f"{ratios[0]:.2f} to {ratios[-1]:.2f}, median {statistics.median(ratios):.2f}")
print(f"chunks: {chunks} bytes; bzip2 -9 of each file, summed: {per_file} bytes; "
      f"chunks are {100.0 * (chunks - per_file) / per_file:+.2f}% (target <= +1%)")
PY
