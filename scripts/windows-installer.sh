#!/usr/bin/env bash
# The Windows installer (NSIS, resources/windows/installer.nsi) and the portable zip, made from a
# Windows build, then checked under Wine: the zip's qrsflash.exe runs from its own folder; the
# installer installs silently, the installed qrsflash.exe --version and Varnoluxe.exe (until its
# window is up) run with nothing but what was installed, and the silent uninstall leaves nothing
# of it behind (files, shortcuts, the uninstall entry).
#   windows-installer.sh [BUILD_DIR [QT_PREFIX]]
# By default ./build-win (scripts/windows-build.sh) and the cached Qt for Windows. It runs in the
# caller's Wine prefix and display, or in its own (scripts/wine-session.sh).
# The installer and the zip are left in BUILD_DIR.
set -euo pipefail
shopt -s nullglob
build=$(realpath "${1:-$(dirname "$0")/../build-win}")
cd "$(dirname "$0")/.."
qt=${2:-$(scripts/qt-windows.sh)}
. scripts/wine-session.sh
version=$(sed -n 's/^project(Varnoluxe VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
work=$(mktemp -d)
trap 'rm -rf "$work"; wine_session_end' EXIT
wine_session_begin display
fail() { echo "installer: $*" >&2; exit 1; }

# The program folder: both programs, what they load, and the files the programs look for in
# their folder (dictionaries in Dict\, samples).
stage=$work/stage
mkdir -p "$stage/platforms" "$stage/styles" "$stage/Dict" "$stage/samples"
cp "$build/src/Varnoluxe/Varnoluxe.exe" "$build/src/cli/qrsflash.exe" "$stage/"
for module in "$build"/src/cli/qrsrender*.dll; do [ -e "$module" ] && cp "$module" "$stage/"; done
cp "$qt/plugins/platforms/qwindows.dll" "$stage/platforms/"
cp "$qt/plugins/styles/qwindowsvistastyle.dll" "$stage/styles/"
cp "$build/src/udLib/dict/DICT_0000" "$stage/Dict/Dict_Deutsch.txt"
cp "$build/src/udLib/dict/DICT_0001" "$stage/Dict/Dict_English.txt"
cp resources/samples/QRS480V_bridge_template.txt "$build/src/uhLib/firmware/previous_G10.31.hex" "$stage/samples/"

# The libraries every program and plugin imports, found among Qt's and the compiler's; the
# rest are the system's own.
runtime_dirs=("$qt/bin" "$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++-6.dll)")"
  "$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libwinpthread-1.dll)")")
