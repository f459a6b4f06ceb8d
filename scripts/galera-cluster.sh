#!/usr/bin/env bash
# A private three-node MariaDB Galera cluster on 127.0.0.1, for the cluster tests and for trying
# Plinth services against a cluster. Every node has its own data directory, SQL port, socket,
# group communication port, incremental state transfer port and state snapshot (rsync) port.
# The nodes run as the mysql user (rsync's state transfer refuses data directories owned by
# root), so the directory given must be reachable by that user.
#   source scripts/galera-cluster.sh; galera_start DIR; ...; galera_stop
# galera_start exports
#   PLINTH_CLUSTER_HOSTS   127.0.0.1:P1,127.0.0.1:P2,127.0.0.1:P3 (the nodes' SQL ports, in order)
#   PLINTH_CLUSTER_DIR     DIR: node N's process id is in DIR/nodeN/pid, its socket DIR/nodeN/sock
# and the login that reaches every node: PLINTH_CLUSTER_USER, PLINTH_CLUSTER_PASSWORD.
# galera_node_pid N gives node N's process id; galera_start_missing DIR starts again every node of
# the cluster in DIR that is not running (one that was killed, say) and waits until all three
# are back; galera_stop ends every node that still runs.

GALERA_PROVIDER=${GALERA_PROVIDER:-/usr/lib/galera/libgalera_smm.so}

galera_free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}

galera_tools() {
  GALERA_INSTALL_DB=$(command -v mariadb-install-db || command -v mysql_install_db)
  GALERA_MARIADBD=$(command -v mariadbd || echo /usr/sbin/mariadbd)
  GALERA_ADMIN=$(command -v mariadb-admin || command -v mysqladmin)
  GALERA_CLIENT=$(command -v mariadb || command -v mysql)
}

# Node N's statements as root through its socket; the rows of the last, tab-separated.
galera_sql() {
  local node=$1; shift
  "$GALERA_CLIENT" --no-defaults -S "$GALERA_DIR/node$node/sock" -uroot --batch --skip-column-names -e "$*"
}

galera_node_pid() {
  cat "$GALERA_DIR/node$1/pid" 2>/dev/null
}

# Starts node N in the background; the first node of a new cluster bootstraps it.
galera_start_node() {
  local node=$1 bootstrap=${2:-}
  local dir=$GALERA_DIR/node$node
  local sql_port gcomm_port ist_port sst_port
  read -r sql_port gcomm_port ist_port sst_port <"$dir/ports"
  local peers="" n
  for n in 1 2 3; do
    peers+="${peers:+,}127.0.0.1:$(cut -d' ' -f2 "$GALERA_DIR/node$n/ports")"
  done
  # Short failure detection: a node that dies leaves the cluster within seconds, and the others
  # go on taking writes.
  local options="gmcast.listen_addr=tcp://127.0.0.1:$gcomm_port;ist.recv_addr=127.0.0.1:$ist_port"
  options+=";evs.suspect_timeout=PT3S;evs.inactive_timeout=PT6S;evs.install_timeout=PT6S"
  options+=";gcache.size=64M"
  "$GALERA_MARIADBD" --no-defaults --datadir="$dir/data" --user=mysql --socket="$dir/sock" \
    --port="$sql_port" --bind-address=127.0.0.1 --pid-file="$dir/pid" --log-error="$dir/error.log" \
    --skip-name-resolve --innodb-buffer-pool-size=64M --innodb-flush-log-at-trx-commit=2 \
    --character-set-server=utf8mb4 --binlog-format=ROW --innodb-autoinc-lock-mode=2 \
    --default-storage-engine=InnoDB --wsrep-on=ON --wsrep-provider="$GALERA_PROVIDER" \
    --wsrep-cluster-name=plinth-test --wsrep-cluster-address="gcomm://$peers" \
    --wsrep-node-name="node$node" --wsrep-node-address="127.0.0.1:$gcomm_port" \
    --wsrep-provider-options="$options" --wsrep-sst-method=rsync \
    --wsrep-sst-receive-address="127.0.0.1:$sst_port" $bootstrap >/dev/null 2>&1 &
  echo $! >"$dir/launcher"
  # A node that a test kills is no news for the shell that started it.
  disown $! 2>/dev/null || true
}

