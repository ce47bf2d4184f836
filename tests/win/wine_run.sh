#!/bin/sh
# Runs a program of the Windows build under Wine in place of the POSIX one,
# so that the POSIX whole-installation tests hold the Windows programs to the
# same files and accounts. Usage: wine_run.sh PROGRAM.exe ARGS...
#
# WIN_BUILD is the Windows build directory, WINEPREFIX the test's own
# prefix. Each DOS_DRIVE_<X> that names a host directory becomes a drive
# letter of that prefix (C: to X:, D: to Y:, others to M: onwards), and the
# program sees DOS_DRIVE_<X>=<letter>:\ - the redirection of the Windows
# host. Any other value (empty, or no directory) is left as it is. Wine gives the working directory on the deepest drive, so a run in
# <dir>/NODE1 with DOS_DRIVE_C=<dir> is a run at C:\NODE1.
set -u
prog=$1
shift
spare=MNOPQRSTUVW
for var in $(env | sed -n 's/^\(DOS_DRIVE_[A-Z]\)=.*/\1/p'); do
  eval "dir=\${$var}"
  # A value that names no directory is handed on as it stands: the line
  # that names the variable then shows the value that was given.
  [ -d "$dir" ] || continue
  letter=${var#DOS_DRIVE_}
  case $letter in
    C) win=x ;;
    D) win=y ;;
    *) win=$(printf %s "$spare" | cut -c1 | tr A-Z a-z); spare=${spare#?} ;;
  esac
  ln -sfn "$dir" "$WINEPREFIX/dosdevices/$win:"
  export "$var=$(printf %s "$win" | tr a-z A-Z):\\"
done
WINEDEBUG=-all exec wine "$WIN_BUILD/$prog" "$@"
