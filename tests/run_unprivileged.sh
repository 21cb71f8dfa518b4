#!/bin/sh
# Runs a test program as the unprivileged user nobody when started as root,
# where permission bits would not hold; as it is otherwise. The program is
# copied to a fresh folder first, since nobody may not reach the build folder.
# Usage: run_unprivileged.sh PROGRAM [ARGUMENT...]
if [ "$(id -u)" != 0 ]; then
  exec "$@"
fi
program=$1
shift
folder=$(mktemp -d) || exit 1
trap 'rm -rf "$folder"' EXIT
chmod 755 "$folder"
cp "$program" "$folder/" || exit 1
cd "$folder" || exit 1
setpriv --reuid=65534 --regid=65534 --clear-groups -- "$folder/$(basename "$program")" "$@"
