#!/bin/bash
# The web console end to end: `tarnlift serve --web` in a server namespace,
# the router simulator in a router namespace, and curl (and a small Python
# client) on the server namespace's own loopback. Nothing leaves the
# namespaces; they are removed on every exit path.
#
# usage: e2e_web.sh CASE TARNLIFT ROUTERSIM MKPKG
#   TARNLIFT may be several words ("wine /path/tarnlift-cli.exe").
#   api       held routers driven through the API alone, the event stream, /metrics
#   security  refusals at start, tokens, origins, odd paths
#   flood     500 idle and 64 slow-loris connections and 10,000 bad requests
#             while 20 routers install; a logged-in operator is answered
#             within 1 s throughout
#   guess     50 wrong tokens from one address; the right one from another
#             is taken at once
#   stalled   20 event-stream clients that never read while 100 routers
#             install with 200 KiB configure scripts: serve's peak RSS
#   restart   (Windows build) serve is killed while an --on-finish command
#             runs; a new serve takes the same port at once
#             (RUNNERSTANDIN: tools/runnerstandin)
#   netboot   the network boot panel and counters after a BOOTP and TFTP client
#             (BOOTP_CLIENT: tools/bootpclient)
#   browser   the console in chromium (BROWSER_DIR: console_test.mjs with its
#             node_modules; SCREENSHOTS: where its pictures go)
# Exit 77 (skipped) when not root or without a needed program.
set -u
case_name=$1
tarnlift=$2
routersim=$3
mkpkg=$4

skip() { echo "SKIP: $*"; exit 77; }
[ "$(id -u)" = 0 ] || skip "needs root for network namespaces"
for p in ip curl python3; do command -v $p > /dev/null || skip "needs $p"; done
for p in "$routersim" "$mkpkg"; do [ -x "$p" ] || skip "no $p"; done
for word in $tarnlift; do
  command -v "$word" > /dev/null 2>&1 || [ -x "$word" ] || skip "no $word"
  break
done

# shellcheck source=../lib/netns_pair.sh
source "$(dirname "$0")/../lib/netns_pair.sh"
netns_names tw
work=$(mktemp -d /tmp/tl-web-XXXXXX)
serve_pid=
bg_pids=()
own_wine_prefix=
# A server told to stop must end within seconds; one that does not is a
# defect worth its own failure (with where its threads are), not a test that
# hangs until CTest's time-out.
stop_serve() {
  [ -n "$serve_pid" ] || return 0
  kill "$serve_pid" 2> /dev/null
  for _ in $(seq 300); do
    if ! kill -0 "$serve_pid" 2> /dev/null; then
      # Under Wine the listening socket belongs to the Wine server too, which
      # lets it go a moment after the process has ended: the next serve on
      # the same port waits for that.
      for _ in $(seq 100); do
        [ -z "$(ip netns exec "$srv" ss -Hltn "sport = :$port" 2> /dev/null)" ] && break
        sleep 0.1
      done
      return 0
    fi
    sleep 0.1
  done
  echo "FAIL ($case_name): serve did not end within 30 s of SIGTERM"
  local child
  for child in $(pgrep -P "$serve_pid"); do
    command -v gdb > /dev/null && timeout 60 gdb -p "$child" -batch -ex "thread apply all bt" 2>&1 | grep -E '^(#|Thread)'
    kill -9 "$child" 2> /dev/null
  done
  kill -9 "$serve_pid" 2> /dev/null
  tail -20 "$work/serve.err" 2> /dev/null
  return 1
}
cleanup() {
  local status=$?
  stop_serve || status=1
  for p in "${bg_pids[@]}"; do kill "$p" 2> /dev/null; done
  # Only the Wine server of the prefix made here, never the caller's.
  [ -n "$own_wine_prefix" ] && WINEPREFIX=$own_wine_prefix wineserver -k 2> /dev/null
  wait 2> /dev/null
  netns_remove
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

fail() {
  echo "FAIL ($case_name): $*"
  echo "--- serve stdout"; tail -20 "$work/serve.out" 2> /dev/null
  echo "--- serve stderr (tail)"; tail -40 "$work/serve.err" 2> /dev/null
  echo "--- routersim stdout"; cat "$work/sim.out" 2> /dev/null
  exit 1
}

netns_pair
case $? in
  0) ;;
  2) skip "cannot create network namespaces" ;;
  *) fail "cannot join the namespaces by a veth pair" ;;
