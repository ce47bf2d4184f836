#!/bin/sh
# Every manual page carries the project's version in its title line.
# Usage: version_in_pages.sh VERSION PAGE...
set -u
version=$1
shift
status=0
for page in "$@"; do
  if ! head -1 "$page" | grep -Fq "\"1ato1b $version\" \"User Commands\""; then
    echo "$page: not version $version: $(head -1 "$page")"
    status=1
  fi
done
exit $status
