#!/usr/bin/env bash
# Outside check of the simulated handset: gammu, an AT client written by
# others, must take it for a phone. Runs over the handset's own pty and over
# a socat pty bridge to `handset-sim --stdio`.
# usage: gammu_check.sh HANDSET_SIM DATA_DIR
set -euo pipefail
sim=$1
data=$2
command -v gammu >/dev/null || { echo "gammu missing"; exit 1; }
command -v socat >/dev/null || { echo "socat missing"; exit 1; }
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  echo "--- gammu output"; cat "$work/out" 2>/dev/null || true
  echo "--- gammu log (tail)"; tail -60 "$work/gammu.log" 2>/dev/null || true
  exit 1
}

gammurc() {
  cat > "$work/gammurc" <<RC
[gammu]
device = $1
connection = at
logfile = $work/gammu.log
logformat = textall
RC
}

# run NAME EXPECTED... : gammu NAME must succeed and print every EXPECTED text
# (any case: gammu writes maker names its own way).
run() {
  local args=$1; shift
  : > "$work/gammu.log"
  timeout 60 gammu -c "$work/gammurc" $args > "$work/out" 2>&1 || fail "gammu $args exited $?"
  for want in "$@"; do
    grep -qiF -- "$want" "$work/out" || fail "gammu $args did not print '$want'"
  done
  echo "ok: gammu $args"
}

wait_for() {
  for _ in $(seq 100); do [ -s "$1" ] && return 0; sleep 0.1; done
  fail "$1 did not appear"
}

# 1. The handset's own pty, generic and Samsung profiles.
for profile in generic samsung-e700; do
  "$sim" --profile "$data/$profile.ini" --keep > "$work/path.$profile" &
  pids+=($!)
  wait_for "$work/path.$profile"
  gammurc "$(head -1 "$work/path.$profile")"
  man=$(sed -n 's/^manufacturer = \([^ ]*\).*/\1/p' "$data/$profile.ini")
  model=$(sed -n 's/^model = //p' "$data/$profile.ini")
  imei=$(sed -n 's/^imei = //p' "$data/$profile.ini")
  level=$(sed -n 's/^battery = 0,//p' "$data/$profile.ini")
  run identify "$man" "$model" "$imei"
  run battery "Battery level        : $level percent"
  run "monitor 1" "Signal strength" "Network level" "Battery level"
  run "getallmemory SM" '"Anna Schmidt"' '"+491761234567"' '"Jürgen Müller"' '"Ελένη"' "Location 17"
  run "getallmemory ME" '"Office"' '"Emergency"'
  run getallsms "Hello from the simulator" "Grüße aus Köln – Ελένη" "Price: 5€ [net] {ok}" \
      "Call me back" "On my way" "Delivery status      : Delivered" "6 SMS parts in 6 SMS sequences"
  run "sendsms TEXT +4930123456 -text Hello" "message reference=1"
done

# 2. Text mode: a phone that refuses PDU mode. (gammu 1.42 crashes on
# text-mode status-report lines, so the report is left out here.)
{ printf '[phone]\ncmgf.supported = 1\ncmgf = 1\n'
  grep -v '^message = 6,' "$data/generic.ini"; } > "$work/textmode.ini"
"$sim" --profile "$work/textmode.ini" --keep > "$work/path.text" &
pids+=($!)
wait_for "$work/path.text"
gammurc "$(head -1 "$work/path.text")"
run getallsms "Hello from the simulator" "Call me back" "On my way" "5 SMS parts in 5 SMS sequences"

# 3. Through socat: a pty bridge to the handset on its standard streams.
socat "PTY,link=$work/phone,raw,echo=0" "EXEC:$sim --stdio --profile $data/generic.ini" &
pids+=($!)
for _ in $(seq 100); do [ -e "$work/phone" ] && break; sleep 0.1; done
[ -e "$work/phone" ] || fail "socat pty did not appear"
gammurc "$work/phone"
run identify "GENERIC" "GSM-100"
echo "gammu check passed"