esac

export HOME=$work/home TMPDIR=$work/tmp
unset XDG_CONFIG_HOME
mkdir -p "$HOME" "$TMPDIR" "$work/pk" "$work/out"
if [[ "$tarnlift" == wine* ]]; then
  own_wine_prefix=$work/wine
  export WINEPREFIX=$own_wine_prefix WINEDEBUG=-all
fi
# Wine's own Z: drive maps the Linux root.
serve_path() { if [[ "$tarnlift" == wine* ]]; then echo "Z:${1//\//\\}"; else echo "$1"; fi; }
hexof() { head -c "$1" /dev/urandom | od -An -v -tx1 | tr -d ' \n'; }
# A token as the docs make one, in a file only its owner reads.
make_token() { hexof 16 > "$work/token"; chmod 600 "$work/token"; token=$(cat "$work/token"); }
# serve's own process (not the wrappers that started it), and its peak RSS.
serve_process() { pgrep -f "^$tarnlift serve --client-address 192.168.88.1 --packages $work/pk" | head -1; }
peak_rss_kb() { awk '/VmHWM/ {print $2}' "/proc/$(serve_process)/status"; }
"$mkpkg" "$work/pk/system-6.41.npk" --package system 6.41 --arch arm --part 4 "$(hexof 30000)" --data 400000 > /dev/null ||
  fail "mkpkg"
"$mkpkg" "$work/pk/extra-6.41.npk" --package extra 6.41 --arch arm --depends system:6.41 --part 4 "$(hexof 7000)" \
  > /dev/null || fail "mkpkg"

# The console listens on the server namespace's own loopback: a port there
# is ours alone.
port=8080
base=http://127.0.0.1:$port
in_srv() { ip netns exec "$srv" "$@"; }
api() { in_srv curl -sS --max-time 10 "$@"; }
start_serve() {
  # Emptied here, not by the background shell's redirection: that one may
  # come after the first look below, which would then read the last run's
  # "web console on".
  : > "$work/serve.err"
  (cd "$work" && exec ip netns exec "$srv" timeout --foreground "${SERVE_TIMEOUT:-150}" $tarnlift serve \
    --client-address 192.168.88.1 --packages "$(serve_path "$work/pk")" "$@" > "$work/serve.out" 2> "$work/serve.err") &
  serve_pid=$!
  # Wine takes seconds to start.
  for _ in $(seq 600); do
    grep -q "serve: web console on" "$work/serve.err" 2> /dev/null && return 0
    kill -0 "$serve_pid" 2> /dev/null || fail "serve ended early"
    sleep 0.1
  done
  fail "the console did not start"
}
start_sim() {
  (exec ip netns exec "$rtr" timeout --foreground "${SIM_TIMEOUT:-150}" "$routersim" --interface "$veth_b" --output "$work/out" \
    --repeat-ms 300 "$@" > "$work/sim.out" 2> "$work/sim.err") &
  sim_pid=$!
  bg_pids+=("$sim_pid")
}
# Waits (bounded) until the router's status is the one given.
wait_status() {
  local mac=$1 want=$2 got=
  for _ in $(seq "${3:-300}"); do
    got=$(api "$base/api/v1/routers/$mac" | python3 -c 'import json,sys; print(json.load(sys.stdin).get("status",""))' 2> /dev/null)
    [ "$got" = "$want" ] && return 0
    sleep 0.2
  done
  fail "$mac is '$got', not '$want'"
}
json_field() { python3 -c "import json,sys; d=json.load(sys.stdin); print($1)"; }
expect_same() { cmp -s "$1" "$2" || fail "$(basename "$2") differs from $(basename "$1")"; }
status_of() { api -o /dev/null -w '%{http_code}' "$@"; }

R1=02:00:00:00:00:01
R2=02:00:00:00:00:02

