# Sourced by scripts/test (and by hand: `. scripts/services.sh; services_start`).
# Starts a throw-away ZooKeeper server and memcached on free loopback ports
# inside one temporary directory, exports where the tests find them, and
# stops both again by their own process ids.

# The server's own jar leaves it no logger: it would exit without a word
# when its port is taken. The simple logger (a dependency of the server's
# package) writes its warnings and errors to standard error, into its log.
ZK_CLASSPATH=${ZK_CLASSPATH:-/etc/zookeeper/conf:/usr/share/java/zookeeper.jar:/usr/share/java/slf4j-simple.jar}

free_port() {
  local port
  for _ in $(seq 1 200); do
    port=$(( (RANDOM % 20000) + 30000 ))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      echo "$port"
      return 0
    fi
  done
  return 1
}

# "ruok" answers before the server serves requests; "srvr" names the mode
# only once it does; "conf" names the data directory, which tells our
# server from another that took the port.
zk_serving() {
  local port=$1 data=$2 answer
  answer=$( (exec 3<>"/dev/tcp/127.0.0.1/$port" && printf 'srvr' >&3 && timeout 2 cat <&3) 2>/dev/null)
  case "$answer" in *"Mode: standalone"*) ;; *) return 1 ;; esac
  answer=$( (exec 3<>"/dev/tcp/127.0.0.1/$port" && printf 'conf' >&3 && timeout 2 cat <&3) 2>/dev/null)
  case "$answer" in *"dataDir=$data"*) return 0 ;; esac
  return 1
}

# memcached answers "stats" with its process id.
memcached_serving() {
  local port=$1 pid=$2 answer
  answer=$( (exec 3<>"/dev/tcp/127.0.0.1/$port" && printf 'stats\r\nquit\r\n' >&3 && timeout 2 cat <&3) 2>/dev/null)
  case "$answer" in *"STAT pid $pid"*) return 0 ;; esac
  return 1
}

# await_server <pid> <log> <checks> <pause> <serving command...>: 0 once the
# command succeeds; else (the server exited, its log says its port was
# taken, or <checks> pauses passed) it is stopped, and the answer is 2 when
# the port was taken (another one is worth a try), 1 otherwise.
await_server() {
  local pid=$1 log=$2 checks=$3 pause=$4
  shift 4
  for _ in $(seq 1 "$checks"); do
    "$@" && return 0
    grep -q "Address already in use" "$log" && break
    kill -0 "$pid" 2> /dev/null || break
    sleep "$pause"
  done
  stop_pid "$pid"
  grep -q "Address already in use" "$log" && return 2
  return 1
}

# A port found free may be taken before the server binds it: another one
# is tried then.
start_zk() {
  local try pid
  for try in 1 2 3 4 5; do
    zk_port=$(free_port) || { echo "no free port for ZooKeeper" >&2; return 1; }
    mkdir -p "$SERVICES_DIR/zk/data"
    cat > "$SERVICES_DIR/zk/zoo.cfg" <<CFG
tickTime=200
initLimit=10
syncLimit=5
dataDir=$SERVICES_DIR/zk/data
clientPort=$zk_port
clientPortAddress=127.0.0.1
admin.enableServer=false
4lw.commands.whitelist=*
maxClientCnxns=0
CFG
    java -Dzookeeper.log.dir="$SERVICES_DIR/zk" -Dzookeeper.root.logger=INFO,CONSOLE \
      -Dorg.slf4j.simpleLogger.defaultLogLevel=warn \
      -cp "$ZK_CLASSPATH" org.apache.zookeeper.server.ZooKeeperServerMain "$SERVICES_DIR/zk/zoo.cfg" \
      > "$SERVICES_DIR/zk/server.log" 2>&1 < /dev/null &
    pid=$!
    echo $pid > "$SERVICES_DIR/zk.pid"
    await_server "$pid" "$SERVICES_DIR/zk/server.log" 150 0.2 \
      zk_serving "$zk_port" "$SERVICES_DIR/zk/data"
    case $? in 0) return 0 ;; 1) break ;; esac
  done
  echo "ZooKeeper did not start; its log:" >&2
  tail -n 40 "$SERVICES_DIR/zk/server.log" >&2
  return 1
}

start_memcached() {
  local try pid
  for try in 1 2 3 4 5; do
    mc_port=$(free_port) || { echo "no free port for memcached" >&2; return 1; }
    memcached -u root -l 127.0.0.1 -p "$mc_port" -U 0 -m 64 \
      > "$SERVICES_DIR/memcached.log" 2>&1 < /dev/null &
    pid=$!
    echo $pid > "$SERVICES_DIR/memcached.pid"
    await_server "$pid" "$SERVICES_DIR/memcached.log" 50 0.1 memcached_serving "$mc_port" "$pid"
    case $? in 0) return 0 ;; 1) break ;; esac
  done
  echo "memcached did not start: $(cat "$SERVICES_DIR/memcached.log")" >&2
  return 1
}

# Stops one process of ours by its id: TERM, then KILL after five seconds.
stop_pid() {
  local pid=$1
  kill "$pid" 2> /dev/null
  for _ in $(seq 1 50); do
    kill -0 "$pid" 2> /dev/null || return 0
    sleep 0.1
  done
  kill -9 "$pid" 2> /dev/null
}

services_start() {
  SERVICES_DIR=$(mktemp -d /tmp/vorlin-services.XXXXXX)
  export SERVICES_DIR
  local zk_port mc_port
  start_zk || { services_stop; return 1; }
  start_memcached || { services_stop; return 1; }

  export VORLIN_TEST_ZK_HOSTS="127.0.0.1:$zk_port"
  export VORLIN_TEST_MEMCACHED_HOST="127.0.0.1"
  export VORLIN_TEST_MEMCACHED_PORT="$mc_port"
  export VORLIN_TEST_ZK_CLASSPATH="$ZK_CLASSPATH"
  echo "ZooKeeper on $VORLIN_TEST_ZK_HOSTS, memcached on 127.0.0.1:$mc_port ($SERVICES_DIR)"
}

services_stop() {
  [ -n "${SERVICES_DIR:-}" ] && [ -d "$SERVICES_DIR" ] || return 0
  local f
  for f in "$SERVICES_DIR/zk.pid" "$SERVICES_DIR/memcached.pid"; do
    [ -f "$f" ] && stop_pid "$(cat "$f")"
  done
  rm -rf "$SERVICES_DIR"
  unset SERVICES_DIR
}
