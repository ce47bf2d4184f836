#!/bin/sh
# The lock holder of the POSIX tests as a second Windows process:
# wine_hold.sh shared|exclusive HOST-PATH (the file reached through Z:).
# hold.exe ends with 1 when it could not hold the file, before it told so;
# a start of Wine that fails now and then is tried again.
set -u
path=$(printf '%s' "$2" | tr / '\\')
for try in 1 2 3; do
  WINEDEBUG=-all wine "$WIN_BUILD/hold.exe" "$1" "Z:$path"
  status=$?
  [ "$status" = 1 ] || exit "$status"
  sleep 0.2
done
exit 1
