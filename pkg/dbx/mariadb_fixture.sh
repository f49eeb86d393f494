#!/usr/bin/env bash
# Test fixture: a throw-away MariaDB server for the MySQL tests of pkg/dbx.
#   mariadb_fixture.sh start STATE   makes a data folder, starts the server on a
#                                    free loopback port with a socket beside it,
#                                    creates a test account, writes STATE
#   mariadb_fixture.sh stop STATE    stops the server and removes everything
# STATE holds KEY=value lines (DIR, PID, MYSQL_TCP_DSN, MYSQL_UNIX_DSN).
# Every wait is bounded: a server that does not come up fails the set-up.
set -u
cmd=${1:-}
state=${2:-}
[ -n "$cmd" ] && [ -n "$state" ] || { echo "usage: $0 start|stop STATE" >&2; exit 2; }

stop() {
  [ -f "$state" ] || return 0
  DIR=$(sed -n 's/^DIR=//p' "$state")
  PID=$(sed -n 's/^PID=//p' "$state")
  if [ -n "${PID:-}" ] && kill -0 "$PID" 2>/dev/null; then
    kill "$PID" 2>/dev/null
    for _ in $(seq 1 100); do kill -0 "$PID" 2>/dev/null || break; sleep 0.2; done
    kill -0 "$PID" 2>/dev/null && kill -9 "$PID" 2>/dev/null
  fi
  [ -n "${DIR:-}" ] && case "$DIR" in /tmp/vokdb-*) rm -rf "$DIR" ;; esac
  rm -f "$state"
}

fail() {
  echo "mariadb fixture: $*" >&2
  [ -n "${DIR:-}" ] && [ -f "$DIR/error.log" ] && tail -n 20 "$DIR/error.log" >&2
  stop
  exit 1
}

if [ "$cmd" = stop ]; then
  stop
  exit 0
fi
[ "$cmd" = start ] || { echo "usage: $0 start|stop STATE" >&2; exit 2; }

stop  # a state left by an interrupted run
for bin in mariadbd mariadb-install-db mariadb mariadb-admin; do
  command -v "$bin" >/dev/null || [ -x "/usr/sbin/$bin" ] || fail "$bin is not installed (apt-get install mariadb-server)"
done
mariadbd=$(command -v mariadbd || echo /usr/sbin/mariadbd)
user=$(id -un)
# short path: the socket path must fit in 108 bytes
DIR=$(mktemp -d /tmp/vokdb-XXXXXX) || fail "no temporary folder"
printf 'DIR=%s\n' "$DIR" >"$state"
mariadb-install-db --no-defaults --auth-root-authentication-method=normal --user="$user" \
  --datadir="$DIR/data" --skip-test-db >"$DIR/install.log" 2>&1 || { cat "$DIR/install.log" >&2; fail "mariadb-install-db failed"; }

sock="$DIR/mysqld.sock"
started=""
for attempt in 1 2 3 4 5; do
  port=$((20000 + (RANDOM * 32768 + RANDOM) % 40000))
  (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && continue  # taken
  "$mariadbd" --no-defaults --user="$user" --datadir="$DIR/data" --socket="$sock" --port="$port" \
    --bind-address=127.0.0.1 --pid-file="$DIR/mysqld.pid" --log-error="$DIR/error.log" \
    --skip-name-resolve --skip-log-bin --innodb-buffer-pool-size=32M --max-connections=200 \
    </dev/null >/dev/null 2>&1 &
  PID=$!
  printf 'DIR=%s\nPID=%s\n' "$DIR" "$PID" >"$state"
  for _ in $(seq 1 150); do  # 30 s
    kill -0 "$PID" 2>/dev/null || break
    if mariadb-admin --no-defaults --socket="$sock" -uroot --connect-timeout=2 ping >/dev/null 2>&1; then
      started=1
      break
    fi
    sleep 0.2
  done
  [ -n "$started" ] && break
  kill "$PID" 2>/dev/null; wait "$PID" 2>/dev/null
done
[ -n "$started" ] || fail "the server did not answer within 30 s"

pass=$(head -c 18 /dev/urandom | od -An -tx1 | tr -d ' \n')
mariadb --no-defaults --socket="$sock" -uroot --connect-timeout=5 <<SQL || fail "creating the test account failed"
CREATE USER 'vok'@'localhost' IDENTIFIED BY '$pass';
CREATE USER 'vok'@'127.0.0.1' IDENTIFIED BY '$pass';
GRANT ALL PRIVILEGES ON *.* TO 'vok'@'localhost';
GRANT ALL PRIVILEGES ON *.* TO 'vok'@'127.0.0.1';
SQL
{
  printf 'DIR=%s\nPID=%s\n' "$DIR" "$PID"
  printf 'MYSQL_TCP_DSN=%s\n' "vok:$pass@tcp(127.0.0.1:$port)/"
  printf 'MYSQL_UNIX_DSN=%s\n' "vok:$pass@unix($sock)/"
} >"$state"
echo "mariadb fixture: up on 127.0.0.1:$port"
