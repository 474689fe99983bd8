#!/usr/bin/env bash
# The main job: sets up the machine, builds, and shows a phone's files to any
# FTP client. handset-sim poses as a Samsung SGH-E700 on a pty with a small
# folder of files; HandsetFtpd reaches it through GsmAtBase and the SamsungE700
# plug-in over that serial link, with credentials this script makes up.
# Interactive runs keep the server up until Enter; others list, check and stop.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
bash scripts/setup.sh
bash scripts/build.sh test
bin=$top/build/test/bin
for f in "$bin/HandsetFtpd" "$bin/handset-sim" "$bin/MsMngPlugs/libGsmAtBase.so" "$bin/MsMngPlugs/libSamsungE700.so"; do
  [ -e "$f" ] || { echo "run-demo: $f was not built" >&2; exit 1; }
done

# The phone's files: handset-sim serves a copy in memory and never writes here.
files=$top/sim/data/e700-files
demo=$top/build/demo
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
    printf 'SOPT EXIT\r\n' | timeout 5 socat - TCP:127.0.0.1:"$tunnel" >/dev/null 2>&1 || kill "$ftpd_pid" 2>/dev/null || true
    timeout 15 tail --pid="$ftpd_pid" -f /dev/null 2>/dev/null || kill "$ftpd_pid" 2>/dev/null || true
    wait "$ftpd_pid" 2>/dev/null || true
  fi
  if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; fi
}
trap stop EXIT

"$bin/handset-sim" --profile samsung-e700 --fsroot "$files" --keep > "$demo/sim.out" 2> "$demo/sim.log" &
sim_pid=$!
pty=
for _ in $(seq 100); do
  pty=$(head -n 1 "$demo/sim.out" 2>/dev/null || true)
  [ -n "$pty" ] && break
  kill -0 "$sim_pid" 2>/dev/null || break
  sleep 0.1
done
[ -n "$pty" ] || { echo "run-demo: handset-sim did not start" >&2; cat "$demo/sim.log" >&2; exit 1; }

cat > "$demo/ini/set.ini" <<INI
[comset]
SelectPhone=SamSung E700
ComType=Cable
ComPort=COM1
ComBaud=115200
[ports]
COM1=$pty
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
for _ in $(seq 100); do
  grep -q "MiniFTPD active" "$demo/ftpd.log" && break
  kill -0 "$ftpd_pid" 2>/dev/null || break
  sleep 0.1
done
if ! grep -q "MiniFTPD active" "$demo/ftpd.log"; then
  cat "$demo/ftpd.log" >&2
  if grep -q "port in use" "$demo/ftpd.log"; then
    echo "run-demo: port $port or $tunnel is taken; choose others with DEMO_FTP_PORT and DEMO_TUNNEL_PORT" >&2
  else
    echo "run-demo: HandsetFtpd did not start" >&2
  fi
  exit 1
fi

url="ftp://$user:$password@127.0.0.1:$port"
echo
echo "handset-sim poses as a Samsung SGH-E700 on $pty, serving $files"
echo "HandsetFtpd serves it on 127.0.0.1:$port (log: $demo/ftpd.log). The phone's root folder:"
listing=$(curl -sS --max-time 60 --disable-eprt -P 127.0.0.1 "$url/")
printf '%s\n' "$listing"
missing=0
for f in "$files"/*; do
  name=$(basename "$f")
  tr -d '\r' <<<"$listing" | awk -v n=" $name" 'substr($0, length($0) - length(n) + 1) == n { f = 1 } END { exit !f }' ||
    { echo "run-demo: $name is missing from the listing" >&2; missing=1; }
done
[ "$missing" = 0 ] || { tail -n 40 "$demo/ftpd.log" >&2; exit 1; }

echo
echo "User $user, password $password (written to $demo/ini/set.ini)."
echo "Connect with curl in active mode, for example:"
echo "  curl --disable-eprt -P 127.0.0.1 $url/Others/                      # list a folder"
echo "  curl --disable-eprt -P 127.0.0.1 $url/Others/readme.txt            # fetch a file"
echo "  curl --disable-eprt -P 127.0.0.1 -T some.file $url/Others/         # store a file"
echo "or with lftp:"
echo "  lftp -e 'set ftp:passive-mode off' -u $user,$password ftp://127.0.0.1:$port"
echo "(The root and Sounds are read-only on this phone; the simulated phone keeps"
echo "changes in memory only.)"
if [ -t 0 ]; then
  read -r -p "Press Enter to stop the server. " _ || true
fi
