#!/usr/bin/env bash
# The main job: sets up the machine, builds, and shows a phone's files to any
# FTP client. With the Samsung E700 plug-in built, handset-sim poses as an
# SGH-E700 on a pty and HandsetFtpd serves it; until that plug-in exists the
# server runs over the test plug-in, which serves a local folder instead.
# Interactive runs keep the server up until Enter; others check it and stop.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
bash scripts/setup.sh
bash scripts/build.sh test
build=$top/build/test
bin=$build/bin

demo=$top/build/demo
rm -rf "$demo"
mkdir -p "$demo/ini" "$demo/files/Pictures" "$demo/MsMngPlugs"
echo "Hello from the phone" > "$demo/files/hello.txt"
head -c 4096 /dev/urandom > "$demo/files/Pictures/photo.jpg"

if [ "$(id -u)" = 0 ]; then port=${DEMO_FTP_PORT:-901}; tunnel=${DEMO_TUNNEL_PORT:-902}
else port=${DEMO_FTP_PORT:-2121}; tunnel=${DEMO_TUNNEL_PORT:-2122}; fi
user=demo
password=$(head -c 9 /dev/urandom | base64 | tr -d '/+=')

sim_pid=
if [ -f "$bin/MsMngPlugs/libSamsungE700.so" ] && [ -x "$bin/handset-sim" ]; then
  mode="handset-sim posing as a Samsung SGH-E700"
  cp "$bin"/MsMngPlugs/*.so "$demo/MsMngPlugs/"
  sim_args=(--profile samsung-e700 --link "$demo/phone" --keep)
  if "$bin/handset-sim" --help 2>&1 | grep -q -- '--files'; then sim_args+=(--files "$demo/files"); fi
  "$bin/handset-sim" "${sim_args[@]}" > "$demo/sim.log" 2>&1 &
  sim_pid=$!
  for _ in $(seq 50); do [ -e "$demo/phone" ] && break; sleep 0.1; done
  phone="SelectPhone=SamSung E700
ComType=Cable
ComPort=COM1
ComBaud=115200
[ports]
COM1=$demo/phone"
else
  mode="the TEST plug-in serving $demo/files (the Samsung E700 plug-in is not built yet)"
  cp "$build"/testplugs/libTestLink.so "$build"/testplugs/libTestPlug.so "$demo/MsMngPlugs/"
  export QEL_TESTFLD_ROOT=$demo/files
  phone="SelectPhone=TestLink
ComType=Test"
fi

cat > "$demo/ini/set.ini" <<INI
[comset]
$phone
[ftpd]
User=$user
Password=$password
TestFtpPort=$port
TestTunnelPort=$tunnel
INI

export QEL_RUN_DIR=$demo
(cd "$demo" && exec "$bin/HandsetFtpd") > "$demo/ftpd.log" 2>&1 &
ftpd_pid=$!
stop() {
  printf 'SOPT EXIT\r\n' | timeout 5 socat - TCP:127.0.0.1:"$tunnel" >/dev/null 2>&1 || kill "$ftpd_pid" 2>/dev/null || true
  wait "$ftpd_pid" 2>/dev/null || true
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null || true
}
trap stop EXIT
for _ in $(seq 100); do grep -q "MiniFTPD active" "$demo/ftpd.log" && break; sleep 0.1; done
grep -q "MiniFTPD active" "$demo/ftpd.log" || { cat "$demo/ftpd.log"; exit 1; }

url="ftp://$user:$password@127.0.0.1:$port"
echo
echo "HandsetFtpd is serving $mode"
echo "on 127.0.0.1:$port (log: $demo/ftpd.log). The phone's root folder:"
curl -sS --disable-eprt -P 127.0.0.1 "$url/"
echo
echo "Connect with curl in active mode, for example:"
echo "  curl --disable-eprt -P 127.0.0.1 $url/                    # list"
echo "  curl --disable-eprt -P 127.0.0.1 $url/hello.txt           # fetch"
echo "  curl --disable-eprt -P 127.0.0.1 -T some.file $url/Pictures/   # store"
echo "or: lftp -e 'set ftp:passive-mode off' -u $user,$password ftp://127.0.0.1:$port"
if [ -t 0 ]; then
  read -r -p "Press Enter to stop the server. " _
fi
