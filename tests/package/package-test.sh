#!/usr/bin/env bash
# The Debian package end to end: built from the tree by scripts/package.sh; its control data,
# dependencies and files checked; unpacked with dpkg-deb -x into a scratch root, where the
# installed program runs against the installed simulator until it has stored a cycle in the
# user's data directory; then installed, upgraded and removed with dpkg --root next to a
# user's data directory, which must stay as it was.
# Usage: package-test.sh SOURCE_TREE
set -euo pipefail
src=$(cd "$1" && pwd)
scratch=$(mktemp -d /tmp/kestrola-package.XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  for f in "$scratch"/*.log; do [ -f "$f" ] && { echo "--- $f" >&2; tail -n 40 "$f" >&2; }; done
  exit 1
}
# Waits up to $1 seconds for the command after it to succeed.
within() {
  local limit=$1; shift
  local end=$((SECONDS + limit))
  until "$@"; do
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.2
  done
}

echo "== building the package"
deb=$("$src/scripts/package.sh" | tail -n 1)
[[ "$deb" = /* ]] || deb="$src/$deb"
[ -f "$deb" ] || fail "scripts/package.sh named no package file: $deb"
arch=$(dpkg --print-architecture)
version=$(dpkg-deb -f "$deb" Version)
[ "$(basename "$deb")" = "kestrola_${version}_${arch}.deb" ] ||
  fail "package file $(basename "$deb") is not kestrola_<version>_<arch>.deb"
[ "$(dirname "$deb")" = "$src/build-package" ] || fail "package not in build-package/: $deb"

echo "== control data"
dpkg-deb -I "$deb" >"$scratch/info.log"
[ "$(dpkg-deb -f "$deb" Package)" = kestrola ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Architecture)" = "$arch" ] || fail "architecture"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
# The libraries the programs link, as dpkg-shlibdeps names them (with a version), and the
# plugins and translations they load by name.
for need in libc6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6serialport6 libqt6sql6 \
  libqt6printsupport6 libsodium23 libnetcdf19 libmosquitto1 libsqlite3-0 libssl3; do
  grep -qE "(^|, )$need \(>= [^)]+\)" <<<"$depends" || fail "Depends lacks a derived $need"
done
for need in libqt6sql6-sqlite qt6-qpa-plugins qt6-translations-l10n; do
  grep -qE "(^|, )$need(,|$)" <<<"$depends" || fail "Depends lacks $need"
done
# Every name is a package this Debian knows (a misspelt one would make the package
# uninstallable).
IFS=',' read -ra alternatives <<<"$depends"
for entry in "${alternatives[@]}"; do
  known=no
  IFS='|' read -ra names <<<"$entry"
  for n in "${names[@]}"; do
    n=$(sed -E 's/\(.*\)//; s/:any//; s/[[:space:]]//g' <<<"$n")
    apt-cache show --no-all-versions "$n" >/dev/null 2>&1 && known=yes
  done
  [ "$known" = yes ] || fail "no Debian package named in '$entry'"
done
# Installing, upgrading and removing touch nothing but the package's own files, so no data
# directory can be lost: the only maintainer scripts are CPack's ldconfig calls (it adds them
# for any shared object under /usr/lib).
dpkg-deb --ctrl-tarfile "$deb" | tar -t >"$scratch/control-files.log"
for script in preinst postinst prerm postrm; do
  grep -qx "./$script" "$scratch/control-files.log" || continue
  body=$(dpkg-deb --ctrl-tarfile "$deb" | tar -xO "./$script" |
    grep -vE '^(#!/bin/sh|set -e|if \[ "\$1" = "(configure|remove)" \]; then|[[:space:]]*ldconfig|fi|)$' || true)
  [ -z "$body" ] || fail "$script does more than ldconfig: $body"
done
grep -qx './conffiles' "$scratch/control-files.log" || fail "the autostart entry is no conffile"
dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./conffiles | grep -qx /etc/xdg/autostart/kestrola.desktop ||
  fail "conffiles lacks the autostart entry"

echo "== files"
root="$scratch/root"
dpkg-deb -x "$deb" "$root"
lib="$root/usr/lib/kestrola"
for f in kestrola kestrola-sim kestrola-export kestrola-gas kestrola-session; do
  [ -x "$lib/$f" ] || fail "$lib/$f missing or not executable"
done
[ -f "$lib/libOutPut.so" ] || fail "libOutPut.so missing"
for f in kestrola kestrola-sim kestrola-export kestrola-gas; do
  [ -L "$root/usr/bin/$f" ] || fail "/usr/bin/$f is no link"
  [ "$(readlink -f "$root/usr/bin/$f")" = "$(readlink -f "$lib/$f")" ] || fail "/usr/bin/$f leads elsewhere"
done
# The build's marker would make the installed program write into /usr/lib/kestrola.
if dpkg-deb -c "$deb" | grep -q 'Kestrola.portable'; then fail "the package holds Kestrola.portable"; fi
# Only the package's own places.
outside=$(dpkg-deb -c "$deb" | awk '{print $6}' | grep -vE '^\./$|^\./usr/|^\./etc/$|^\./etc/xdg/' || true)
[ -z "$outside" ] || fail "files outside /usr and /etc/xdg: $outside"
for f in usr/share/applications/kestrola.desktop usr/share/icons/hicolor/scalable/apps/kestrola.svg \
  etc/xdg/autostart/kestrola.desktop usr/lib/systemd/user/kestrola.service; do
  [ -f "$root/$f" ] || fail "/$f missing"
done
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$root/usr/share/applications/kestrola.desktop" "$root/etc/xdg/autostart/kestrola.desktop" ||
    fail "a desktop entry is not valid"
fi
python3 -c 'import sys, xml.dom.minidom as m; m.parse(sys.argv[1])' \
  "$root/usr/share/icons/hicolor/scalable/apps/kestrola.svg" || fail "the icon is not well-formed SVG"
grep -qx 'Exec=/usr/lib/kestrola/kestrola-session' "$root/etc/xdg/autostart/kestrola.desktop" ||
  fail "the autostart entry does not start the session script"
sh -n "$lib/kestrola-session" || fail "kestrola-session is not valid sh"
grep -qx 'ExecStart=/usr/bin/kestrola' "$root/usr/lib/systemd/user/kestrola.service" || fail "unit ExecStart"
grep -qx 'Restart=on-failure' "$root/usr/lib/systemd/user/kestrola.service" || fail "unit Restart"
for page in kestrola kestrola-export kestrola-gas kestrola-sim; do
  gz="$root/usr/share/man/man1/$page.1.gz"
  [ -f "$gz" ] || fail "manual page $page missing"
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$gz" 2>&1 >/dev/null || true)
  [ -z "$warnings" ] || fail "manual page $page: $warnings"
done

echo "== the installed tools"
export QT_QPA_PLATFORM=offscreen
"$root/usr/bin/kestrola-gas" CH4=100 | grep -qE '"M": *16\.04' || fail "kestrola-gas does not compute"
"$root/usr/bin/kestrola" --help | grep -q -- '--dir' || fail "kestrola --help"
set +e
"$root/usr/bin/kestrola" --dir "$scratch/nowhere" 2>"$scratch/nodir.log"; rc=$?
set -e
[ "$rc" -eq 2 ] && grep -q 'no such directory' "$scratch/nodir.log" || fail "--dir to a missing directory: $rc"

# The user's data directory: made by the program itself at its first start.
export HOME="$scratch/home"
unset XDG_DATA_HOME XDG_CONFIG_HOME
data="$HOME/.local/share/kestrola"
mkdir -p "$HOME"
"$root/usr/bin/kestrola" >"$scratch/first-start.log" 2>&1 &
first=$!
pids+=("$first")
within 60 test -d "$data" || fail "the first start made no $data"
kill "$first" 2>/dev/null || true
wait "$first" 2>/dev/null || true
[ ! -e "$lib/Lumeq.db" ] && [ ! -e "$lib/Lumeq.Ini" ] || fail "the program wrote into /usr/lib/kestrola"

echo "== a stored cycle"
rm -rf "$data"
mkdir -p "$data/mail"
link="$scratch/ttyKestrolaSim"
"$root/usr/bin/kestrola-sim" --write-ini "$data/Lumeq.Ini" --link "$link" --mail-dir "$data/mail"
# 1 s cycles at 20 times real time, as the whole-program tests run them.
sed -i 's/^GasOut=100000/GasOut=20000/' "$data/Lumeq.Ini"
"$root/usr/bin/kestrola-sim" --link "$link" --speed 20 --seed 7 --term-interval 2 \
  --log "$scratch/sim-commands.log" >"$scratch/sim.log" 2>&1 &
pids+=("$!")
within 10 test -s "$scratch/sim.log" || fail "the simulator did not start"

# The real platform on a virtual screen: the program starts a cyclic run when Enter reaches
# its main window, as an operator's key would.
exec 3>"$scratch/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >"$scratch/xvfb.log" 2>&1 &
pids+=("$!")
exec 3>&-
within 20 test -s "$scratch/display" || fail "Xvfb did not start"
export DISPLAY=":$(head -n 1 "$scratch/display")"
touch "$scratch/before-run"
QT_QPA_PLATFORM=xcb "$root/usr/bin/kestrola" >"$scratch/kestrola.log" 2>&1 &
program=$!
pids+=("$program")
window=$(timeout 60 xdotool search --sync --onlyvisible --pid "$program" | head -n 1) ||
  fail "the main window did not appear"
xdotool windowfocus --sync "$window"
xdotool key --clearmodifiers Return
stored() {
  kill -0 "$program" 2>/dev/null || fail "the program ended"
  [ "$(sqlite3 -readonly "$data/Lumeq.db" 'select count(*) from Gass' 2>/dev/null || echo 0)" -ge 1 ]
}
within 120 stored || fail "no cycle stored within 120 s"
within 20 compgen -G "$data/mail/*.json" >/dev/null || fail "the stored cycle was not delivered"
kill "$program"
wait "$program" 2>/dev/null || true
for f in Lumeq.db OutPutQueue.db OutPutLast.txt; do
  [ -f "$data/$f" ] || fail "$f is not in the data directory"
done
written=$(find "$root" -newer "$scratch/before-run" ! -type d)
[ -z "$written" ] || fail "the run wrote into the installed tree: $written"

# kestrola-export finds the same data directory by itself, and with --dir.
day=$(sqlite3 -readonly "$data/Lumeq.db" 'select date(FStartTime) from Gass limit 1')
by_rule=$("$root/usr/bin/kestrola-export" list "$day")
by_dir=$("$root/usr/bin/kestrola-export" --dir "$data" list "$day")
[ -n "$by_rule" ] && [ "$by_rule" = "$by_dir" ] || fail "kestrola-export: '$by_rule' vs '$by_dir'"

echo "== install, upgrade and remove with dpkg --root"
if [ "$(id -u)" -ne 0 ]; then
  echo "dpkg --root needs root here: installing, upgrading and removing not checked"
  exit 0
fi
inst="$scratch/inst"
mkdir -p "$inst/var/lib/dpkg/info" "$inst/var/lib/dpkg/updates"
touch "$inst/var/lib/dpkg/status" "$inst/var/lib/dpkg/available"
# An older version of the same package, to upgrade from.
dpkg-deb -R "$deb" "$scratch/old"
sed -i 's/^Version: .*/Version: 0.9/' "$scratch/old/DEBIAN/control"
dpkg-deb -b "$scratch/old" "$scratch/old.deb" >/dev/null
# The scratch root has no shell to chroot into: the maintainer scripts run outside it, with an
# ldconfig of the test's own that only notes the call, so the machine's cache is left alone.
mkdir -p "$scratch/bin"
printf '#!/bin/sh\necho ldconfig >>"%s"\n' "$scratch/ldconfig-calls" >"$scratch/bin/ldconfig"
chmod +x "$scratch/bin/ldconfig"
dpkgr() {
  PATH="$scratch/bin:$PATH" dpkg --root="$inst" --log="$scratch/dpkg.log" --force-depends \
    --force-script-chrootless "$@" >>"$scratch/dpkg-run.log" 2>&1
}
dpkgr -i "$scratch/old.deb" || fail "dpkg -i of the older package"
userdata="$inst/home/op/.local/share/kestrola"
mkdir -p "$userdata"
cp "$data/Lumeq.db" "$data/Lumeq.Ini" "$userdata/"
sum() { (cd "$userdata" && sha256sum Lumeq.db Lumeq.Ini); }
before=$(sum)
dpkgr -i "$deb" || fail "dpkg -i upgrading"
[ "$(dpkg-query --admindir="$inst/var/lib/dpkg" -W -f '${Version}' kestrola)" = "$version" ] ||
  fail "not upgraded"
[ -x "$inst/usr/lib/kestrola/kestrola" ] || fail "upgrade lost the program"
[ "$(sum)" = "$before" ] || fail "the upgrade touched the data directory"
dpkgr -r kestrola || fail "dpkg -r"
[ ! -e "$inst/usr/lib/kestrola/kestrola" ] || fail "dpkg -r left the program"
[ -f "$inst/etc/xdg/autostart/kestrola.desktop" ] || fail "dpkg -r removed a conffile"
dpkgr -P kestrola || fail "dpkg -P"
[ ! -e "$inst/etc/xdg/autostart/kestrola.desktop" ] || fail "dpkg -P left the autostart entry"
[ "$(sum)" = "$before" ] || fail "removing the package touched the data directory"
echo "PASS"
