#!/usr/bin/env bash
# Installs what the build, the tests and the demo need on a Debian machine
# (as root); quiet and quick when everything is already there. "setup.sh fuzz"
# also installs clang and its libFuzzer runtime for scripts/fuzz.sh.
set -euo pipefail
pkgs=(build-essential cmake ninja-build ccache pkg-config
      libgtest-dev libgmock-dev googletest libbenchmark-dev
      libsqlite3-dev sqlite3 libexpat1-dev libical-dev
      libssl-dev socat gammu libgammu-dev netpbm python3 python3-gammu python3-vobject lftp lrzsz curl)
# The OBEX peers of the peer checks (obexftp, obexftpd, obex_tcp).
pkgs+=(obexftp openobex-apps)
# The hostile FTP table's network namespace of its own (unshare, ip).
pkgs+=(util-linux iproute2)
if [ "${1:-}" = fuzz ]; then
  pkgs+=(clang libclang-rt-14-dev)
fi
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
