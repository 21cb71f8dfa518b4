#!/usr/bin/env bash
# Builds the Debian package with CPack, unpacks it into a temporary root (it
# is not installed), runs the unpacked tarnwick-cli against the build's,
# checks the menu entry, the manual pages and the bash completion, and runs
# lintian, which must report no error.
# Usage: check_deb.sh BUILD_FOLDER SAMPLE_IMAGE_FOLDER
set -uo pipefail
build=$1
samples=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

(cd "$build" && cpack -G DEB -B "$work/package" > "$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log"; echo "FAIL: cpack"; exit 1; }
deb=$(ls "$work"/package/tarnwick_*_*.deb)
echo "package: $(basename "$deb")"
dpkg-deb -x "$deb" "$work/root" || { echo "FAIL: dpkg-deb -x"; exit 1; }
root=$work/root/usr

# The packaged program lists as the built one does.
image=$samples/idiot4.bin
if [ ! -f "$image" ]; then
  image=$work/random.bin
  head -c 4096 /dev/urandom > "$image"
fi
for options in "--remarks" "--asm --xref"; do
  # shellcheck disable=SC2086
  "$root/bin/tarnwick-cli" $options "$image" > "$work/packaged.txt" || fail "packaged tarnwick-cli $options"
  # shellcheck disable=SC2086
  "$build/cli/tarnwick-cli" $options "$image" > "$work/built.txt"
  cmp -s "$work/packaged.txt" "$work/built.txt" || fail "packaged tarnwick-cli $options differs from the build's"
done

# The system packs are installed as the ones built in.
for pack in "$(dirname "${BASH_SOURCE[0]}")"/../../systems/*.info; do
  cmp -s "$pack" "$root/share/tarnwick/systems/$(basename "$pack")" || fail "system pack $(basename "$pack")"
done

desktop-file-validate "$root/share/applications/tarnwick.desktop" || fail "menu entry"
for page in tarnwick tarnwick-cli; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$root/share/man/man1/$page.1.gz" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "manual page $page: $warnings"
  LC_ALL=C.UTF-8 man -l "$root/share/man/man1/$page.1.gz" 2>/dev/null | grep -q "^NAME" || fail "manual page $page"
done
bash -c "source '$root/share/bash-completion/completions/tarnwick-cli' && complete -p tarnwick-cli" >/dev/null ||
  fail "bash completion"

lintian --tag-display-limit 0 --display-info "$deb" > "$work/lintian.txt" 2>&1
grep -v "running with root privileges" "$work/lintian.txt"
if grep -q "^E: " "$work/lintian.txt"; then
  fail "lintian reports errors"
fi

[ $failures -eq 0 ] && echo "package: all checks passed"
exit $((failures > 0))
