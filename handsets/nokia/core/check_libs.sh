#!/usr/bin/env bash
# The licence seam, checked on what the build made: libNokiaCore.so shows
# exactly its seventeen entry points (the scripted one those and NkScript_*),
# and no other built binary needs libGammu (benchmarks aside).
# usage: check_libs.sh REAL_LIB SCRIPT_LIB BUILD_DIR
set -euo pipefail
real=$1 script=$2 build=$3
want="MsMng_connect MsMng_disconnect MsMng_getSupp MsMng_getVer MsMng_isConnected NkFile_allocBuf NkFile_delete NkFile_new NkPic_load NkPic_save NkTone_cvt NkTone_load NkTone_play NkTone_save NkUtil_wait NokiaCore_conn NokiaCore_disc"
exports() { nm -D --defined-only "$1" | awk '{print $3}' | grep -v '^_' | sort | tr '\n' ' ' | sed 's/ $//'; }
fail=0
got=$(exports "$real")
if [[ "$got" != "$want" ]]; then
  echo "libNokiaCore.so exports: $got"; echo "expected:                $want"; fail=1
fi
got=$(exports "$script" | tr ' ' '\n' | grep -v '^NkScript_' | tr '\n' ' ' | sed 's/ $//')
if [[ "$got" != "$want" ]]; then
  echo "scripted libNokiaCore.so exports: $got"; fail=1
fi
readelf -d "$real" | grep -q 'NEEDED.*libGammu.so.8' || { echo "libNokiaCore.so does not need libGammu"; fail=1; }
while IFS= read -r -d '' f; do
  [[ "$(readlink -f "$f")" == "$(readlink -f "$real")" ]] && continue
  case "$f" in */bench/*|*_bench) continue ;; esac
  if readelf -h "$f" >/dev/null 2>&1 && readelf -d "$f" 2>/dev/null | grep -q 'NEEDED.*libGammu'; then
    echo "needs libGammu: $f"; fail=1
  fi
done < <(find "$build/bin" "$build/testplugs" "$build/tests" -type f \( -perm -u+x -o -name '*.so*' \) -print0 2>/dev/null)
if ((fail)); then exit 1; fi
echo "libNokiaCore.so: 17 exports; libGammu needed by it alone"
