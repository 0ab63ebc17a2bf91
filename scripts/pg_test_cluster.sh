#!/usr/bin/env bash
# A throwaway PostgreSQL cluster for the score service's tests: made in a temporary folder,
# reachable only through a Unix socket there (no TCP), removed again when the tests end.
# Sourced by test.sh and load.sh:
#   zest_pg_start   exports ZEST_SCORES_PG_TEST (a postgresql:// URI) when a cluster is up, and
#                   ZEST_SCORES_PG_CTL, a command taking "stop" (an immediate, crash-like
#                   shutdown) or "start", for the tests that take the database away under load
#   zest_pg_stop    stops and removes it
# ZEST_PG_PORT picks the socket's port number (default 54615), so two clusters can run side by side.
# ZEST_PG_FSYNC=on keeps the server's fsync (the load figures want it; the tests do not need it,
# an immediate shutdown loses nothing the operating system already holds).

zest_pg_dir=""
zest_pg_run=()
zest_pg_bin=""

zest_pg_start() {
    local bin port fsync
    bin="$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1 || true)"
    if [ -z "$bin" ] || [ ! -x "$bin/initdb" ]; then
        echo "PostgreSQL is not installed: its store tests are skipped."
        return 0
    fi
    port="${ZEST_PG_PORT:-54615}"
    fsync="${ZEST_PG_FSYNC:-off}"
    zest_pg_dir="$(mktemp -d /tmp/zest-pg.XXXXXX)"
    # PostgreSQL refuses to run as root; the package's own user runs the throwaway cluster.
    zest_pg_run=()
    if [ "$(id -u)" -eq 0 ]; then
        chown postgres "$zest_pg_dir"
        zest_pg_run=(runuser -u postgres --)
    fi
    local opts="-k $zest_pg_dir -c listen_addresses= -p $port -c fsync=$fsync -c max_connections=200"
    if ! "${zest_pg_run[@]}" "$bin/initdb" -D "$zest_pg_dir/data" -A trust -U zest --no-sync \
            >"$zest_pg_dir/initdb.log" 2>&1 ||
       ! "${zest_pg_run[@]}" "$bin/pg_ctl" -D "$zest_pg_dir/data" -l "$zest_pg_dir/server.log" -w \
            -o "$opts" start >/dev/null; then
        echo "Could not start a throwaway PostgreSQL cluster (see $zest_pg_dir): its store tests are skipped."
        return 0
    fi
    # The control command for the fault tests; it runs the server as its owner like the start above.
    cat >"$zest_pg_dir/ctl" <<CTL
#!/usr/bin/env bash
case "\$1" in
  stop) exec ${zest_pg_run[*]} "$bin/pg_ctl" -D "$zest_pg_dir/data" -m immediate -w stop >/dev/null ;;
  start) exec ${zest_pg_run[*]} "$bin/pg_ctl" -D "$zest_pg_dir/data" -l "$zest_pg_dir/server.log" -w -o "$opts" start >/dev/null ;;
  *) echo "usage: \$0 stop|start" >&2; exit 2 ;;
esac
CTL
    chmod 755 "$zest_pg_dir/ctl"
    export ZEST_SCORES_PG_TEST="postgresql:///postgres?host=$zest_pg_dir&port=$port&user=zest"
    export ZEST_SCORES_PG_CTL="$zest_pg_dir/ctl"
    zest_pg_bin="$bin"
}

zest_pg_stop() {
    if [ -n "$zest_pg_dir" ]; then
        if [ -n "$zest_pg_bin" ]; then
            "${zest_pg_run[@]}" "$zest_pg_bin/pg_ctl" -D "$zest_pg_dir/data" -m fast -w stop >/dev/null 2>&1 || true
        fi
        rm -rf "$zest_pg_dir"
        zest_pg_dir=""
        zest_pg_bin=""
        unset ZEST_SCORES_PG_TEST ZEST_SCORES_PG_CTL
    fi
}
