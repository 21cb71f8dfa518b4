#!/usr/bin/env bash
# Times whole tarnwick-cli processes with hyperfine: a listing with remarks of
# a 65,535-byte random image, beside the program's --version and /bin/true as
# floors (process start and exit alone).
# Usage: bench/whole_process.sh [BUILD_FOLDER]   (default: build)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/setup.sh"
tarnwick_install_packages hyperfine

build=${1:-$TARNWICK_ROOT/build}
cli="$build/cli/tarnwick-cli"
[ -x "$cli" ] || { echo "no $cli: build first (scripts/test)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
head -c 65535 /dev/urandom > "$work/random.bin"
lines=$("$cli" --remarks "$work/random.bin" | wc -l)
bytes=$("$cli" --remarks "$work/random.bin" | wc -c)
echo "65,535-byte random image: $lines lines, $bytes bytes of listing"

hyperfine --shell=none --warmup 20 --runs 300 --export-markdown "$work/times.md" \
  "$cli --remarks $work/random.bin" \
  "$cli --version" \
  "/bin/true"
cat "$work/times.md"
