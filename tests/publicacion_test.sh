#!/usr/bin/env bash
# A release configuration refuses the local defaults and plain-http origins; the default one keeps them.
# Usage: publicacion_test.sh CMAKE SETTINGS_FILE
set -uo pipefail
cmake=$1 ajustes=$2
fallos=0
buenos=(-DVQUIRA_BACKEND_URL=https://db.velmo.example -DVQUIRA_BACKEND_WS_URL=wss://db.velmo.example
        -DVQUIRA_PLATFORM_URL=https://api.velmo.example -DVQUIRA_ASSISTANT_URL=https://ai.velmo.example
        -DVQUIRA_WEB_URL=https://velmo.example -DVQUIRA_UPDATE_ENDPOINT=https://velmo.example/latest.json
        -DVQUIRA_MODEL_URL=https://velmo.example/ggml-base-q5_1.bin -DVQUIRA_UPDATE_PUBKEY=RWQclave
        -DVQUIRA_LINK_HOST_WEB=velmo.example -DVQUIRA_LINK_HOST_PLATFORM=api.velmo.example
        -DVQUIRA_LINK_HOST_DESK=desk.velmo.example -DVQUIRA_LINK_HOST_BACKEND=db.velmo.example)

# caso NAME EXPECTED_STATUS(0|1) EXPECTED_TEXT ARGS...
caso() {
  local nombre=$1 esperado=$2 texto=$3
  shift 3
  local salida estado
  salida=$("$cmake" "$@" -P "$ajustes" 2>&1)
  estado=$?
  if { [ "$esperado" = 0 ] && [ $estado -ne 0 ]; } || { [ "$esperado" = 1 ] && [ $estado -eq 0 ]; } ||
    ! grep -q -- "$texto" <<<"$salida"; then
    echo "FAIL: $nombre (status $estado)"
    echo "$salida"
    fallos=$((fallos + 1))
  fi
}

caso "local defaults, not a release" 0 "" -DVQUIRA_RELEASE=OFF
caso "release with the local defaults" 1 "VQUIRA_BACKEND_URL must be an https address" -DVQUIRA_RELEASE=ON
caso "release without an update key" 1 "VQUIRA_UPDATE_PUBKEY must hold" -DVQUIRA_RELEASE=ON "${buenos[@]}" \
  -DVQUIRA_UPDATE_PUBKEY=
caso "release with a plain-http model" 1 "VQUIRA_MODEL_URL must be an https address" -DVQUIRA_RELEASE=ON \
  "${buenos[@]}" -DVQUIRA_MODEL_URL=http://velmo.example/m.bin
caso "release with plain ws" 1 "VQUIRA_BACKEND_WS_URL must be a wss" -DVQUIRA_RELEASE=ON "${buenos[@]}" \
  -DVQUIRA_BACKEND_WS_URL=ws://db.velmo.example
caso "release with automation" 1 "VQUIRA_AUTOMATION must be OFF" -DVQUIRA_RELEASE=ON "${buenos[@]}" \
  -DVQUIRA_AUTOMATION=ON
caso "release with real settings" 0 "" -DVQUIRA_RELEASE=ON "${buenos[@]}"
exit $fallos
