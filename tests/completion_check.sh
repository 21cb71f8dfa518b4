#!/usr/bin/env bash
# Checks the bash completion against the README's table of options: every
# option in the table completes, and after an option whose value is one of
# a list (FORMAT, NAME), every word the table gives for it is offered.
# Usage: completion_check.sh COMPLETION README
set -uo pipefail
completion=$(realpath "$1") readme=$(realpath "$2")
# File names complete too: an empty folder of its own keeps other tests' files out of the words.
here=$(mktemp -d)
trap 'rm -rf "$here"' EXIT
cd "$here" || exit 1
# shellcheck disable=SC1090
source "$completion"
failures=0 checked=0

offers() {  # offers WORD... : what the completion offers for the words typed
  COMP_WORDS=(tarnwick-cli "$@")
  COMP_CWORD=$#
  COMPREPLY=()
  _tarnwick_cli
  printf '%s\n' "${COMPREPLY[@]}"
}

expect() {  # expect WHAT WORD... -- the completion of the words must include WHAT
  local what=$1
  shift
  checked=$((checked + 1))
  # grep reads all it is given: with -q it would stop early, and the pipe fail.
  if ! offers "$@" | grep -xF -- "$what" >/dev/null; then
    echo "FAIL: '$*' does not complete to '$what'"
    failures=$((failures + 1))
  fi
}

while IFS= read -r row; do
  names=$(cut -d'|' -f2 <<<"$row")
  meaning=$(cut -d'|' -f3- <<<"$row")
  for option in $(grep -o '`-[-a-z]*' <<<"$names" | tr -d '`'); do
    expect "$option" "${option:0:2}"
    expect "$option" "$option"
  done
  long=$(grep -o '`--[a-z-]* \(FORMAT\|NAME\)`' <<<"$names" | tr -d '`' | cut -d' ' -f1)
  if [ -n "$long" ]; then
    for value in $(grep -o '`[a-z0-9][a-z0-9]*A\?`' <<<"$meaning" | tr -d '`'); do
      expect "$value" "$long" ""
      expect "$value" "$long" "${value:0:1}"
    done
  fi
done < <(grep '^| `-' "$readme")

echo "completion: $checked checks"
if [ "$checked" -eq 0 ]; then
  echo "FAIL: the README's table of options was not found in $readme"
  exit 1
fi
[ "$failures" -eq 0 ]
