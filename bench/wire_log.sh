#!/usr/bin/env bash
# bench/wire_log.sh BUILD_DIR OUT_FILE: what the real program of BUILD_DIR
# sends to the site, request by request, for comparing two builds. Under Xvfb
# against the simulator: the login on the login page, the login window's
# button, a collection, the detail of one ordinary, one brand and one
# platinum row, then all rows ticked and applied for, and the close. Each
# step waits for the last one's requests, so the order is the program's.
# OUT_FILE gets the simulator's request log with what differs from run to
# run masked: times, the port, the session's cookie values and cache keys
# (numbered in order of appearance, so it still shows which request carries
# which), the apply callback's time stamp, the connection numbers (numbered
# in order of first use). Two runs of one build give the same bytes. A TLS
# run's frames keep their " tls=1".
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: $0 BUILD_DIR OUT_FILE" >&2; exit 2; }
BUILD="$1"
out="$2"
. "$(dirname "$0")/../tests/program/real_program.sh"
trap real_program_cleanup EXIT

# Few pages, and all three kinds of item among their rows.
site_flags=(--pages 2 --per-page 6 --seed 1)
start_site "${site_flags[@]}" --log "$real_program_work/sim.log"
start_program
wait_window "登陆窗口" 60 >/dev/null || fail "no login window"

log_in_on_login_page || fail "the login page was not logged in"
wait_log_quiet 30 || fail "the login page did not come to rest"
press_login_window_button
main=$(wait_window "TrialPilot 1.0" 20) || fail "no main window"
# The browser is gone before the program's own requests start.
for _ in $(seq 1 100); do [ -z "$(descendants $app)" ] && break; sleep 0.1; done

press_collect
wait_log "GET /list-2.html" 30 || fail "no collection"
wait_log_quiet 30 || fail "the collection did not end"

# The rows in the window's order, from a second simulator of the same seed
# asked the program's own list query: it logs nothing, so this log stays
# the program's alone.
query=$(sim_log | grep -a -m1 -o 'GET /list-1\.html?[^ ]*' | sed 's|GET /list-1\.html||')
"$BUILD/sim/trialsim" --port 0 --no-log "${site_flags[@]}" >"$real_program_work/rows.out" &
real_program_pids+=($!)
rows_port=$(wait_line "$real_program_work/rows.out" "listening on" 10 | sed 's/.*127\.0\.0\.1:\([0-9]*\).*/\1/')
rows=$(for page in 1 2; do
  curl -s -H "Host: list.trial.localhost:$rows_port" "http://127.0.0.1:$rows_port/list-$page.html$query" |
    grep -ao 'http://[a-z]*\.trial\.localhost:[0-9]*/[0-9]*\.html' | uniq
done | sed 's|http://\([a-z]*\)\.[^/]*/\([0-9]*\)\.html|\1 \2|')
row_count=$(printf '%s\n' "$rows" | grep -c .)
[ "$row_count" -gt 0 ] || fail "the second simulator listed no rows"

for host in detail brand vip; do
  row=$(printf '%s\n' "$rows" | grep -n "^$host " | head -1) || fail "no $host item among the rows"
  number=${row%%:*}
  id=${row##* }
  click_row "$number"
  # The picture is the last of a detail's three requests.
  wait_log "GET /pic/$id\." 20 || fail "no detail of row $number ($host $id)"
  wait_log_quiet 20 || fail "the detail of row $number did not end"
done

press_select_all
set_interval 0
press_apply
wait_log_count "^POST /detail/apply/" "$row_count" 120 || fail "the apply run did not reach every row"
wait_log_quiet 30 || fail "the apply run did not end"

close_window "$main"
for _ in $(seq 1 100); do alive $app || break; sleep 0.1; done
alive $app && fail "the program is still running after its window closed"

python3 - "$real_program_work/sim.log" "$out" "$site_port" <<'PY'
import re, sys
log_path, out_path, port = sys.argv[1], sys.argv[2], sys.argv[3]
data = open(log_path, "rb").read()
frame = re.compile(rb"#(\d+) t=\d+ conn=(\d+)( tls=1)? bytes=(\d+)\n")
values, conns, out, at = {}, {}, [], 0

def label(table, key, prefix):
    return table.setdefault(key, prefix + str(len(table) + 1).encode())

while at < len(data):
    m = frame.match(data, at)
    if not m:
        sys.exit("wire_log: the request log is not framed at byte %d" % at)
    seq, conn, tls, size = m.group(1), m.group(2), m.group(3) or b"", int(m.group(4))
    raw = data[m.end():m.end() + size]
    at = m.end() + size + 1
    # The port, also where an address is a form value.
    raw = re.sub(rb"(:|%3[Aa])" + port.encode() + rb"(?!\d)", rb"\1PORT", raw)
    # Session ids and cache keys: 32 hex digits, made up by each run.
    raw = re.sub(rb"(?<![0-9a-fA-F])[0-9a-f]{32}(?![0-9a-fA-F])",
                 lambda v: label(values, v.group(0), b"VALUE"), raw)
    # A time stamp in milliseconds: the apply callback's and the script login's.
    raw = re.sub(rb"_\d{13}(?!\d)", b"_TIMESTAMP", raw)
    out.append(b"#%s conn=%s%s bytes=%d\n" % (seq, label(conns, conn, b"C"), tls, len(raw)) + raw + b"\n")
open(out_path, "wb").write(b"".join(out))
PY
echo "wire_log: $(grep -ac '^#[0-9]* conn=' "$out") requests in $out"
