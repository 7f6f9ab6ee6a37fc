# Shared by backend-up and backend-down (sourced, not run).
# shellcheck shell=bash
pgbin=/usr/lib/postgresql/15/bin
service_user=velmo

# Runs a command as the cluster's owner: the service user when we are root, else ourselves.
as_service() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u "$service_user" -- "$@"; else "$@"; fi
}

pg_running() { [ -f "$1/PG_VERSION" ] && as_service "$pgbin/pg_ctl" -D "$1" status >/dev/null 2>&1; }

gateway_running() {
  local pid
  [ -f "$1/gateway.pid" ] || return 1
  pid=$(cat "$1/gateway.pid")
  [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null && [ "$(readlink "/proc/$pid/exe" 2>/dev/null | xargs -r basename)" = velmo-local ]
}
