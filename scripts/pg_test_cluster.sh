#!/usr/bin/env bash
# A throwaway PostgreSQL cluster for the score service's tests: made in a temporary folder,
# reachable only through a Unix socket there (no TCP), removed again when the tests end.
# Sourced by test.sh:
#   zest_pg_start   exports ZEST_SCORES_PG_TEST (a postgresql:// URI) when a cluster is up
#   zest_pg_stop    stops and removes it

zest_pg_dir=""
zest_pg_run=()

zest_pg_start() {
    local bin
    bin="$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1 || true)"
    if [ -z "$bin" ] || [ ! -x "$bin/initdb" ]; then
        echo "PostgreSQL is not installed: its store tests are skipped."
        return 0
    fi
    zest_pg_dir="$(mktemp -d /tmp/zest-pg.XXXXXX)"
    # PostgreSQL refuses to run as root; the package's own user runs the throwaway cluster.
    if [ "$(id -u)" -eq 0 ]; then
        chown postgres "$zest_pg_dir"
        zest_pg_run=(runuser -u postgres --)
    fi
    if ! "${zest_pg_run[@]}" "$bin/initdb" -D "$zest_pg_dir/data" -A trust -U zest --no-sync \
            >"$zest_pg_dir/initdb.log" 2>&1 ||
       ! "${zest_pg_run[@]}" "$bin/pg_ctl" -D "$zest_pg_dir/data" -l "$zest_pg_dir/server.log" -w \
            -o "-k $zest_pg_dir -c listen_addresses= -p 54615 -c fsync=off" start >/dev/null; then
        echo "Could not start a throwaway PostgreSQL cluster (see $zest_pg_dir): its store tests are skipped."
        return 0
    fi
    export ZEST_SCORES_PG_TEST="postgresql:///postgres?host=$zest_pg_dir&port=54615&user=zest"
    zest_pg_bin="$bin"
}

zest_pg_stop() {
    if [ -n "$zest_pg_dir" ]; then
        if [ -n "${ZEST_SCORES_PG_TEST:-}" ]; then
            "${zest_pg_run[@]}" "$zest_pg_bin/pg_ctl" -D "$zest_pg_dir/data" -m fast -w stop >/dev/null 2>&1 || true
        fi
        rm -rf "$zest_pg_dir"
        zest_pg_dir=""
        unset ZEST_SCORES_PG_TEST
    fi
}
