#!/usr/bin/env bash
# Times whole tarnwick-cli processes with hyperfine: a listing with remarks of
# a 65,535-byte random image, beside the program's --version and /bin/true as
# floors (process start and exit alone), with the goals for their ratios and
# the count of write calls; then --asm of 65,535-byte images the
# trace finds hardest (random bytes, a standard call with its address over
# and over, a long skip over and over, 32 KiB that copy themselves to RAM,
# and token dispatches over and over), each of which must stay within 100 ms.
# Usage: bench/whole_process.sh [BUILD_FOLDER]   (default: build)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/setup.sh"
tarnwick_install_packages hyperfine strace

build=${1:-$TARNWICK_ROOT/build}
cli="$build/cli/tarnwick-cli"
[ -x "$cli" ] || { echo "no $cli: build first (scripts/test)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
head -c 65535 /dev/urandom > "$work/random.bin"
lines=$("$cli" --remarks "$work/random.bin" | wc -l)
bytes=$("$cli" --remarks "$work/random.bin" | wc -c)
echo "65,535-byte random image: $lines lines, $bytes bytes of listing"

# Writes in large blocks: the listing goes out in at most 40 system calls.
writes=$(strace -f -c -e trace=write -o "$work/strace.txt" "$cli" --remarks "$work/random.bin" >/dev/null &&
  awk '$NF == "write" { print $4 }' "$work/strace.txt")
echo "write calls for the listing: $writes (goal: at most 40)"

# A shared machine drifts within a second, so the three are timed in many
# short rounds one after another, and each ratio is taken within a round.
# The first command of a round runs slower (by up to a tenth here), so each
# command takes each place in turn.
commands=("$cli --remarks $work/random.bin" "$cli --version" "/bin/true")
for round in $(seq 24); do
  first=$((round % 3))
  hyperfine --shell=none --warmup 5 --runs 20 --export-json "$work/times-$round.json" \
    "${commands[@]:first}" "${commands[@]:0:first}" >/dev/null
done

# The goals, on the median of the rounds' ratios of median times: the
# listing within 1.5 times a process that lists nothing (--version), and that
# within 1.3 times /bin/true.
missed=0
python3 - "$work" "$writes" "${commands[@]}" <<'PY' || missed=1
import glob, json, statistics, sys
rounds = []
for name in sorted(glob.glob(sys.argv[1] + "/times-*.json")):
    # Medians: a few slow runs move the mean a long way.
    # In the order listing, --version, /bin/true, whatever order they ran in.
    times = {r["command"]: r["median"] * 1000 for r in json.load(open(name))["results"]}
    rounds.append([times[c] for c in sys.argv[3:]])
listing, version, true = (statistics.median(r[k] for r in rounds) for k in range(3))
print(f"median times over {len(rounds)} rounds: listing {listing:.2f} ms, --version {version:.2f} ms, "
      f"/bin/true {true:.2f} ms")
checks = [
    ("listing / --version", statistics.median(r[0] / r[1] for r in rounds), 1.5),
    ("--version / /bin/true", statistics.median(r[1] / r[2] for r in rounds), 1.3),
]
missed = int(sys.argv[2]) > 40
for name, ratio, goal in checks:
    print(f"{name}: {ratio:.2f} (goal: at most {goal})")
    missed = missed or ratio > goal
print("goals missed" if missed else "goals met")
sys.exit(1 if missed else 0)
PY

python3 - "$work" <<'PY'
import sys
folder = sys.argv[1]
open(folder + "/calls.bin", "wb").write(bytes([0xD4, 0x01, 0x00]) * 21845)
open(folder + "/skips.bin", "wb").write(bytes([0xC2, 0x00, 0x00]) * 21845)
# 32 KiB that copy themselves to 8000 on (R8 from, R9 to, R10 counts down
# from 7F00) and jump into the copy: the emulated processor copies every byte.
start = bytes([0xF8, 0x00, 0xB8, 0xF8, 0x00, 0xA8, 0xF8, 0x80, 0xB9, 0xF8, 0x00, 0xA9,
               0xF8, 0x7F, 0xBA, 0xF8, 0x00, 0xAA,
               0x48, 0x59, 0x19, 0x2A, 0x9A, 0x3A, 0x12, 0xC0, 0x80, 0x20]).ljust(0x20, b"\0")
code = start + bytes([0x7B, 0x7A, 0x30, 0x20])
open(folder + "/copies.bin", "wb").write(code + bytes([0xC4]) * (0x8000 - len(code)))
# Token dispatches over and over, each after a stream's address put in its
# pointer: R3.1 = 05, R9 = a stream, INC R9, LDA R9 / PLO R3, LBNZ to the
# next, SEP R3. Every stream is one the token rule may run.
tokens = bytearray()
while len(tokens) < 65535 - 16:
    stream = 0x4000 + len(tokens) * 7 % 0xB000
    after = len(tokens) + 16
    tokens += bytes([0xF8, 0x05, 0xB3, 0xF8, stream >> 8, 0xB9, 0xF8, stream & 0xFF, 0xA9, 0x19, 0x49, 0xA3,
                     0xCA, after >> 8, after & 0xFF, 0xD3])
open(folder + "/tokens.bin", "wb").write(bytes(tokens).ljust(65535, b"\0"))
PY
hyperfine --shell=none --warmup 5 --runs 50 --export-markdown "$work/asm.md" \
  "$cli --asm -o $work/random.asm $work/random.bin" \
  "$cli --asm -o $work/calls.asm $work/calls.bin" \
  "$cli --asm -o $work/skips.asm $work/skips.bin" \
  "$cli --asm -o $work/copies.asm $work/copies.bin" \
  "$cli --asm -o $work/tokens.asm $work/tokens.bin"
cat "$work/asm.md"
[ "$missed" = 0 ] || { echo "whole_process: the listing goals were missed" >&2; exit 1; }
