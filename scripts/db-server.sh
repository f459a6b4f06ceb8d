#!/usr/bin/env bash
# A private MariaDB server for the tests, the benchmarks and the demo: its own data directory,
# a free port on 127.0.0.1, a user with a password. Never the system's server.
#   source scripts/db-server.sh; db_start DIR; ...; db_stop
# db_start exports MYSQL_TCP_PORT (which the client library uses for port 0), MYSQL_UNIX_PORT,
# and PLINTH_TEST_DB_HOST/PORT/USER/PASSWORD/SOCKET for the tests.

db_free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}

db_start() {
  local dir=${1:?data directory}
  rm -rf "$dir"; mkdir -p "$dir"
  DB_DIR=$dir
  local port; port=$(db_free_port)
  local install_db mariadbd admin client
  install_db=$(command -v mariadb-install-db || command -v mysql_install_db)
  mariadbd=$(command -v mariadbd || echo /usr/sbin/mariadbd)
  admin=$(command -v mariadb-admin || command -v mysqladmin)
  client=$(command -v mariadb || command -v mysql)
  # Temporary tables in a directory of the server's own: a server that starts removes those it
  # finds in its directory, also another server's.
  mkdir -p "$dir/tmp"
  "$install_db" --no-defaults --datadir="$dir/data" --tmpdir="$dir/tmp" --user=root \
    --auth-root-authentication-method=normal >"$dir/install.log" 2>&1 || {
    cat "$dir/install.log" >&2; return 1; }
  "$mariadbd" --no-defaults --datadir="$dir/data" --tmpdir="$dir/tmp" --user=root --socket="$dir/sock" \
    --port="$port" --bind-address=127.0.0.1 --pid-file="$dir/pid" --log-error="$dir/error.log" \
    --skip-name-resolve --innodb-buffer-pool-size=128M --innodb-flush-log-at-trx-commit=2 \
    --character-set-server=utf8mb4 >/dev/null 2>&1 &
  DB_PID=$!
  local i
  for i in $(seq 1 100); do
    "$admin" --no-defaults -S "$dir/sock" -uroot ping >/dev/null 2>&1 && break
    sleep 0.2
  done
  "$admin" --no-defaults -S "$dir/sock" -uroot ping >/dev/null 2>&1 || {
    echo "db-server: the private server did not start" >&2; cat "$dir/error.log" >&2; return 1; }
  DB_CLIENT=(
    "$client" --no-defaults -S "$dir/sock" -uroot)
  "${DB_CLIENT[@]}" -e "CREATE USER 'plinth'@'127.0.0.1' IDENTIFIED BY 'plinth-test-pw';
    CREATE USER 'plinth'@'localhost' IDENTIFIED BY 'plinth-test-pw';
    GRANT ALL ON *.* TO 'plinth'@'127.0.0.1'; GRANT ALL ON *.* TO 'plinth'@'localhost';"
  export MYSQL_TCP_PORT=$port MYSQL_UNIX_PORT=$dir/sock
  export PLINTH_TEST_DB_HOST=127.0.0.1 PLINTH_TEST_DB_PORT=$port PLINTH_TEST_DB_SOCKET=$dir/sock
  export PLINTH_TEST_DB_USER=plinth PLINTH_TEST_DB_PASSWORD=plinth-test-pw
}

db_stop() {
  [ -n "${DB_DIR:-}" ] || return 0
  local admin; admin=$(command -v mariadb-admin || command -v mysqladmin)
  "$admin" --no-defaults -S "$DB_DIR/sock" -uroot shutdown >/dev/null 2>&1 || true
  if [ -n "${DB_PID:-}" ]; then
    for _ in $(seq 1 50); do kill -0 "$DB_PID" 2>/dev/null || break; sleep 0.2; done
    kill -9 "$DB_PID" 2>/dev/null || true
  fi
  DB_DIR=
}
