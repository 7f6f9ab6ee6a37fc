#!/usr/bin/env bash
# Speech benchmark on a generated base-sized q5_1 model (the real model's dimensions and size):
#   bench/voz.sh BUILD_FOLDER [ROUNDS]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build-test}" && pwd)
rounds=${2:-3}
cmake --build "$build" --target vquira_voz_bench -j2 >/dev/null
datos="$build/bench-voz"
modelo="$datos/com.lumar.velmoQuira/ggml-base-q5_1.bin"
if [ ! -f "$modelo" ]; then
  mkdir -p "$(dirname "$modelo")"
  python3 "$top/tests/voz/generar_modelo.py" "$modelo" --tamano base --tipo q5_1
fi
best=""
TIMEFORMAT=%R
for _ in $(seq "$rounds"); do
  t=$( { time sha256sum "$modelo" >/dev/null; } 2>&1 )
  if [ -z "$best" ] || awk "BEGIN{exit !($t < $best)}"; then best=$t; fi
done
echo "sha256sum:         $best s  (same file, minimum of $rounds)"
"$build/tests/voz/vquira_voz_bench" "$datos" "$rounds"