case $case_name in
  api)
    start_serve --web "127.0.0.1:$port" --hold
    (exec ip netns exec "$srv" timeout 120 curl -sN "$base/api/v1/events" > "$work/events.txt") &
    bg_pids+=($!)
    start_sim --count 2 --timeout-s 60
    wait_status $R1 Ready
    wait_status $R2 Ready
    sel=$(api -X PUT -H 'Content-Type: application/json' -d '{"files":["extra-6.41.npk"]}' "$base/api/v1/routers/$R1/selection")
    [ "$(echo "$sel" | json_field 'sorted(d["selection"])')" = "['extra-6.41.npk', 'system-6.41.npk']" ] ||
      fail "the dependency was not pulled in: $sel"
    code=$(status_of -X PUT -H 'Content-Type: application/json' -d '{"address":"10.0.0.5/24","gateway":"10.0.0.1"}' \
      "$base/api/v1/routers/$R1/options")
    [ "$code" = 200 ] || fail "options: $code"
    code=$(status_of -X PUT -H 'Content-Type: application/json' -d '{"address":"10.0.0.5"}' "$base/api/v1/routers/$R1/options")
    [ "$code" = 400 ] || fail "a bad address: $code"
    code=$(status_of -X POST "$base/api/v1/routers/$R1/install")
    [ "$code" = 202 ] || fail "install: $code"
    code=$(status_of -X POST "$base/api/v1/routers/$R1/install")
    [ "$code" = 409 ] || fail "a second install: $code"
    wait_status $R1 Done
    expect_same "$work/pk/system-6.41.npk" "$work/out/02-00-00-00-00-01/system-6.41.npk"
    expect_same "$work/pk/extra-6.41.npk" "$work/out/02-00-00-00-00-01/extra-6.41.npk"
    grep -q 'add address=10.0.0.5/24' "$work/out/02-00-00-00-00-01/autorun.scr" || fail "the address is not in the script"
    # Held: the second router is still waiting for someone to press Install.
    wait_status $R2 Ready 5
    [ ! -e "$work/out/02-00-00-00-00-02" ] || fail "the held router received files"
    api "$base/metrics" > "$work/metrics.txt"
    python3 - "$work/metrics.txt" << 'PY' || fail "metrics do not parse"
import re, sys
text = open(sys.argv[1]).read()
sample = re.compile(r'^[a-zA-Z_:][a-zA-Z0-9_:]*(\{([a-zA-Z_][a-zA-Z0-9_]*="[^"\\]*",?)*\})? [-+]?[0-9.eE+]+$')
values = {}
for line in text.splitlines():
    if line.startswith('#'):
        assert re.match(r'^# (HELP|TYPE) [a-zA-Z_:][a-zA-Z0-9_:]* .+$', line), line
        continue
    assert sample.match(line), line
    name, value = line.rsplit(' ', 1)
    values[name] = float(value)
assert values['tarnlift_installs_total{result="done"}'] == 1, values
assert values['tarnlift_routers{status="Ready"}'] == 1, values
assert values['tarnlift_install_bytes_sent_total'] > 400000, values
assert values['process_start_time_seconds'] > 1.6e9, values
PY
    # The stream's last event may still be on its way.
    for _ in $(seq 1 100); do grep -q '"status":"Done"' "$work/events.txt" && break; sleep 0.1; done
    # The stream carried R1's changes in order: Ready, Installing, ..., Done.
    python3 - "$work/events.txt" << 'PY' || fail "the event stream is not in order"
import json, sys
statuses = []
for block in open(sys.argv[1]).read().split('\n\n'):
    lines = dict(l.split(': ', 1) for l in block.split('\n') if ': ' in l and not l.startswith(':'))
    if lines.get('event') == 'router':
        r = json.loads(lines['data'])
        if r['mac'] == '02:00:00:00:00:01' and (not statuses or statuses[-1] != r['status']):
            statuses.append(r['status'])
