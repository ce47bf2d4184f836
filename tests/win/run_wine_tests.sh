#!/bin/sh
# The Windows programs' tests under Wine, in one Wine prefix of their own:
#  - the in-process tests of the Windows build (CTest in the build directory);
#  - the POSIX whole-installation and fault tests, built once more with the
#    Windows programs in place of the POSIX ones (wine-1ato1b), so that every
#    file and every account is held to the same expected bytes; files are
#    held by a second Windows process (hold.exe) in the sharing tests.
# Usage: tests/win/run_wine_tests.sh WIN64_BUILD [WIN32_BUILD]
# The 32-bit build is tested only when a 32-bit Wine is installed.
set -eu
top=$(cd "$(dirname "$0")/../.." && pwd)
win64=$(cd "$1" && pwd)
win32=${2:-}
jobs=${JOBS:-4}

# The POSIX tests that do not apply to the Windows host, each for a reason
# of the host's own:
#  - *Unprivileged*, *unprivileged_run*, HostFault.ReadOnlyControlDirectory:
#    they drop to an unprivileged POSIX user, who may not use the test's Wine
#    prefix;
#  - HostileHostOwner.*, *root_run_keeps*: POSIX owner, group and mode bits;
#  - Locked.NameList..., Locked.UserRecord...: on Windows a file that another
#    process holds open cannot be renamed, so the user phase stops at the
#    rename instead (win_host_test checks that outcome);
#  - *WorkingDirectoryRemoved*: Windows does not let the working directory
#    of a process be removed;
#  - *FileSizeLimit*, *beyond_the_memory_limit*, *Descriptor*: POSIX
#    resource limits (file size, memory, open descriptors);
#  - *WorkingDirectoryTooDeep*: deeper than a Windows path reaches; Wine
#    itself cannot start there;
#  - *a_dangling_link: Wine shows a POSIX link that leads nowhere as no name
#    at all (on Windows such a link is "not a regular file", as on POSIX);
#  - *new_name_list_that_cannot_take_the_old_mode: a failure injected into
#    the POSIX host's table of calls (ONEATOONEB_FAIL_CALL);
#  - Check.EveryFaultIsNamedInOneRun, Check.HalfConverted...: the checker
#    reports on the files after the point where the conversion would stop
#    in a forked process; Windows has no fork, so the Windows checker names
#    that point and looks at the configuration files after it for their
#    layout only (enough for the state: Check.AConfigurationPhaseCutShort...
#    runs here);
#  - Check.SpecialFiles...: a POSIX FIFO, which Wine shows as a file that
#    cannot be opened rather than as no regular file;
#  - Check.NoCheckMadeIsStatusFour, Check.IntoThatCannotBeWrittenIsStatusFour:
#    a failure injected into the POSIX host's table of calls; Check.LongPhasesCount...: a POSIX pseudo-terminal on
#    standard error, and the Windows checker's text caught in a file, which
#    shows the count only at each phase's end;
#  - *NoDriveVariable: without any DOS_DRIVE_<X> the Windows host's own
#    drive letters are the drives (win_host_test checks the other drive
#    rules there);
#  - *DriveIsNoDirectory: /dev/null, a POSIX device, which a Windows path
#    as given does not reach;
#  - Check.TheWholeHostAsADriveIsWarnedOf: "/" is the whole POSIX host; on
#    Windows a drive maps one directory or volume, never every letter.
#  - Race.*: a POSIX process swaps a directory or a file for a link in a
#    loop. Wine opens every file again by its whole POSIX path and names an
#    open file by the path it was opened under, not where the links led, so
#    no Windows program can hold its confinement against that racer (on
#    Windows the held files keep their directories from being renamed, and
#    the final path of a handle is where it really is); win_host_test and
#    the refusals below check the handle rules themselves;
#  - DeepDrive.*: a drive's POSIX directory deeper than PATH_MAX allows for
#    a whole path, which Wine itself cannot open.
posix_only='*Unprivileged*:*unprivileged_run*:HostFault.ReadOnlyControlDirectory'
posix_only="$posix_only:HostileHostOwner.*:*root_run_keeps*"
posix_only="$posix_only:Locked.NameListThatCannotBeReadEndsTheUserPhase"
posix_only="$posix_only:Locked.UserRecordThatCannotBeReadIsRefusedByTheWriter"
posix_only="$posix_only:*WorkingDirectoryRemoved*:*FileSizeLimit*:*beyond_the_memory_limit*:*Descriptor*"
posix_only="$posix_only:*WorkingDirectoryTooDeep*:*a_dangling_link"
posix_only="$posix_only:*new_name_list_that_cannot_take_the_old_mode"
posix_only="$posix_only:Check.EveryFaultIsNamedInOneRun:Check.HalfConvertedInstallationIsNamedFileByFile"
posix_only="$posix_only:Check.SpecialFilesNeverBlockAndAreNamed"
posix_only="$posix_only:Check.NoCheckMadeIsStatusFour:Check.IntoThatCannotBeWrittenIsStatusFour"
posix_only="$posix_only:Check.LongPhasesCountOnATerminalOnly"
posix_only="$posix_only:*NoDriveVariable:*DriveIsNoDirectory:Check.TheWholeHostAsADriveIsWarnedOf"
posix_only="$posix_only:Rows/Race.*:DeepDrive.*"