imports() { x86_64-w64-mingw32-objdump -p "$1" | sed -n 's/^\s*DLL Name: //p'; }
pending=("$stage"/*.exe "$stage"/*.dll "$stage"/platforms/*.dll "$stage"/styles/*.dll)
while [ ${#pending[@]} -gt 0 ]; do
  file=${pending[0]}
  pending=("${pending[@]:1}")
  for dll in $(imports "$file"); do
    [ -e "$stage/$dll" ] && continue
    for dir in "${runtime_dirs[@]}"; do
      if [ -e "$dir/$dll" ]; then
        cp "$dir/$dll" "$stage/"
        pending+=("$stage/$dll")
        break
      fi
    done
  done
done

# Shipped without debugging information, as the Debian package is.
x86_64-w64-mingw32-strip --strip-unneeded "$stage"/*.exe "$stage"/*.dll "$stage"/*/*.dll

# What the installer writes and the uninstaller removes, file by file, deepest folders first.
lists=$work/lists
mkdir -p "$lists"
(cd "$stage" && find . -type d | sort) | while read -r dir; do
  win=${dir#.}; win=${win//\//\\}
  echo "SetOutPath \"\$INSTDIR$win\""
  find "$stage/$dir" -maxdepth 1 -type f -printf '%f\n' | sort | sed "s~.*~File \"$stage/${dir#./}/&\"~; s~/\./~/~"
done > "$lists/files.nsh"
(cd "$stage" && find . -type f | sort) | sed 's~^\./~~; s~/~\\~g; s~.*~Delete "$INSTDIR\\&"~' > "$lists/unfiles.nsh"
(cd "$stage" && find . -mindepth 1 -type d | sort -r) | sed 's~^\./~~; s~/~\\~g; s~.*~RMDir "$INSTDIR\\&"~' >> "$lists/unfiles.nsh"

setup=$build/Varnoluxe-$version-setup.exe
makensis -V2 -DVERSION="$version" -DSTAGE="$stage" -DLISTS="$lists" -DOUTFILE="$setup" \
  resources/windows/installer.nsi
portable=$build/Varnoluxe-$version-portable.zip
rm -f "$portable"
cp -r "$stage" "$work/Varnoluxe-$version"
(cd "$work" && zip -qr "$portable" "Varnoluxe-$version")
echo "installer: $setup"
echo "portable zip: $portable"

# Only what was installed: no Qt or compiler folders on the DLL path, no plugin path.
run_installed() { env -u WINEPATH -u QT_PLUGIN_PATH wine "$@"; }

# The zip is complete on its own.
(cd "$work" && unzip -q "$portable" -d unpacked)
run_installed "$work/unpacked/Varnoluxe-$version/qrsflash.exe" --version | grep -q "^qrsflash V[0-9][0-9]\.[0-9][0-9]" \
  || fail "qrsflash.exe from the portable zip does not run"

# The window program on the simulated device, until its window is mapped and viewable on the
# run's X server; then closed as a user would (WM_CLOSE), forced only when it does not end.
window_up() {
  local program up="" id
  VARNOLUXE_SIMULATOR=1 run_installed "$1" & program=$!
  for _ in $(seq 120); do
    id=$(xwininfo -root -tree | grep -i '("varnoluxe.exe" ' | awk '{print $1}' | head -1)
    if [ -n "$id" ] && xwininfo -id "$id" | grep -q "Map State: IsViewable"; then up=1; break; fi
    sleep 0.5
  done
  wine taskkill /im Varnoluxe.exe >/dev/null 2>&1 || true
  for _ in $(seq 40); do kill -0 "$program" 2>/dev/null || break; sleep 0.5; done
  if kill -0 "$program" 2>/dev/null; then wine taskkill /f /im Varnoluxe.exe >/dev/null 2>&1 || true; fi
  wait "$program" || true
  [ -n "$up" ]
}

drive_c=$WINEPREFIX/drive_c
# Wine's own folders and the temporary folders change on every start; the rest must come back
# as it was.
snapshot() { (cd "$drive_c" && find . -path ./windows -prune -o -path '*/Temp' -prune -o -print | sort); }
snapshot > "$work/before.txt"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Varnoluxe'

wine "$setup" /S
folder="$drive_c/Program Files/Calvestrin Flash Tool"
menu="$drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Calvestrin Flash Tool"
for f in Varnoluxe.exe qrsflash.exe Uninstall.exe platforms/qwindows.dll Qt6Core.dll Dict/Dict_English.txt \
         samples/QRS480V_bridge_template.txt; do
  [ -e "$folder/$f" ] || fail "not installed: $f"
done
for f in Varnoluxe.lnk "qrsflash console.lnk" Uninstall.lnk; do
  [ -e "$menu/$f" ] || fail "no Start-menu entry $f"
done
wine reg query "$uninstall_key" /v UninstallString >/dev/null 2>&1 || fail "no uninstall entry"

run_installed "$folder/qrsflash.exe" --version | grep -q "^qrsflash V[0-9][0-9]\.[0-9][0-9]" \
  || fail "the installed qrsflash.exe --version does not run"
window_up "$folder/Varnoluxe.exe" || fail "the installed Varnoluxe.exe shows no window"

# The uninstaller copies itself away and runs from there: wait until it has removed the folder.
wine "$folder/Uninstall.exe" /S
for _ in $(seq 120); do [ -e "$folder" ] || break; sleep 0.5; done
snapshot > "$work/after.txt"
diff "$work/before.txt" "$work/after.txt" >&2 || fail "the uninstaller left these behind"
if wine reg query "$uninstall_key" >/dev/null 2>&1; then fail "the uninstall entry is still there"; fi
echo "installer: installs, runs and uninstalls cleanly under Wine"
