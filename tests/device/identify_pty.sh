#!/bin/sh
# qrsflash identify: the simulated device in process, and the same device served on a
# pseudo-terminal and opened as a serial port, must print the same identity.
set -u
tool="$1"
work=$(mktemp -d)
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; rm -rf "$work"' EXIT INT TERM

"$tool" identify --simulate > "$work/sim.txt" || { echo "identify --simulate failed"; cat "$work/sim.txt"; exit 1; }
grep -q '^TYPE=<QRS-480V-' "$work/sim.txt" || { echo "no TYPE line"; cat "$work/sim.txt"; exit 1; }

"$tool" serve-sim --link "$work/pty" > "$work/serve.txt" 2>&1 &
server=$!
i=0
while [ ! -e "$work/pty" ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
[ -e "$work/pty" ] || { echo "serve-sim gave no terminal"; cat "$work/serve.txt"; exit 1; }

"$tool" identify --device "$work/pty" > "$work/pty.txt" || { echo "identify over the terminal failed"; cat "$work/pty.txt"; exit 1; }

# Operating hours run on while the two runs happen, a serial port names no bridge, and a run
# beside another program in the same folder has a log of its own; every other value must match.
grep -v '^HRS=\|^BRIDGE=' "$work/sim.txt" | sed 's/ \[log[^]]*\]$//' > "$work/a"
grep -v '^HRS=\|^BRIDGE=' "$work/pty.txt" | sed 's/ \[log[^]]*\]$//' > "$work/b"
diff "$work/a" "$work/b" || exit 1

kill -INT "$server"
wait "$server"
[ ! -e "$work/pty" ] || { echo "serve-sim left its link behind"; exit 1; }
exit 0
