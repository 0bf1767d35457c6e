#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# scripts/install_deps.sh as a user who is not root, against a fake package
# database: the demo asks only for what it builds with, gnuplot stays
# optional, and the full list still asks for everything.
#   install_deps_check.sh SCRIPT
set -euo pipefail
script=$1
# A TMPDIR that is missing or read-only is named, and the current folder
# used instead.
if ! work=$(mktemp -d 2>/dev/null); then
  echo "install_deps_check: TMPDIR=${TMPDIR-} is not a writable folder; working in $PWD" >&2
  work=$(mktemp -d -p "$PWD")
fi
trap 'rm -rf "$work"' EXIT
# dpkg-query that knows the packages named in $FAKE_INSTALLED.
cat > "$work/dpkg-query" <<'FAKE'
#!/bin/sh
for p in $FAKE_INSTALLED; do
  for a in "$@"; do [ "$a" = "$p" ] && { echo "install ok installed"; exit 0; }; done
done
exit 1
FAKE
# Listing only, even as root: an apt-get run would be a failure.
printf '#!/bin/sh\necho "apt-get called: $*"\nexit 99\n' > "$work/apt-get"
chmod +x "$work/dpkg-query" "$work/apt-get"
failures=0
# check NAME INSTALLED TASK STATUS WANTED UNWANTED: the status and what the
# messages must (WANTED, a regex) and must not (UNWANTED) contain; an empty
# pattern checks nothing.
check() {
  local status=0
  FAKE_INSTALLED=$2 PATH="$work:$PATH" QUOLEX3_DEPS_LIST_ONLY=1 \
    bash "$script" $3 > "$work/out" 2>&1 || status=$?
  if [ "$status" != "$4" ] || { [ -n "$5" ] && ! grep -Eq -- "$5" "$work/out"; } ||
     { [ -n "$6" ] && grep -Eq -- "$6" "$work/out"; }; then
    echo "FAILED $1: status $status (expected $4)"; cat "$work/out"
    failures=$((failures + 1))
  fi
}
demo="cmake make g\+\+ libcli11-dev nlohmann-json3-dev"
check demo_nothing_installed "" demo 1 "install -y $demo\$" "octave|ipopt|clang|gtest"
check demo_optional_plot "cmake make g++ libcli11-dev nlohmann-json3-dev" demo 0 \
  "Optional, not installed: gnuplot-nox" "Missing"
check demo_complete "cmake make g++ libcli11-dev nlohmann-json3-dev gnuplot-nox" demo 0 "" "."
check all_nothing_installed "" "" 1 "install -y cmake .*octave.*clang" ""
check bad_task "" bogus 2 "usage" ""
[ "$failures" -eq 0 ] && echo "install_deps: all cases passed"
