#!/bin/bash
# qrsflash against a simulated device while things happen around an update: a second program
# that wants the device meanwhile, Ctrl-C in the middle of the rows, a second signal, and what the
# device holds afterwards. Runs on the real clock; every wait polls with a generous limit.
#   safety.sh <qrsflash> <scratch folder> [<runner>]
# With a runner (a Windows program under Wine) the console's Ctrl-C is the signal: Wine hands an
# INT to a program's process on to its console handler as Ctrl-C. Windows has no TERM for a
# console program, so the cases of a TERM are Linux's alone.
set -u
Q=$1
W=$2
RUN=${3:-}
rm -rf "$W"
mkdir -p "$W"
cd "$W" || exit 1

fail()
{
    echo "FAIL: $*"
    for f in *.out; do
        echo "--- $f"
        cat "$f"
    done
    exit 1
}

# waitFor FILE TEXT: until the text appears in the file (two minutes at most).
waitFor()
{
    local n=0
    until grep -qF -- "$2" "$1"; do
        n=$((n + 1))
        [ $n -le 1200 ] || fail "no \"$2\" in $1"
        sleep 0.1
    done
}

# The program, through the runner where there is one.
qrs()
{
    ${RUN:+"$RUN"} "$Q" "$@"
}

# programs TEXT: the processes of the program whose command line holds the text (under a runner,
# the program's own process, which Wine keeps through its start, not the runner's).
programs()
{
    ps -e -ww -o pid=,args= | awk -v q="$(basename "$Q")" -v t="$1" 'index($0, q) && index($0, t) && !/wine-run/ { print $1 }'
}

# interrupt TEXT: Ctrl-C to the program whose command line holds the text, as the terminal or the
# console sends it.
interrupt()
{
    local pids
    pids=$(programs "$1")
    [ -n "$pids" ] || fail "no program running with \"$1\""
    kill -INT $pids
}

# expect FILE RC TEXT...: the command's exit status ("fail": any but 0) and lines in its output.
expect()
{
    local file=$1 want=$2 got=$3
    shift 3
    if [ "$want" = fail ]; then
        [ "$got" != 0 ] || fail "$file: exit 0, expected a failure"
    else
        [ "$got" = "$want" ] || fail "$file: exit $got, expected $want"
    fi
    for text in "$@"; do
        grep -qF -- "$text" "$file" || fail "$file: no \"$text\""
    done
}

# 1. One program at a time: a second program started during an update finds the device busy,
#    and one that ends after the update does not put the old state back.
qrs sim hold.json >/dev/null || fail "sim"
qrs update --simulate=hold.json >hold-update.out 2>&1 &
update=$!
waitFor hold-update.out "flushyStartMsg="
qrs watch --simulate=hold.json >hold-watch.out 2>&1 &
watch=$!
qrs identify --simulate=hold.json --timeout 500 >hold-identify.out 2>&1
expect hold-identify.out fail $? "no device found"
wait $update
expect hold-update.out 0 $? "RESULT SUCCESS"
interrupt "watch --simulate=hold.json"
wait $watch
qrs identify --simulate=hold.json >hold-after.out 2>&1
expect hold-after.out 0 $? "VER=<G10.32>"

# 2. Ctrl-C in the middle of the rows: the update stops at the next row, says what the device
#    holds and exits 130. The half-written application does not pass for a firmware; identify
#    finds the device in its boot loader, and the next update mends it through that boot loader.
qrs sim stop.json >/dev/null || fail "sim"
qrs update --simulate=stop.json >stop-update.out 2>&1 &
update=$!
waitFor stop-update.out "flushyStartMsg="
sleep 1
interrupt "update --simulate=stop.json"
wait $update
expect stop-update.out 130 $? "ERROR(710)=<UPDATE INTERRUPTED>" \
    "device state: waiting in its boot loader, the application erased and only partly written" \
    "to do: run the update again (it programs through the boot loader)" "RESULT ERROR (E710)=<UPDATE INTERRUPTED>" \
    "FIRMWARE FAILED"
grep -qF "RESULT SUCCESS" stop-update.out && fail "stop-update.out: success after an interrupt"
qrs identify --simulate=stop.json --timeout 700 >stop-identify.out 2>&1
expect stop-identify.out 4 $? "gave no usable identity" "sits in its boot loader" "qrsflash update finishes it"
qrs update --simulate=stop.json >stop-again.out 2>&1
expect stop-again.out 0 $? "MODE=<BOOTLOADER>" "result:OK"
qrs identify --simulate=stop.json >stop-after.out 2>&1
expect stop-after.out 0 $? "VER=<G10.32>"

# 3. A second signal ends the program at once. The state file has followed the device, so it
#    shows the erased application, not the version the device had before.
qrs sim kill.json >/dev/null || fail "sim"
qrs update --simulate=kill.json >kill-update.out 2>&1 &
update=$!
waitFor kill-update.out "flushyStartMsg="
sleep 1
interrupt "update --simulate=kill.json"
if [ -z "$RUN" ]; then
    kill -TERM $(programs "update --simulate=kill.json")
else
    sleep 0.5
    interrupt "update --simulate=kill.json"
fi
wait $update
expect kill-update.out 130 $?
grep -qF "FIRMWARE FINISHED" kill-update.out && fail "kill-update.out: the run went on after the second signal"
qrs identify --simulate=kill.json --timeout 700 >kill-identify.out 2>&1
expect kill-identify.out fail $? "gave no usable identity"
# 4. update --all stopped: by TERM or INT to the parent alone (passed on to the children) and by
#    Ctrl-C at a terminal (INT to the whole process group). The parent waits for its children,
#    prints the summary with what each device holds and what to do, and exits 130.
hows="TERM INT PINT"
[ -z "$RUN" ] || hows="INT PINT"
for how in $hows; do
    for i in 1 2; do qrs sim "all$how$i.json" "bridge.serial=FT00$how$i" >/dev/null || fail "sim"; done
    # A temporary folder of its own: another program's start empties the shared one.
    mkdir -p "temp-$how"
    QRSFLASH_TEMP="$W/temp-$how/" setsid ${RUN:+"$RUN"} "$Q" update --all --simulate="all${how}1.json" --simulate="all${how}2.json" \
        >"all-$how.out" 2>&1 &
    parent=$!
    waitFor "all-$how.out" "all${how}2: 0%"
    sleep 1
    case $how in
    TERM) kill -TERM $parent ;;
    INT)
        # The whole terminal's process group, or every program of the console.
        if [ -z "$RUN" ]; then kill -INT -- -$parent; else interrupt "all${how}"; fi ;;
    PINT) interrupt "--all --simulate=all${how}1.json" ;;
    esac
    wait $parent
    expect "all-$how.out" 130 $? "stopping every device at its next safe point" "BRIDGE" \
        "device state: waiting in its boot loader" "to do: run the update again" "result: FAIL 130 interrupted"
    grep -qF -- "-> G10.32" "all-$how.out" && fail "all-$how.out: a stopped device shown as updated"
done
echo "safety scenarios passed"
