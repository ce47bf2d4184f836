#!/bin/sh
# The lock holder of the POSIX tests as a second Windows process:
# wine_hold.sh shared|exclusive HOST-PATH (the file reached through Z:).
set -u
path=$(printf '%s' "$2" | tr / '\\')
WINEDEBUG=-all exec wine "$WIN_BUILD/hold.exe" "$1" "Z:$path"
