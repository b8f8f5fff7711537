# Sourced by the scripts that run Windows programs under Wine: a Wine prefix made for the run in
# a temporary folder, its wineserver kept for the whole run, and (wine_session_begin display) a
# virtual X server, made before the prefix so that Wine's desktop stays with it. What the caller
# already has (WINEPREFIX, DISPLAY) is used as it is, so that a script run from another one shares
# its prefix. wine_session_end, in the caller's EXIT trap, ends and removes only what
# wine_session_begin made.
wine_session_dir=""
wine_session_xvfb=""

wine_session_begin() {
  export WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
  if [ "${1:-}" = display ] && [ -z "${DISPLAY:-}" ]; then
    local number
    number=$(mktemp)
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$number" 2>/dev/null &
    wine_session_xvfb=$!
    for _ in $(seq 100); do [ -s "$number" ] && break; sleep 0.1; done
    export DISPLAY=:$(cat "$number")
    rm -f "$number"
  fi
  if [ -z "${WINEPREFIX:-}" ]; then
    wine_session_dir=$(mktemp -d)
    export WINEPREFIX=$wine_session_dir/wine
    mkdir -p "$WINEPREFIX"
    wineserver -p >/dev/null 2>&1   # its object dumps are no output of the run
    wine wineboot -i >/dev/null 2>&1
  fi
}

wine_session_end() {
  if [ -n "$wine_session_dir" ]; then
    wineserver -k >/dev/null 2>&1 || true
    wineserver -w >/dev/null 2>&1 || true
    rm -rf "$wine_session_dir"
    wine_session_dir=""
  fi
  if [ -n "$wine_session_xvfb" ]; then
    kill "$wine_session_xvfb" 2>/dev/null || true
    wine_session_xvfb=""
  fi
}
