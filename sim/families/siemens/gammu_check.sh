#!/usr/bin/env bash
# Outside check of the simulated S45's binary objects: gammu, an AT client
# written by others, reads its phonebook cards, its first melody and its
# operator logo through "^SBNR" (gammu's location n is object n - 1).
# usage: gammu_check.sh HANDSET_SIM DATA_DIR
set -euo pipefail
sim=$(realpath "$1")
data=$(realpath "$2")
command -v gammu >/dev/null || { echo "gammu missing"; exit 1; }
work=$(mktemp -d)
simpid=
cleanup() {
  [ -n "$simpid" ] && kill "$simpid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
# gammu writes what it fetches into its working folder: keep that one ours.
cd "$work"
fail() {
  echo "FAIL: $*"
  echo "--- gammu output"; cat "$work/out" 2>/dev/null || true
  echo "--- gammu log (tail)"; tail -40 "$work/gammu.log" 2>/dev/null || true
  exit 1
}

"$sim" --profile "$data/siemens-s45.ini" --keep > "$work/path" &
simpid=$!
for _ in $(seq 100); do [ -s "$work/path" ] && break; sleep 0.1; done
[ -s "$work/path" ] || fail "handset-sim gave no pty"
cat > "$work/gammurc" <<RC
[gammu]
device = $(head -1 "$work/path")
connection = at
logfile = $work/gammu.log
logformat = textall
RC

run() {
  : > "$work/gammu.log"
  timeout 60 gammu -c "$work/gammurc" "$@" > "$work/out" 2>&1 || fail "gammu $* exited $?"
}

run getmemory ME 1 10
for want in Muster Hans +4989123456 Schmidt Eva "8 entries empty, 2 entries filled"; do
  grep -qF -- "$want" "$work/out" || fail "getmemory did not print '$want'"
done
grep -qF 'AT^SBNR="vcf",9' "$work/gammu.log" || fail "location 10 was not read as object 9"
echo "ok: gammu getmemory ME 1 10"

run getringtone 1 "$work/tone.mid"
cmp -s "$work/tone.mid" "$data/s45-files/Ringing tone/bells.mid" || fail "the melody differs from the phone's"
echo "ok: gammu getringtone 1"

run getbitmap OPERATOR "$work/logo.bmp"
grep -qF 'AT^SBNR="bmp",0' "$work/gammu.log" || fail "the operator logo was not read as bmp 0"
[ "$(grep -c '#' "$work/out")" -ge 10 ] || fail "no logo was shown"
[ "$(head -c 2 "$work/logo.bmp" 2>/dev/null)" = BM ] || fail "no logo was written"
echo "ok: gammu getbitmap OPERATOR 1"
