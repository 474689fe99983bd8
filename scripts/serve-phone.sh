#!/usr/bin/env bash
# Shows a simulated phone's files to any FTP client: handset-sim poses as the
# phone (a profile of sim/), HandsetFtpd reaches it through the connection
# library and plug-in the registry picks for it, with credentials made up
# here. Run from a terminal it serves until Enter; otherwise it lists the
# phone's root folder, checks it against the phone's files and stops.
#
# usage: serve-phone.sh --profile NAME --select "MAKER MODEL" [--files DIR]
#                       [--dummy MODEL,CODE]
#   --profile  the simulated phone (handset-sim --profile)
#   --select   [comset] SelectPhone, the phone as the user chooses it
#   --files    the phone's files (handset-sim --fsroot; served from memory,
#              the folder is never written)
#   --dummy    the profile is a Nokia phone kept by libgammu's dummy driver,
#              which reports itself as "Dummy"; NokiaCore reports MODEL and
#              product CODE instead ([nokiacore] Identity), so the registry
#              finds the phone's plug-in
# Environment: DEMO_BIN (built programs, build/test/bin), DEMO_DIR (the
# server's folder, build/demo), DEMO_FTP_PORT and DEMO_TUNNEL_PORT (901 and
# 902 as root, 2121 and 2122 otherwise).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
profile= select= files= dummy=
while [ $# -gt 0 ]; do
  case "$1" in
    --profile) profile=$2; shift 2 ;;
    --select) select=$2; shift 2 ;;
    --files) files=$(cd "$2" && pwd); shift 2 ;;
    --dummy) dummy=$2; shift 2 ;;
    *) sed -n '8,17p' "$0" >&2; exit 2 ;;
  esac
done
[ -n "$profile" ] && [ -n "$select" ] || { sed -n '8,17p' "$0" >&2; exit 2; }

bin=${DEMO_BIN:-$top/build/test/bin}
demo=${DEMO_DIR:-$top/build/demo}
for f in "$bin/HandsetFtpd" "$bin/handset-sim" "$bin/libFrontKit.so"; do
  [ -e "$f" ] || { echo "serve-phone: $f was not built (bash scripts/build.sh test)" >&2; exit 1; }
