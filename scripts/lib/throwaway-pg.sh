# Sourced by scripts: start_throwaway_pg PORT starts a PostgreSQL server on 127.0.0.1:PORT in a
# temporary folder (as postgres when run as root, since the server refuses root) and stops and
# removes it when the calling script exits. Sets PG_CONNINFO.
start_throwaway_pg() {
  local port="$1"
  pgbin="$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)"
  pgdir="$(mktemp -d /tmp/tavro-pg.XXXXXX)"
  trap stop_throwaway_pg EXIT
  [ "$(id -u)" -eq 0 ] && chown postgres "$pgdir"
  as_pg "$pgbin/initdb" -D "$pgdir/data" -U postgres -A trust -E UTF8 --no-locale >/dev/null
  local options="-c listen_addresses=127.0.0.1 -p $port -k $pgdir -c fsync=off -c full_page_writes=off -c max_connections=200"
  # A start that fails shows the server's log and is tried once more (a port or shared memory
  # still held by a server that is stopping).
  if ! as_pg "$pgbin/pg_ctl" -D "$pgdir/data" -l "$pgdir/log" -w -o "$options" start >/dev/null; then
    tail -n 20 "$pgdir/log" >&2 || true
    sleep 3
    as_pg "$pgbin/pg_ctl" -D "$pgdir/data" -l "$pgdir/log" -w -o "$options" start >/dev/null
  fi
  PG_CONNINFO="host=127.0.0.1 port=$port user=postgres"
}

as_pg() { if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi; }

stop_throwaway_pg() {
  as_pg "$pgbin/pg_ctl" -D "$pgdir/data" -m immediate stop >/dev/null 2>&1 || true
  rm -rf "$pgdir"
}