scratch=$(mktemp -d /tmp/1ato1b-wine.XXXXXX)
export WINEPREFIX="$scratch/prefix" WINEDEBUG=-all TZ=UTC
cleanup() {
  wineserver -k 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
# One Wine server for the whole run, started here and kept: a server that a
# test's program started would keep that test's resource limits (a file
# size of 2500 bytes cannot hold the prefix's registry), and Wine's own
# services, started with it, would keep them as well.
fresh_server() {
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  mkdir -p "$WINEPREFIX"
  wineserver -p </dev/null >/dev/null 2>&1
  wineboot -i </dev/null >/dev/null 2>&1
}
# The prefix first, so that its set-up does not count in the tests' times.
fresh_server

# The POSIX tests with the Windows programs in their place.
cmake -S "$top" -B "$scratch/posix" -DTEST_CONVERTER="$top/tests/win/wine-1ato1b" \
  -DTEST_CHECKER="$top/tests/win/wine-1ato1b-check" \
  -DTEST_FAULTS_CONVERTER="$top/tests/win/wine-1ato1b-faults" \
  -DTEST_FAULTS_CHECKER="$top/tests/win/wine-1ato1b-check-faults" -DTEST_WINDOWS_PROGRAMS=ON >/dev/null
cmake --build "$scratch/posix" -j "$jobs" --target test_e2e test_faults >/dev/null

status=0
# Wine's own server can drop a client now and then ("wine client error:
# recvmsg: Connection reset by peer"), which fails whatever test was running.
# The tests that failed are run once more after a fresh server; a test fails
# only when it fails both times, and both runs are shown.
again_after_wine() {
  echo "== run once more with a fresh Wine server: $*"
  fresh_server
  "$@"
}
run_gtests() {
  bin=$1
  log="$scratch/gtest.log"
  if "$bin" --gtest_brief=1 --gtest_filter="-$posix_only" >"$log" 2>&1; then
    cat "$log"
    return 0
  fi
  cat "$log"
  failed=$(sed -n 's/^\[  FAILED  \] \([^ ,]*\.[^ ,]*\).*/\1/p' "$log" | sort -u | paste -sd: -)
  if [ -z "$failed" ]; then
    status=1
    return 0
  fi
  again_after_wine "$bin" --gtest_brief=1 --gtest_filter="$failed" || status=1
}
# Three refusals that only the shell can set up for a Windows program, in
# one copy of the demo installation (each Wine start costs a second): the
# control directory made case-sensitive by a second qnet.cfg beside
# QNET.CFG (Wine shows a POSIX directory as it is), MAIN.CFG with the
# read-only attribute (no write bit, which a run as root must honour too),
# and a sub-board whose code is the DOS device CON, with a CON.IXT to
# convert. The checker foretells each; the conversion reports each with the
# design's report and goes on; the refused files keep their bytes (and
# MAIN.CFG its attribute), and no temporary is left. Both hosts give the
# same account for the same tree.
refusals_once() {
  build=$1 bits=$2
  tree="$scratch/refusals"
  rm -rf "$tree" && cp -r "$top/examples/demo" "$tree"
  perl -pi -e 's/\bNETCHAT\b/CON/g; s/\bnetchat\b/con/g' "$tree"/CTRL/SUBS.CFG "$tree"/CTRL/QNET.CFG
  mv "$tree/INDX/SUBS/NETCHAT.IXT" "$tree/INDX/SUBS/CON.IXT"
  printf 'not the control file\r\n' >"$tree/CTRL/qnet.cfg"
  chmod a-w "$tree/CTRL/MAIN.CFG"
  kept="CTRL/MAIN.CFG CTRL/QNET.CFG CTRL/qnet.cfg INDX/SUBS/CON.IXT"
  rm -rf "$scratch/before" && mkdir "$scratch/before"
  for f in $kept; do cp "$tree/$f" "$scratch/before/$(echo "$f" | tr / _)"; done
  failed=""
  run() {
    (cd "$tree/NODE1" && DOS_DRIVE_C="$tree" WIN_BUILD="$build" "$top/tests/win/wine_run.sh" "$@")
  }
  # A key waiting, as for the run: with none the check stops at the start.
  printf ' ' >"$scratch/key"
  run 1ato1b-check.exe <"$scratch/key" >"$scratch/check.out" 2>&1 && check=0 || check=$?
  [ "$check" = 2 ] || failed="$failed checker-status-$check"
  for want in 'error report: opening ..\CTRL\MAIN.CFG (Permission denied)' \
              'error report: writing C:\CTRL\QNET.CFG (File exists)' \
              'error report: opening ..\INDX\SUBS\CON.IXT (Permission denied'; do
    grep -qF "$want" "$scratch/check.out" || failed="$failed checker:'$want'"
  done
  printf ' ' | run 1ato1b.exe >"$scratch/run.out" 2>&1 && conv=0 || conv=$?
  [ "$conv" = 2 ] || failed="$failed status-$conv"
  [ "$(grep -c 'NOPEN: ACCESS DENIED' "$scratch/run.out")" = 2 ] || failed="$failed access-denied-twice"
  for want in '          object: ..\CTRL\MAIN.CFG' '          object: C:\CTRL\QNET.CFG' \
              '  error no: 11h File exists' '          object: ..\INDX\SUBS\CON.IXT' 'Done.'; do
    grep -qF "$want" "$scratch/run.out" || failed="$failed run:'$want'"
  done
  for f in $kept; do
    cmp -s "$tree/$f" "$scratch/before/$(echo "$f" | tr / _)" || failed="$failed changed:$f"
  done
  [ "$(stat -c %a "$tree/CTRL/MAIN.CFG")" = 444 ] || failed="$failed MAIN.CFG-attribute"
  cmp -s "$tree/CTRL/SUBS.CFG" "$top/examples/demo/CTRL/SUBS.CFG" && failed="$failed SUBS.CFG-not-converted"
  [ -z "$(find "$tree" -name '~1ato1b*')" ] || failed="$failed temporary-left"
  # The case variant, the device name and the read-only attribute give the
  # same account on both hosts: the POSIX program (built with the POSIX
  # tests) and the Windows one, each on its own copy of the tree.
  for host in posix windows; do
    t="$scratch/same-$host"
    rm -rf "$t" && cp -r "$top/examples/demo" "$t"
    perl -pi -e 's/\bNETCHAT\b/CON/g; s/\bnetchat\b/con/g' "$t"/CTRL/SUBS.CFG "$t"/CTRL/QNET.CFG
    mv "$t/INDX/SUBS/NETCHAT.IXT" "$t/INDX/SUBS/CON.IXT"
    printf 'not the control file\r\n' >"$t/CTRL/qnet.cfg"
    chmod a-w "$t/CTRL/MAIN.CFG"
    if [ $host = posix ]; then
      (cd "$t/NODE1" && printf ' ' | DOS_DRIVE_C="$t" "$scratch/posix/1ato1b" >"$t.out" 2>/dev/null) && st=0 || st=$?
    else
      (cd "$t/NODE1" && printf ' ' | DOS_DRIVE_C="$t" WIN_BUILD="$build" "$top/tests/win/wine_run.sh" 1ato1b.exe \
        >"$t.out" 2>/dev/null) && st=0 || st=$?
    fi
    echo "status $st" >>"$t.out"
  done
  cmp -s "$scratch/same-posix.out" "$scratch/same-windows.out" || failed="$failed accounts-differ"
  diff -r "$scratch/same-posix" "$scratch/same-windows" >/dev/null || failed="$failed trees-differ"
  grep -qx 'status 2' "$scratch/same-windows.out" || failed="$failed same-status"
  [ -z "$failed" ]
}
# Wine's server may drop a client now and then: a failure counts when a
# second try with a fresh server fails too.
refusals() {
  what="$2-bit: case variant, read-only attribute, device name refused, the same account on POSIX"
  if refusals_once "$@" || { echo "== run once more with a fresh Wine server: refusals ($failed)"; fresh_server;
                             refusals_once "$@"; }; then
    echo "$what: ok"
  else
    echo "$what: FAILED:$failed"
    cat "$scratch/check.out" "$scratch/run.out"
    diff "$scratch/same-posix.out" "$scratch/same-windows.out" || true
    status=1
  fi
}
run_build() {
  build=$1 bits=$2
  echo "== $bits-bit: in-process tests under Wine"
  (cd "$build" && { ctest --output-on-failure -j "$jobs" ||
    again_after_wine ctest --rerun-failed --output-on-failure; }) || status=1
  echo "== $bits-bit: whole installations under Wine"
  export WIN_BUILD="$build" TEST_LOCK_HOLDER="$top/tests/win/wine_hold.sh"
  run_gtests "$scratch/posix/test_e2e"
  run_gtests "$scratch/posix/test_faults"
  refusals "$build" "$bits"
}

# Keys from a console: Wine gives the program a console of its own on a
# terminal (script(1) makes one). The key goes in only once the text READY
# has shown (Wine starts slowly on a busy machine, and a key that
# comes before Wine has the terminal is the terminal's, not the program's),
# and the terminal stays open until "status N" has shown. The console's
# cursor moves are turned back into spaces and dropped. Ctrl-C on that
# terminal also interrupts the shell that script(1) starts; bash, unlike
# dash, waits for the program and goes on when it was not killed by it, so
# the status line still comes. Only the account is compared: standard
# error (the context and the summary beside the account) goes elsewhere.
on_console() {
  ready=$1 key=$2 cmd=$3
  out="$scratch/console.out"
  : >"$out"
  (
    i=0
    until plain "$out" | grep -q "$ready" || [ $i -ge 600 ]; do sleep 0.1; i=$((i + 1)); done
    sleep 1
    printf "$key"
    i=0
    until plain "$out" | grep -q 'status [0-9]' || [ $i -ge 600 ]; do sleep 0.1; i=$((i + 1)); done
  ) | SHELL=$(command -v bash) timeout 90 script -qfc "$cmd; echo \"status \$?\"" /dev/null >"$out" || true
  plain "$out"
}
plain() {
  perl -pe 's/\e\[(\d*)C/" " x ($1 || 1)/ge; s/\e\[[0-9;?]*[A-Za-z]//g; s/\r//g' "$1"
}
console_run() {
  build=$1 key=$2
  demo="$scratch/console"
  rm -rf "$demo" && cp -r "$top/examples/demo" "$demo"
  ln -sfn "$demo" "$WINEPREFIX/dosdevices/x:"
  (cd "$demo/NODE1" && DOS_DRIVE_C='X:\' on_console 'hit any key' "$key" \
    "wine '$build/1ato1b.exe' NOCFG NOIXT NOUSR 2>/dev/null")
}
console_keys() {
  build=$1 name=$2 key=$3 want=$4
  got=$(console_run "$build" "$key")
  if [ "$got" != "$want" ]; then
    echo "== run once more with a fresh Wine server: console key $name"
    printf '%s\n' "$got" | od -c | tail -8
    fresh_server
    got=$(console_run "$build" "$key")
  fi
  if [ "$got" = "$want" ]; then
    echo "console key $name: ok"
  else
    echo "console key $name: FAILED"
    printf '%s\n' "$got" | od -c | tail -8
    status=1
  fi
}
prompt='
The current directory should be your NODE1 directory.

Example: C:\ZELK\NODE1

If it is not, hit ESC now. Otherwise, hit any key.'

run_build "$win64" 64
if command -v script >/dev/null 2>&1 && command -v perl >/dev/null 2>&1; then
  echo "== 64-bit: keys from a console"
  console_keys "$win64" q q "$prompt
Done.
status 0"
  console_keys "$win64" ESC '\033' "$prompt

Aborted
status 0"
  # Ctrl-C ends the program with STATUS_CONTROL_C_EXIT (Wine hands on its
  # low byte, 58), nothing converted.
  console_keys "$win64" Ctrl-C '\003' "${prompt}status 58"
  diff -r "$top/examples/demo" "$scratch/console" >/dev/null || { echo "Ctrl-C: the installation changed"; status=1; }
  # The console mode after a key, from inside the program.
  if on_console 'RUN.*WinConsole' q \
       "wine '$win64/win_host_test.exe' --gtest_color=no --gtest_filter='WinConsole.*'" |
       grep -q 'PASSED.*1 test\.'; then
    echo "console mode after a key: ok"
  else
    echo "console mode after a key: FAILED"
    status=1
  fi
fi
if [ -n "$win32" ]; then
  if [ -x /usr/lib/wine/wine ]; then
    run_build "$(cd "$win32" && pwd)" 32
  else
    echo "== 32-bit: no 32-bit Wine installed; the 32-bit programs are built but not run"
  fi
fi
exit $status