done
rm -rf "$demo"
mkdir -p "$demo/ini" "$demo/MsMngPlugs"
cp "$bin"/MsMngPlugs/*.so "$demo/MsMngPlugs/"

if [ "$(id -u)" = 0 ]; then port=${DEMO_FTP_PORT:-901}; tunnel=${DEMO_TUNNEL_PORT:-902}
else port=${DEMO_FTP_PORT:-2121}; tunnel=${DEMO_TUNNEL_PORT:-2122}; fi
user=demo
password=$(head -c 12 /dev/urandom | base64 | tr -d '/+=')

sim_pid= ftpd_pid=
stop() {
  if [ -n "$ftpd_pid" ]; then
    # Before it is active the server takes no tunnel command: SIGTERM ends it.
    if grep -q "MiniFTPD active" "$demo/ftpd.log" 2>/dev/null; then
      printf 'SOPT EXIT\r\n' | timeout 5 socat - TCP:127.0.0.1:"$tunnel" >/dev/null 2>&1 || kill "$ftpd_pid" 2>/dev/null || true
    else
      kill "$ftpd_pid" 2>/dev/null || true
    fi
    timeout 15 tail --pid="$ftpd_pid" -f /dev/null 2>/dev/null || kill "$ftpd_pid" 2>/dev/null || true
    wait "$ftpd_pid" 2>/dev/null || true
  fi
  if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; fi
}
trap stop EXIT

if [ -n "$dummy" ]; then
  # The dummy driver keeps the phone in a folder; its gammurc names it.
  rc=$("$bin/handset-sim" --profile "$profile" --dummy "$demo/dummy") ||
    { echo "serve-phone: handset-sim --dummy failed" >&2; exit 1; }
  files=${files:-$demo/dummy/phone/fs}
  link="[nokiacore]
GammuConfig=$rc
Identity=$dummy"
else
  args=(--profile "$profile" --keep)
  [ -n "$files" ] && args+=(--fsroot "$files")
  "$bin/handset-sim" "${args[@]}" > "$demo/sim.out" 2> "$demo/sim.log" &
  sim_pid=$!
  pty=
  for _ in $(seq 100); do
    pty=$(head -n 1 "$demo/sim.out" 2>/dev/null || true)
    [ -n "$pty" ] && break
    kill -0 "$sim_pid" 2>/dev/null || break
    sleep 0.1
  done
  [ -n "$pty" ] || { echo "serve-phone: handset-sim did not start" >&2; cat "$demo/sim.log" >&2; exit 1; }
  link="[ports]
COM1=$pty"
fi

cat > "$demo/ini/set.ini" <<INI
[comset]
SelectPhone=$select
ComType=Cable
ComPort=COM1
ComBaud=115200
$link
[ftpd]
User=$user
Password=$password
TestFtpPort=$port
TestTunnelPort=$tunnel
INI
chmod 600 "$demo/ini/set.ini"

export QEL_RUN_DIR=$demo
(cd "$demo" && exec "$bin/HandsetFtpd") > "$demo/ftpd.log" 2>&1 &
ftpd_pid=$!
# A taken port is said in the server's first lines: no need to wait longer.
for _ in $(seq 100); do
  grep -q -e "MiniFTPD active" -e "port in use" "$demo/ftpd.log" && break
  kill -0 "$ftpd_pid" 2>/dev/null || break
  sleep 0.1
done
if ! grep -q "MiniFTPD active" "$demo/ftpd.log"; then
  tail -n 40 "$demo/ftpd.log" >&2
  if grep -q "command tunnel's port" "$demo/ftpd.log"; then
    echo "serve-phone: port $tunnel (the command tunnel) is taken by another program; end it or choose another with DEMO_TUNNEL_PORT" >&2
  elif grep -q "port in use" "$demo/ftpd.log"; then
    echo "serve-phone: port $port (FTP) is taken by another program; end it or choose another with DEMO_FTP_PORT" >&2
  else
    echo "serve-phone: HandsetFtpd did not start" >&2
  fi
  exit 1
fi

url="ftp://$user:$password@127.0.0.1:$port"
# A folder and a file of the phone for the examples (plain names only).
folder=FOLDER file=FILE
if [ -n "$files" ]; then
  for d in "$files"/*/; do
    n=$(basename "$d")
    [[ "$n" =~ ^[A-Za-z0-9._-]+$ ]] || continue
    folder=$n
    for f in "$d"*; do
      m=$(basename "$f")
      [ -f "$f" ] && [[ "$m" =~ ^[A-Za-z0-9._-]+$ ]] && { file=$m; break; }
    done
    [ "$file" != FILE ] && break
  done
fi
echo
echo "handset-sim poses as $select ($profile)${files:+, serving $files}"
echo "HandsetFtpd serves it on 127.0.0.1:$port (log: $demo/ftpd.log). The phone's root folder:"
listing=$(curl -sS --max-time 120 --disable-eprt -P 127.0.0.1 "$url/") ||
  { echo "serve-phone: the root folder was not listed" >&2; tail -n 40 "$demo/ftpd.log" >&2; exit 1; }
printf '%s\n' "$listing"
missing=0
if [ -n "$files" ]; then
  for f in "$files"/*; do
    name=$(basename "$f")
    tr -d '\r' <<<"$listing" | awk -v n=" $name" 'substr($0, length($0) - length(n) + 1) == n { f = 1 } END { exit !f }' ||
      { echo "serve-phone: $name is missing from the listing" >&2; missing=1; }
  done
fi
[ "$missing" = 0 ] || { tail -n 40 "$demo/ftpd.log" >&2; exit 1; }

echo
echo "User $user, password $password (written to $demo/ini/set.ini)."
echo "Connect with curl in active mode, for example:"
echo "  curl --disable-eprt -P 127.0.0.1 $url/$folder/                # list a folder"
echo "  curl --disable-eprt -P 127.0.0.1 $url/$folder/$file    # fetch a file"
echo "  curl --disable-eprt -P 127.0.0.1 -T some.file $url/$folder/    # store a file"
echo "or with lftp:"
echo "  lftp -e 'set ftp:passive-mode off' -u $user,$password ftp://127.0.0.1:$port"
if [ -t 0 ]; then
  read -r -p "Press Enter to stop the server. " _ || true
fi