# Waits (a bounded poll) until node N answers and sees a cluster of the given size.
galera_wait_size() {
  local node=$1 size=$2 i
  for i in $(seq 1 300); do
    [ "$(galera_sql "$node" "SELECT VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS
      WHERE VARIABLE_NAME = 'WSREP_CLUSTER_SIZE'" 2>/dev/null)" = "$size" ] &&
      [ "$(galera_sql "$node" "SELECT VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS
      WHERE VARIABLE_NAME = 'WSREP_READY'" 2>/dev/null)" = "ON" ] && return 0
    sleep 0.5
  done
  echo "galera-cluster: node $node does not see $size nodes" >&2
  cat "$GALERA_DIR/node$node/error.log" >&2
  return 1
}

galera_start() {
  local dir=${1:?cluster directory}
  galera_tools
  rm -rf "$dir"; mkdir -p "$dir"
  GALERA_DIR=$(cd "$dir" && pwd)
  local node
  for node in 1 2 3; do
    mkdir -p "$GALERA_DIR/node$node/data"
    echo "$(galera_free_port) $(galera_free_port) $(galera_free_port) $(galera_free_port)" \
      >"$GALERA_DIR/node$node/ports"
  done
  "$GALERA_INSTALL_DB" --no-defaults --datadir="$GALERA_DIR/node1/data" --user=mysql \
    --auth-root-authentication-method=normal >"$GALERA_DIR/install.log" 2>&1 || {
    cat "$GALERA_DIR/install.log" >&2; return 1; }
  chown -R mysql:mysql "$GALERA_DIR"
  galera_start_node 1 --wsrep-new-cluster
  galera_wait_size 1 1 || return 1
  galera_sql 1 "CREATE USER 'plinth'@'127.0.0.1' IDENTIFIED BY 'plinth-test-pw';
    GRANT ALL ON *.* TO 'plinth'@'127.0.0.1';" || return 1
  # One joiner at a time: each takes its state snapshot from a node that is already synced.
  for node in 2 3; do
    galera_start_node "$node"
    galera_wait_size "$node" "$node" || return 1
  done
  galera_wait_size 1 3 || return 1
  local hosts="" n
  for n in 1 2 3; do
    hosts+="${hosts:+,}127.0.0.1:$(cut -d' ' -f1 "$GALERA_DIR/node$n/ports")"
  done
  export PLINTH_CLUSTER_HOSTS=$hosts PLINTH_CLUSTER_DIR=$GALERA_DIR
  export PLINTH_CLUSTER_USER=plinth PLINTH_CLUSTER_PASSWORD=plinth-test-pw
}

galera_node_running() {
  local pid; pid=$(galera_node_pid "$1") || return 1
  [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null
}

galera_start_missing() {
  galera_tools
  GALERA_DIR=$(cd "${1:?cluster directory}" && pwd)
  local node up=""
  for node in 1 2 3; do
    galera_node_running "$node" && up=$node
  done
  [ -n "$up" ] || { echo "galera-cluster: no node runs to join" >&2; return 1; }
  for node in 1 2 3; do
    galera_node_running "$node" && continue
    rm -f "$GALERA_DIR/node$node/pid"
    galera_start_node "$node"
    for _ in $(seq 1 300); do [ -s "$GALERA_DIR/node$node/pid" ] && break; sleep 0.2; done
  done
  for node in 1 2 3; do
    galera_wait_size "$node" 3 || return 1
  done
}

galera_stop() {
  [ -n "${GALERA_DIR:-}" ] || return 0
  galera_tools
  local node pid
  # The joiners first, the node that bootstrapped last.
  for node in 3 2 1; do
    "$GALERA_ADMIN" --no-defaults -S "$GALERA_DIR/node$node/sock" -uroot shutdown >/dev/null 2>&1 || true
  done
  for node in 1 2 3; do
    pid=$(cat "$GALERA_DIR/node$node/launcher" 2>/dev/null) || continue
    for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.2; done
    kill -9 "$pid" 2>/dev/null || true
  done
  GALERA_DIR=
}
