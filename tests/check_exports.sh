#!/usr/bin/env bash
# Checks that a plug-in exports exactly the nine entry points.
set -euo pipefail
plugin=$1
expected="CLOSESESSION GETDESCRIPTION GETEXTENSION GETPOSITION OPENSESSION READREF SETPOSITION WEP WRITEREF"
actual=$(nm -D --defined-only "$plugin" | awk '$2 ~ /^[TtWwVvDdBbRr]$/ {print $3}' | sort | tr '\n' ' ' | sed 's/ $//')
if [ "$actual" != "$expected" ]; then
  echo "$plugin exports: $actual"
  echo "expected:        $expected"
  exit 1
fi
