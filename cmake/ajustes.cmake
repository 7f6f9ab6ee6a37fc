# Build settings: defaults are the local backend's, so `make run` needs no configuration.
# A release build (-DVQUIRA_RELEASE=ON) passes the real hosts, keys and the update key, and refuses to
# configure with the local defaults. `cmake -P` on this file runs the check alone.
option(VQUIRA_RELEASE "Build for release: https origins and an update key are required" OFF)

set(VQUIRA_BACKEND_URL "http://127.0.0.1:54321" CACHE STRING "Backend project URL")
set(VQUIRA_BACKEND_WS_URL "ws://127.0.0.1:54321" CACHE STRING "Backend realtime (WebSocket) origin")
set(VQUIRA_PLATFORM_URL "http://127.0.0.1:54321/platform" CACHE STRING "Platform API base")
set(VQUIRA_ASSISTANT_URL "http://127.0.0.1:54321/assistant" CACHE STRING "Assistant service base")
set(VQUIRA_WEB_URL "http://127.0.0.1:54321" CACHE STRING "Platform web domain origin")
set(VQUIRA_UPDATE_ENDPOINT "http://127.0.0.1:54321/downloads/apps/mac/velmo_quira/latest.json"
    CACHE STRING "Update feed")
set(VQUIRA_UPDATE_PUBKEY "" CACHE STRING "Update signature public key (minisign, Base64)")
set(VQUIRA_MODEL_URL "http://127.0.0.1:54321/models/ggml-base-q5_1.bin" CACHE STRING "Speech model address")
set(VQUIRA_MODEL_SIZE "59707625" CACHE STRING "Speech model size in bytes")
set(VQUIRA_MODEL_SHA256 "422f1ae452ade6f30a004d7e5c6a43195e4433bc370bf23fac9cc591f01a8898"
    CACHE STRING "Speech model SHA-256")
# The six hosts whose https addresses the page may open in the browser (bare host names, compared
# byte for byte).
set(VQUIRA_LINK_HOST_WEB "127.0.0.1" CACHE STRING "Link host: platform web domain")
set(VQUIRA_LINK_HOST_PLATFORM "127.0.0.1" CACHE STRING "Link host: platform API")
set(VQUIRA_LINK_HOST_DESK "127.0.0.1" CACHE STRING "Link host: platform desk")
set(VQUIRA_LINK_HOST_BACKEND "127.0.0.1" CACHE STRING "Link host: backend service")
set(VQUIRA_LINK_HOST_DRIVE "drive.google.com" CACHE STRING "Link host: Google Drive")
set(VQUIRA_LINK_HOST_DOCS "docs.google.com" CACHE STRING "Link host: Google Docs")

function(vquira_comprobar_publicacion)
  set(errores "")
  foreach(v VQUIRA_BACKEND_URL VQUIRA_PLATFORM_URL VQUIRA_ASSISTANT_URL VQUIRA_WEB_URL VQUIRA_UPDATE_ENDPOINT
            VQUIRA_MODEL_URL)
    if(NOT "${${v}}" MATCHES "^https://[^/]")
      list(APPEND errores "${v} must be an https address, not \"${${v}}\"")
    endif()
  endforeach()
  if(NOT "${VQUIRA_BACKEND_WS_URL}" MATCHES "^wss://[^/]")
    list(APPEND errores "VQUIRA_BACKEND_WS_URL must be a wss address, not \"${VQUIRA_BACKEND_WS_URL}\"")
  endif()
  if("${VQUIRA_UPDATE_PUBKEY}" STREQUAL "")
    list(APPEND errores "VQUIRA_UPDATE_PUBKEY must hold the update signing key")
  endif()
  foreach(v VQUIRA_LINK_HOST_WEB VQUIRA_LINK_HOST_PLATFORM VQUIRA_LINK_HOST_DESK VQUIRA_LINK_HOST_BACKEND)
    if("${${v}}" MATCHES "^(127\\.|localhost$|$)")
      list(APPEND errores "${v} must be the real host, not \"${${v}}\"")
    endif()
  endforeach()
  if(VQUIRA_AUTOMATION)
    list(APPEND errores "VQUIRA_AUTOMATION must be OFF")
  endif()
  if(errores)
    list(JOIN errores "\n  " texto)
    message(FATAL_ERROR "A release build refuses these settings:\n  ${texto}")
  endif()
endfunction()

if(VQUIRA_RELEASE)
  vquira_comprobar_publicacion()
endif()
