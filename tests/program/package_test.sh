#!/usr/bin/env bash
# package_test.sh BUILD: the Debian package of a build tree. It holds what an
# install puts in place (whose list install_layout pins), lintian finds no
# error in it, and the program unpacked from it answers --version and --help
# without a display and starts its demo site from where the package puts it.
set -euo pipefail
BUILD="$1"
work="$(mktemp -d)"
pids=()
cleanup() { local p; for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"; }
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

(cd "$BUILD" && cpack -G DEB -B "$work/package" >"$work/cpack.out" 2>&1) || { cat "$work/cpack.out"; fail "cpack"; }
deb=$(ls "$work"/package/*.deb)

cmake --install "$BUILD" --prefix "$work/install/usr" >/dev/null
(cd "$work/install" && find . -type f -o -type l | sort) >"$work/installed"
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sort >"$work/packaged"
diff -u "$work/installed" "$work/packaged" || fail "the package does not hold what an install does"

if command -v lintian >/dev/null; then
  lintian --fail-on error "$deb" 2>&1 | grep -v 'running with root privileges' >"$work/lintian" || true
  lintian --fail-on error "$deb" >/dev/null 2>&1 || { cat "$work/lintian"; fail "lintian reports an error"; }
  cat "$work/lintian"
  # Hardening is only an info tag to lintian: looked for on purpose.
  if lintian -I --fail-on none "$deb" 2>/dev/null | grep "hardening-"; then
    fail "the programs are built without the usual hardening"
  fi
else
  echo "lintian is not installed: the package is not checked by it"
fi

dpkg-deb -x "$deb" "$work/root"
program="$work/root/usr/bin/trialpilot"
version=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" --version) || fail "--version failed"
grep -qx "trialpilot [0-9][0-9.]*" <<<"$version" || fail "--version: $version"
grep -q "^Qt 6\." <<<"$version" || fail "--version has no Qt version: $version"
grep -q "^libcurl [0-9]" <<<"$version" || fail "--version has no libcurl version: $version"
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" --help | grep -q -- "--site DOMAIN" ||
  fail "--help"

# trialpilot-run answers without a display and needs no widgets.
run_program="$work/root/usr/bin/trialpilot-run"
env -u DISPLAY -u WAYLAND_DISPLAY "$run_program" --version | grep -qx "trialpilot-run [0-9][0-9.]*" ||
  fail "trialpilot-run --version"
env -u DISPLAY -u WAYLAND_DISPLAY "$run_program" --help | grep -q -- "--interval MS" || fail "trialpilot-run --help"
! ldd "$run_program" | grep -q "libQt6Widgets" || fail "trialpilot-run links Qt Widgets"

# The timer's units pass systemd's own check, without a word of warning. A
# user manager's check wants the command where the package puts it, so the
# check runs on a copy that names the unpacked program.
units="$work/root/usr/lib/systemd/user"
[ -f "$units/trialpilot-run.service" ] && [ -f "$units/trialpilot-run.timer" ] || fail "the timer's units are missing"
grep -qx "ExecStart=/usr/bin/trialpilot-run --notify" "$units/trialpilot-run.service" || fail "the service runs another command"
mkdir -p "$work/units" "$work/runtime"
chmod 700 "$work/runtime"
sed "s|=/usr/bin/|=$work/root/usr/bin/|" "$units/trialpilot-run.service" >"$work/units/trialpilot-run.service"
cp "$units/trialpilot-run.timer" "$work/units/"
verify=$(XDG_RUNTIME_DIR="$work/runtime" systemd-analyze --user --man=no verify \
  "$work/units/trialpilot-run.timer" "$work/units/trialpilot-run.service" 2>&1) || { echo "$verify"; fail "systemd-analyze verify"; }
[ -z "$verify" ] || { echo "$verify"; fail "systemd-analyze verify warns"; }
# The service tries again exactly when the program says the site could not
# be reached.
unreachable=$("$run_program" --help | tr '\n' ' ' | grep -o '[0-9] the site could not be reached' | cut -c1)
[ -n "$unreachable" ] || fail "trialpilot-run --help names no status for an unreachable site"
grep -qx "RestartForceExitStatus=$unreachable" "$units/trialpilot-run.service" ||
  fail "the service does not try again when the site could not be reached (status $unreachable)"

# The unpacked program finds its demo site and login window's program.
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache"
export QT_QPA_PLATFORM=offscreen
if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
"$program" >"$work/app.out" 2>&1 &
app=$!
pids+=($app)
for _ in $(seq 1 100); do grep -q "the demo site is at" "$work/app.out" && break; sleep 0.1; done
grep -q "the demo site is at" "$work/app.out" || { cat "$work/app.out"; fail "the packaged program started no demo site"; }
demo=$(pgrep -P "$app" -x trialsim) || fail "no demo site process"
[ "$(readlink -f /proc/$demo/exe)" = "$(readlink -f "$work/root/usr/libexec/trialpilot/trialsim")" ] ||
  fail "the demo site is not the packaged one"
sleep 1
kill -0 "$app" 2>/dev/null || { cat "$work/app.out"; fail "the packaged program ended at its start"; }
echo "ok: $(basename "$deb")"
