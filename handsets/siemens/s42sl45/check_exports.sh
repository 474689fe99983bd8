#!/usr/bin/env bash
# The dynamic symbols two libraries define: exactly the names of SiemensCore's
# version script, and exactly the five plug-in entry points.
set -euo pipefail
core=$1 plug=$2 map=$3
defined() { nm -D --defined-only "$1" | awk '{print $3}' | grep -v '^$' | sort; }
want_core=$(sed -n 's/^ *\([A-Za-z0-9_]*\);$/\1/p' "$map" | sort)
want_plug=$(printf '%s\n' MsPlug_cleanup MsPlug_getItf MsPlug_getSupp MsPlug_getVer MsPlug_init | sort)
fail=0
if [ "$(defined "$core")" != "$want_core" ] || [ "$(echo "$want_core" | wc -l)" != 23 ]; then
  echo "libSiemensCore.so exports differ:"; diff <(echo "$want_core") <(defined "$core") || true; fail=1
fi
if [ "$(defined "$plug")" != "$want_plug" ]; then
  echo "libSiemensS42SL45.so exports differ:"; diff <(echo "$want_plug") <(defined "$plug") || true; fail=1
fi
[ $fail = 0 ] && echo "exports ok"
exit $fail
