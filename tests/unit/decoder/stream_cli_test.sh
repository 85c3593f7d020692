#!/usr/bin/env bash
# The stream commands of solosetup, run as a user runs them: exit codes,
# what reaches stderr, and what lands in the output file.
#   stream_cli_test.sh SOLOSETUP WORKDIR
set -u
tool=$1
work=$2
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# expect CODE STDERR-PATTERN COMMAND...: the exit code, and a pattern that
# stderr must contain (empty: stderr must be empty).
expect() {
  local code=$1 pattern=$2; shift 2
  "$tool" "$@" >out.txt 2>err.txt
  local rc=$?
  [ "$rc" -eq "$code" ] || fail "solosetup $*: exit $rc, expected $code ($(cat err.txt))"
  if [ -z "$pattern" ]; then
    [ ! -s err.txt ] || fail "solosetup $*: unexpected stderr: $(cat err.txt)"
  else
    grep -q -- "$pattern" err.txt || fail "solosetup $*: stderr lacks '$pattern': $(cat err.txt)"
  fi
}

head -c 300000 /dev/urandom >random.bin
{ for i in $(seq 1 20000); do echo "line $i of some text"; done; } >text.txt
cat random.bin text.txt random.bin >mixed.bin   # several blocks
: >empty.bin
printf 'not a bzip2 file at all' >plain.txt

for f in random.bin text.txt mixed.bin empty.bin; do
  expect 0 "" stream encode "$f" "$f.v"
  expect 0 "" stream decode "$f.v" "$f.out"
  cmp -s "$f" "$f.out" || fail "encode then decode changed $f"
  bzip2 -9 -c "$f" >"$f.bz2"
  expect 0 "" stream from-bzip2 "$f.bz2" "$f.rv"
  expect 0 "" stream decode "$f.rv" "$f.rout"
  cmp -s "$f" "$f.rout" || fail "from-bzip2 then decode changed $f"
done

# A stock bzip2 file keeps its CRC-32 values: its first block fails the check.
expect 2 "random.bin.bz2: a block's check value does not match (DecodeDataError)" stream decode random.bin.bz2 bad.out
# A cut stream stops before its end.
head -c 1000 mixed.bin.v >cut.v
expect 2 "cut.v: the stream ends before its end marker (DecodeOk)" stream decode cut.v cut.out
expect 2 "plain.txt: cannot rewrite: not a bzip2 file" stream from-bzip2 plain.txt p.out
head -c 500 random.bin.bz2 >cut.bz2
expect 2 "cut.bz2: cannot rewrite: block 1: the data ends inside the stream" stream from-bzip2 cut.bz2 c.out
expect 1 "missing.bin: cannot open" stream decode missing.bin m.out
expect 1 "missing.bin: cannot open" stream encode missing.bin m.out
expect 1 "nodir/x.v: cannot create" stream encode text.txt nodir/x.v
"$tool" stream decode onlyone >/dev/null 2>&1; [ $? -eq 1 ] || fail "a missing argument is not exit 1"
for cmd in "" "decode" "encode" "from-bzip2"; do
  # shellcheck disable=SC2086
  "$tool" stream $cmd --help >help.txt 2>&1 || fail "stream $cmd --help failed"
  grep -qi "usage" help.txt || fail "stream $cmd --help shows no usage"
done

[ "$failures" -eq 0 ] && echo "all stream command checks passed"
exit $((failures != 0))
