#!/bin/sh
# Makes the .deb of a build, unpacks it into a temporary root with dpkg -x, and runs the installed
# program once on the bundled example: the package must hold a working program and its man page.
# Usage: deb_install_test.sh BUILD_DIR SOURCE_DIR. Exit status 77: no dpkg on this machine.
set -eu
build=$1
source=$2

if ! command -v dpkg-deb >/dev/null 2>&1; then
  echo "SKIP: dpkg-deb not found"
  exit 77
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/kolvo-deb-test.XXXXXX")
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAILED: $*"
  exit 1
}

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/packages" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack could not make the .deb"; }
set -- "$work"/packages/kolvo_*.deb
[ -f "$1" ] || fail "no kolvo_*.deb made"
deb=$1
echo "package: $(basename "$deb")"

[ "$(dpkg-deb --field "$deb" Package)" = kolvo ] || fail "the package is not named kolvo"
dpkg-deb -x "$deb" "$work/root"
[ -x "$work/root/usr/bin/kolvo" ] || fail "usr/bin/kolvo missing or not executable"
[ -f "$work/root/usr/share/man/man1/kolvo.1" ] || fail "usr/share/man/man1/kolvo.1 missing"
cmp -s "$work/root/usr/share/man/man1/kolvo.1" "$source/docs/kolvo.1" ||
  fail "the installed man page differs from docs/kolvo.1"

# The installed program converts the bundled example to its expected output. Paths are given
# relative to the current directory: an argument that begins with / is an option.
mkdir "$work/run"
cp "$source/examples/orders.csv" "$work/run/orders.csv"
cd "$work/run"
status=0
"$work/root/usr/bin/kolvo" orders.csv orders.dat -k -s" | " -w >console.txt || status=$?
cat console.txt
[ "$status" -eq 0 ] || fail "the installed program ended with status $status"
cmp -s orders.dat "$source/examples/orders.dat" || fail "orders.dat differs from examples/orders.dat"
grep -q "^Records Created   : 10" console.txt || fail "no report of 10 records"
echo "passed"
