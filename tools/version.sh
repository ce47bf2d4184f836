#!/bin/sh
# The project's one version, as CMakeLists.txt gives it to project().
sed -n 's/^project(oneatooneb VERSION \([0-9][0-9.]*\).*/\1/p' "$(dirname "$0")/../CMakeLists.txt"
