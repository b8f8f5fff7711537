#!/usr/bin/env bash
# Realistic single faults, put into a scratch clone of the committed tree one at a time: after
# each the tests that should notice it run, and every fault they let through is reported. A
# tool for before a release and after large changes, not a CI step (docs/testing.md).
#
#   scripts/mutants.sh [--full] [-jN] [NAME...]
#
# NAME picks faults by name (all without one); --full runs the whole suite for every fault
# instead of the tests its row names. MUTANTS_WORK keeps the scratch clone in that folder (the
# build is reused by the next run there). Exit status 1 when a fault got through or a row no
# longer matches the code.
set -euo pipefail

full=0 jobs=-j6 picked=()
for a in "$@"; do
  case $a in
    --full) full=1 ;;
    -j*) jobs=$a ;;
    -h|--help) sed -n '2,12p' "$0"; exit 0 ;;
    *) picked+=("$a") ;;
  esac
done

# The faults: name, file, the exact text it replaces (once in the file), the text put in, and the
# tests that must notice (a ctest -R pattern). "\n" in a text is a line end.
faults() {
cat <<'EOF'
fsync-dropped	src/utLib/chktextio.cpp	    if (!syncToDisk(f, why))	    if (false)	^ChkText\.
inplace-no-truncate	src/utLib/chktextio.cpp	    if (!f.resize(data.size()))	    if (false)	^ChkText\.
log-emptied-no-mark	src/utLib/log.cpp	    if (!info.exists() || info.size() == 0)	    if (!info.exists())	^Log\.
ini-key-from-next-section	src/utLib/inifile.cpp	    for (int i = sectionLine + 1; i < text.size() && !isSectionLine(text.at(i)); ++i) {	    for (int i = sectionLine + 1; i < text.size(); ++i) {	^EnvFixture\.|^Settings\.
ini-unreadable-replaced	src/utLib/inifile.cpp	    if (loaded && !ini.save())	    if (!ini.save())	^EnvFixture\.|^Settings\.
checksum-lines-from-0	src/utLib/chkfile.cpp	        r.computed += CHK_LineSum(line, i + 1, key);	        r.computed += CHK_LineSum(line, i, key);	^ChkSum\.
logcopy-not-removed	src/cli/clireport.cpp	        QFile::remove(r.output.logCopy);\n	\n	^qrsflash_contract$
last-failure-wins	src/cli/clireport.cpp	    if (r.failStatus == 0 && exitStatus != 0) {	    if (exitStatus != 0) {	^CliReport\.
short-write-taken	src/usLib/serobj.cpp	 == FT_OK && written == quint32(buf.size());	 == FT_OK;	^LinkFixture\.|FaultMatrix
failed-pins-stored	src/usLib/serobj.cpp	    if (st == FT_OK)\n        serCfg.CBus = b;	    serCfg.CBus = b;	^LinkFixture\.|^PicBus\.
vendor-wait-at-deadline	src/usLib/D2XXUnit/vendorbackend.cpp	        ahead.append(byte);\n        return true;	        clock.sleepUntilNs(deadlineNs);\n        ahead.append(byte);\n        return true;	^VendorBackend\.
exec-not-erased	src/myProg/firmware/icsp.cpp	    if (!stopped && !recovery && execRows && picOk()) {	    if (false) {	^IcspRecovery\.
first-nvmcon-trusted	src/upicLib/picprog.cpp	        if (first) {	        if (first && false) {	^IcspRecovery\.
hex-buffer-bound	src/uhLib/ihex.cpp	                && last - bufOff < bufSiz) {	                && last - bufOff <= bufSiz) {	^HexLoad\.
bootloader-send-unchecked	src/myProg/firmware/flush.cpp	    if (!serTx(bytes))	    if ((serTx(bytes), false))	FaultMatrix
update-last-error-wins	src/myProg/firmware/update.cpp	    if (code == 0 || state.code != 0)\n        return;\n    if (code != UPD_BridgeLost	    if (code == 0)\n        return;\n    if (code != UPD_BridgeLost	^FwSim\.|FaultMatrix|^IcspRecovery\.
pin-error-not-reset	src/upicLib/picbus.cpp	    LOG_ErrReset(cfg.err);\n    cfg.busStatus = 0;	    LOG_ErrReset(cfg.err);	^PicBus\.|^IcspRecovery\.
frame-checksum-ignored	src/myProg/device/devexchange.cpp	    if (byteSum(buf) != 0)	    if (false)	^SimLink\.|^Identity
import-id-bound	src/myProg/dataset/dsimport.cpp	            if (id < 1000 || id > 9999) {	            if (id < 1000 || id > 99999) {	^DsSim\.|^qrsflash_dataset$
EOF
}

repo=$(git -C "$(dirname "$0")/.." rev-parse --show-toplevel)
work=${MUTANTS_WORK:-$(mktemp -d "${TMPDIR:-/tmp}/qrsmutants.XXXXXX")}
if [ -z "${MUTANTS_WORK:-}" ]; then trap 'rm -rf "$work"' EXIT; fi
# The build sits inside the clone as build/ does in a work tree, so ccache (with CCACHE_BASEDIR
# above both) finds what a work tree's build left.
tree=$work/tree build=$work/tree/build
if [ -d "$tree/.git" ]; then
  git -C "$tree" fetch -q "$repo" HEAD && git -C "$tree" checkout -q --force FETCH_HEAD
else
  git clone -q "$repo" "$tree"
fi
echo "mutants: $(git -C "$tree" log -1 --format='%h %s') in $work"

read -r -a launcher <<< "$("$repo/scripts/launcher.sh")"
if [ ${#launcher[@]} -gt 0 ]; then
  # The scratch build's debug information may name another folder; its objects are shared.
  export CCACHE_NOHASHDIR=1
fi
cmake -S "$tree" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" >"$work/configure.log" \
  || { echo "configure failed: $work/configure.log"; exit 2; }

# Puts the replacement into the file; status 3 when the text is not there exactly once.
mutate() {   # mutate FILE FROM TO
  python3 - "$@" <<'EOF'
import sys
path, old, new = sys.argv[1], sys.argv[2].replace("\\n", "\n"), sys.argv[3].replace("\\n", "\n")
text = open(path, encoding="utf-8").read()
if text.count(old) != 1:
    sys.exit(3)
open(path, "w", encoding="utf-8").write(text.replace(old, new))
EOF
}

run_tests() {   # run_tests PATTERN LOG
  local select=()
  [ "$full" = 1 ] || select=(-R "$1")
  QT_QPA_PLATFORM=offscreen ctest --test-dir "$build" "${select[@]}" -j4 --timeout 600 >"$2" 2>&1
}

wanted() {
  [ ${#picked[@]} -eq 0 ] && return 0
  local p; for p in "${picked[@]}"; do [ "$p" = "$1" ] && return 0; done
  return 1
}

echo "building the clean tree ..."
cmake --build "$build" "$jobs" >"$work/build.log" 2>&1 || { echo "the clean tree does not build: $work/build.log"; exit 2; }

survived=() stale=()
while IFS=$'\t' read -r name file from to tests; do
  wanted "$name" || continue
  if ! mutate "$tree/$file" "$from" "$to"; then
    echo "  $name: STALE (the text is no longer in $file exactly once)"
    stale+=("$name")
    continue
  fi
  log=$work/$name.log
  if ! cmake --build "$build" "$jobs" >"$log" 2>&1; then
    result="caught (does not build)"
  elif run_tests "$tests" "$log"; then
    if grep -q "No tests were found" "$log"; then
      result="STALE (no test matches $tests)"; stale+=("$name")
    else
      result="SURVIVED"; survived+=("$name")
    fi
  else
    result="caught ($(grep -c 'Failed\|\*\*\*Timeout' "$log" || true) failing)"
  fi
  echo "  $name: $result"
  git -C "$tree" checkout -q -- "$file"
done < <(faults)

# The clean tree must pass the same tests, or a "caught" meant nothing: checked last, on the
# build every fault has left behind it put back.
cmake --build "$build" "$jobs" >"$work/build.log" 2>&1
patterns=$(faults | while IFS=$'\t' read -r name _ _ _ tests; do if wanted "$name"; then printf '%s|' "$tests"; fi; done)
if ! run_tests "${patterns%|}" "$work/clean.log"; then
  echo "the clean tree fails its own tests: $work/clean.log"
  exit 2
fi

echo "survived: ${#survived[@]}${survived[*]:+ (${survived[*]})}; stale rows: ${#stale[@]}${stale[*]:+ (${stale[*]})}"
[ ${#survived[@]} -eq 0 ] && [ ${#stale[@]} -eq 0 ]
