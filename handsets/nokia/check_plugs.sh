#!/usr/bin/env bash
# The Nokia plug-ins as shipped: each shows exactly the five MsPlug_ entry
# points, needs libNokiaCore.so by its soname and never libGammu.
# usage: check_plugs.sh PLUGS_DIR NAME...
set -euo pipefail
dir=$1
shift
want="MsPlug_cleanup MsPlug_getItf MsPlug_getSupp MsPlug_getVer MsPlug_init"
fail=0
for name in "$@"; do
  f="$dir/lib$name.so"
  got=$(nm -D --defined-only "$f" | awk '{print $3}' | grep -v '^_' | sort | tr '\n' ' ' | sed 's/ $//')
  [[ "$got" == "$want" ]] || { echo "$name exports: $got"; fail=1; }
  readelf -d "$f" | grep -q 'NEEDED.*\[libNokiaCore.so\]' || { echo "$name does not need libNokiaCore.so"; fail=1; }
  if readelf -d "$f" | grep -q 'NEEDED.*libGammu'; then echo "$name needs libGammu"; fail=1; fi
done
if ((fail)); then exit 1; fi
echo "$#: five exports each, libNokiaCore.so needed, no libGammu"