order = ['Ready', 'Installing', 'Waiting reboot', 'Done']
seen = [s for s in statuses if s in order]
assert seen[0] == 'Ready' and seen[-1] == 'Done' and 'Installing' in seen, statuses
assert [order.index(s) for s in seen] == sorted(order.index(s) for s in seen), statuses
PY
    grep -q '^event: log$' "$work/events.txt" || fail "no log lines in the event stream"
    ;;
  security)
    printf 's3cret\n' > "$work/short"
    out=$(in_srv timeout --foreground 60 $tarnlift serve --client-address 192.168.88.1 --web 0.0.0.0:$port \
      --web-token "$(serve_path "$work/short")" 2>&1)
    [ $? = 2 ] || fail "a token of 6 characters must be refused with exit 2"
    echo "$out" | grep -q "at least 16" || fail "the refusal does not say how long a token must be: $out"
    out=$(in_srv timeout --foreground 60 $tarnlift serve --client-address 192.168.88.1 --web $port \
      --web-origin https://provisioning.example/console 2>&1)
    [ $? = 2 ] || fail "a --web-origin with a path must be refused with exit 2"
    printf '\xef\xbb\xbfs3cret-token-0123456789 \r\n' > "$work/token"
    chmod 644 "$work/token"
    out=$(in_srv timeout --foreground 60 $tarnlift serve --client-address 192.168.88.1 --web 0.0.0.0:$port 2>&1)
    [ $? = 2 ] || fail "a non-loopback address without a token must be refused with exit 2"
    echo "$out" | grep -q -- "--web-token FILE" || fail "the refusal does not say what to add: $out"
    in_srv timeout --foreground 60 $tarnlift serve --client-address 192.168.88.1 --hold > /dev/null 2>&1
    [ $? = 2 ] || fail "--hold without --web must be refused"
    # The token as an editor on Windows saves it (a byte order mark, CR LF),
    # in a file others may read: taken, with a warning.
    start_serve --web "0.0.0.0:$port" --web-token "$(serve_path "$work/token")" --hold
    if [[ "$tarnlift" != wine* ]]; then
      grep -q "warning: the token file .* is readable by others (mode 0644)" "$work/serve.err" ||
        fail "no warning about the token file's mode"
    fi
    T='Authorization: Bearer s3cret-token-0123456789'
    [ "$(status_of "$base/api/v1/routers")" = 401 ] || fail "no token: not 401"
    [ "$(status_of -H "$T" "$base/api/v1/routers")" = 200 ] || fail "token: not 200"
    [ "$(status_of -H 'Authorization: Bearer wrong' "$base/api/v1/routers")" = 401 ] || fail "wrong token: not 401"
    grep -q "web: wrong token from 127.0.0.1" "$work/serve.err" || fail "the wrong token is not logged with its address"
    [ "$(status_of -H "$T" "$base/api/v1/routers")" = 429 ] || fail "the right token at once after a wrong one: not 429"
    sleep 1.1
    [ "$(status_of -H "$T" -H 'Origin: http://evil.example' -X PUT \
      -H 'Content-Type: application/json' -d '{"files":["x"]}' "$base/api/v1/sets/x")" = 403 ] || fail "foreign origin: not 403"
    [ "$(status_of -H "$T" --path-as-is "$base/../../etc/passwd")" = 404 ] || fail "..: not 404"
    [ "$(status_of -H "$T" --path-as-is "$base/api/v1/%2e%2e/%2e%2e/metrics")" = 404 ] ||
      fail "encoded ..: not 404"
    # The session cookie: set once from the token, then enough alone.
    api -c "$work/jar" -H 'Content-Type: application/json' -d '{"token":"s3cret-token-0123456789"}' \
      "$base/api/v1/session" > /dev/null
    grep -q 'tarnlift_session' "$work/jar" || fail "no session cookie"
    [ "$(status_of -b "$work/jar" "$base/api/v1/routers")" = 200 ] || fail "cookie: not 200"
    # A write with the cookie from a script or a form: neither Origin nor
    # the console's header.
    [ "$(status_of -b "$work/jar" -X PUT -H 'Content-Type: application/json' -d '{"files":["system-6.41.npk"]}' \
      "$base/api/v1/sets/x")" = 403 ] || fail "a cookie write without Origin or X-Tarnlift: not 403"
    [ "$(status_of -b "$work/jar" -H 'X-Tarnlift: 1' -X PUT -H 'Content-Type: application/json' \
      -d '{"files":["system-6.41.npk"]}' "$base/api/v1/sets/x")" = 200 ] || fail "a cookie write with X-Tarnlift: not 200"
    # Without a token the host name must be this machine's, exactly.
    stop_serve
    serve_pid=
    start_serve --web "127.0.0.1:$port" --hold
    [ "$(status_of -H 'Host: 127.0.0.1.attacker.example' "$base/api/v1/routers")" = 403 ] ||
      fail "a rebinding name: not 403"
    api -H 'Host: 127.0.0.1.attacker.example' "$base/api/v1/routers" | grep -q "127.0.0.1.attacker.example" ||
      fail "the refusal does not name the host"
    [ "$(status_of -H 'Host: LOCALHOST:8080' "$base/api/v1/routers")" = 200 ] || fail "LOCALHOST: not 200"
    # The page itself is served without the token (it asks for it).
    [ "$(status_of "$base/")" = 200 ] || fail "the console page"
    ;;
  flood)
    make_token
    start_serve --web "0.0.0.0:$port" --web-token "$work/token" --select extra-6.41.npk
    # The crowd from 101 addresses of the loopback other than the
    # operator's: 500 idle (5 an address) and 64 slow-loris from one.
    (exec ip netns exec "$srv" timeout 60 python3 "$(dirname "$0")/crowd.py" 127.0.0.1 $port 15 500 100 64 \
      > "$work/crowd.out" 2>&1) &
    crowd_pid=$!
    bg_pids+=("$crowd_pid")
    sleep 2
    (exec ip netns exec "$srv" timeout 60 python3 "$(dirname "$0")/operator.py" 127.0.0.1 $port "$token" 12 1000 \
      > "$work/operator.out" 2>&1) &
    operator_pid=$!
    bg_pids+=("$operator_pid")
    (exec ip netns exec "$srv" timeout 120 python3 "$(dirname "$0")/flood.py" 127.0.0.1 $port 10000 > "$work/flood.out" 2>&1) &
    flood_pid=$!
    bg_pids+=("$flood_pid")
    SIM_TIMEOUT=200 start_sim --count 20 --timeout-s 180
    wait "$sim_pid" || fail "routersim exit $?"
    wait "$flood_pid" || { cat "$work/flood.out"; fail "the flood client failed"; }
    wait "$operator_pid" || { cat "$work/operator.out" "$work/crowd.out"; fail "the operator was not answered in time"; }
    wait "$crowd_pid"
    cat "$work/crowd.out" "$work/operator.out"
    for dir in "$work"/out/*; do
      expect_same "$work/pk/system-6.41.npk" "$dir/system-6.41.npk"
      expect_same "$work/pk/extra-6.41.npk" "$dir/extra-6.41.npk"
    done
    [ "$(ls "$work/out" | wc -l)" = 20 ] || fail "not 20 routers stored files"
    [ "$(status_of -H "Authorization: Bearer $token" "$base/api/v1/routers")" = 200 ] ||
      fail "the server is not answering after the flood"
    peak=$(peak_rss_kb)
    echo "flood: $(tail -1 "$work/flood.out"); serve peak RSS ${peak} kB"
    limit=${FLOOD_RSS_LIMIT_KB:-65536}
    [ "$limit" = 0 ] || [ "$peak" -lt "$limit" ] || fail "serve's peak RSS ${peak} kB is over $limit kB"
    ;;
  guess)
    make_token
    start_serve --web "0.0.0.0:$port" --web-token "$work/token" --hold
    in_srv python3 - 127.0.0.1 $port "$token" > "$work/guess.out" << 'PY' || { cat "$work/guess.out"; fail "guessing"; }
import http.client, json, socket, sys, time
host, port, token = sys.argv[1], int(sys.argv[2]), sys.argv[3]
def login(source, value):
    c = http.client.HTTPConnection(host, port, timeout=10, source_address=(source, 0))
    start = time.monotonic()
    c.request("POST", "/api/v1/session", json.dumps({"token": value}), {"Content-Type": "application/json"})
    r = c.getresponse()
    r.read()
    c.close()
    return r.status, r.getheader("Retry-After"), (time.monotonic() - start) * 1000
statuses = {}
start = time.monotonic()
for i in range(50):
    status, _, _ = login("127.0.5.1", "guess-%02d-0123456789abcdef" % i)
    statuses[status] = statuses.get(status, 0) + 1
guessing = time.monotonic() - start
assert set(statuses) <= {401, 429} and statuses.get(401, 0) >= 1, statuses
status, _, ms = login("127.0.5.2", token)
assert status == 200, status
again, retry, _ = login("127.0.5.1", token)
assert again == 429 and int(retry) >= 1, (again, retry)
print(f"guess: 50 wrong tokens from 127.0.5.1 in {guessing:.2f} s: {statuses.get(401, 0)} checked (401), "
      f"{statuses.get(429, 0)} refused (429); the right token from 127.0.5.2 took {ms:.1f} ms; "
      f"from 127.0.5.1 it waits {retry} s")
PY
    cat "$work/guess.out"
    grep -q "web: wrong token from 127.0.5.1 (login, 1 in a row" "$work/serve.err" ||
      fail "the failures are not logged with their address"
    ;;
  stalled)
    start_serve --web "127.0.0.1:$port" --hold
    SIM_TIMEOUT=200 start_sim --count 100 --timeout-s 180
    for _ in $(seq 300); do
      [ "$(api "$base/api/v1/routers" | json_field 'sum(1 for r in d if r["status"] == "Ready")')" = 100 ] && break
      sleep 0.2
    done
    # 20 clients open the event stream and never read it.
    (exec ip netns exec "$srv" timeout 120 python3 "$(dirname "$0")/crowd.py" 127.0.0.1 $port 100 0 1 0 20 \
      > "$work/crowd.out" 2>&1) &
    bg_pids+=($!)
    sleep 1
    # Each router gets a configure script of its own of 200 KiB as text, and
    # is installed.
    in_srv python3 - 127.0.0.1 $port << 'PY' || fail "the installs could not be started"
import http.client, json, sys
c = http.client.HTTPConnection(sys.argv[1], int(sys.argv[2]), timeout=30)
def call(method, path, body=None):
    c.request(method, path, json.dumps(body) if body is not None else None, {"Content-Type": "application/json"})
    r = c.getresponse()
    data = r.read()
    assert r.status in (200, 202), (method, path, r.status, data[:300])
    return json.loads(data)
for r in call("GET", "/api/v1/routers"):
    mac = r["mac"]
    line = "# " + mac + " " + "x" * 100 + "\n"
    call("PUT", f"/api/v1/routers/{mac}/options", {"configureScript": line * (200 * 1024 // len(line))})
    call("PUT", f"/api/v1/routers/{mac}/selection", {"files": ["extra-6.41.npk"]})
    call("POST", f"/api/v1/routers/{mac}/install")
PY
    wait "$sim_pid" || fail "routersim exit $?"
    [ "$(ls "$work/out" | wc -l)" = 100 ] || fail "not 100 routers stored files"
    for dir in "$work"/out/*; do expect_same "$work/pk/extra-6.41.npk" "$dir/extra-6.41.npk"; done
    mac=$(basename "$(ls -d "$work"/out/* | head -1)" | tr - :)
    grep -q "# $mac xxxx" "$work/out/${mac//:/-}/autorun.scr" || fail "the configure script did not reach $mac"
    [ "$(status_of "$base/api/v1/routers")" = 200 ] || fail "the server is not answering after the run"
    peak=$(peak_rss_kb)
    echo "stalled: 20 event streams never read while 100 routers installed with 200 KiB scripts; serve peak RSS ${peak} kB"
    limit=${FLOOD_RSS_LIMIT_KB:-65536}
    [ "$limit" = 0 ] || [ "$peak" -lt "$limit" ] || fail "serve's peak RSS ${peak} kB is over $limit kB"
    ;;
  restart)
    [[ "$tarnlift" == wine* ]] || skip "the Windows build's case"
    [ -f "${RUNNERSTANDIN:-}" ] || skip "no runnerstandin.exe"
    # The --on-finish command lives a minute; serve is killed meanwhile,
    # as a crash or a hard stop would end it.
    start_serve --web "127.0.0.1:$port" --select extra-6.41.npk \
      --on-finish "$(serve_path "$RUNNERSTANDIN") 60000 $(serve_path "$work/started.txt")"
    start_sim --count 1 --timeout-s 60
    for _ in $(seq 300); do [ -s "$work/started.txt" ] && break; sleep 0.1; done
    [ -s "$work/started.txt" ] || fail "the --on-finish command did not start"
    # Ours alone: Wine starts a process apart from its parent, so ours are
    # those of this test's Wine prefix.
    ours() {
      local p
      for p in $(pgrep -f "$1"); do
        tr '\0' '\n' < "/proc/$p/environ" 2> /dev/null | grep -qx "WINEPREFIX=$own_wine_prefix" && echo "$p"
      done
    }
    exe=$(ours 'tarnlift-cli.exe serve')
    child=$(ours 'runnerstandin.exe 60000')
    [ -n "$exe" ] && [ -n "$child" ] || fail "serve ($exe) or its command ($child) not found"
    kill -9 $exe
    wait "$serve_pid" 2> /dev/null
    serve_pid=
    sleep 0.5
    kill -0 $child 2> /dev/null || fail "the --on-finish command did not outlive serve"
    # The command holds nothing of serve's: the port is free at once.
    start_serve --web "127.0.0.1:$port" --hold
    [ "$(status_of "$base/api/v1/routers")" = 200 ] || fail "the new serve does not answer"
    ;;
  netboot)
    [ -x "${BOOTP_CLIENT:-}" ] || skip "no bootpclient"
    # The router has the client address once it booted, for its TFTP download.
    ip -n "$rtr" addr add 192.168.88.1/24 dev "$veth_b"
    start_serve --web "127.0.0.1:$port" --hold --netboot
    out=$(ip netns exec "$rtr" "$BOOTP_CLIENT" --interface "$veth_b" --vendor-class Powerboot --mac 02:00:5E:00:02:01 \
      --timeout 20 --client 192.168.88.1 --server 192.168.88.2) || fail "BOOTP: $out"
    ip netns exec "$rtr" curl -s -m 30 -o "$work/image" "tftp://192.168.88.2/image" || fail "TFTP download"
    size=$(stat -c %s "$work/image")
    # The transfer is counted when the last acknowledgement arrives, which
    # may be a moment after curl has its file.
    for _ in $(seq 1 100); do
      api "$base/metrics" | grep -qx 'tarnlift_tftp_transfers_total 1' && break
      sleep 0.1
    done
    api "$base/api/v1/netboot" > "$work/netboot.json"
    python3 - "$work/netboot.json" "$size" << 'PY' || { cat "$work/netboot.json"; fail "the netboot panel"; }
import json, sys
n = json.load(open(sys.argv[1]))
assert n['enabled'] is True and n['clientAddress'] == '192.168.88.1', n
assert n['interface']['address'] == '192.168.88.2' and len(n['interface']['mac']) == 17, n
assert n['bootImages'] and all(i['size'] > 0 and i['where'] for i in n['bootImages']), n
c = n['clients'][0]
assert c['mac'] == '02:00:5E:00:02:01' and c['class'] > 0 and c['when'].endswith('Z'), n
PY
    api "$base/metrics" > "$work/metrics.txt"
    grep -qx 'tarnlift_bootp_replies_total 1' "$work/metrics.txt" || fail "bootp replies: $(grep bootp "$work/metrics.txt")"
    grep -qx 'tarnlift_tftp_transfers_total 1' "$work/metrics.txt" || fail "tftp transfers: $(grep tftp "$work/metrics.txt")"
    grep -qx "tarnlift_tftp_bytes_sent_total $size" "$work/metrics.txt" || fail "tftp bytes: $(grep tftp "$work/metrics.txt")"
    ;;
  browser)
    [ -f "${BROWSER_DIR:-}/console_test.mjs" ] && [ -d "$BROWSER_DIR/node_modules/playwright-core" ] ||
      skip "no playwright-core in BROWSER_DIR"
    [ -x /usr/bin/chromium ] || skip "needs Debian's chromium"
    mkdir -p "$SCREENSHOTS"
    # With a token: the console asks for it once, then works as without.
    printf 'console-token-0123456789\n' > "$work/token"
    start_serve --web "127.0.0.1:$port" --web-token "$work/token" --hold
    # A little delay per datagram, so that the progress bar has time to move.
    SIM_TIMEOUT=150 start_sim --count 1 --delay-ms 2 --timeout-s 140
    in_srv timeout 150 node "$BROWSER_DIR/console_test.mjs" "$base" "$SCREENSHOTS" console-token-0123456789 > "$work/browser.out" 2>&1 ||
      { cat "$work/browser.out"; fail "the browser test failed"; }
    cat "$work/browser.out"
    grep -q 'name=web-test' "$work/out/02-00-00-00-00-01/autorun.scr" || fail "the script typed in the console was not sent"
    expect_same "$work/pk/system-6.41.npk" "$work/out/02-00-00-00-00-01/system-6.41.npk"
    expect_same "$work/pk/extra-6.41.npk" "$work/out/02-00-00-00-00-01/extra-6.41.npk"
    ;;
  *)
    echo "unknown case $case_name"
    exit 2
    ;;
esac
echo "PASS ($case_name)"
