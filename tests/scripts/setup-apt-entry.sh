#!/usr/bin/env bash
# scripts/setup's apt_entry_for, read out of the script and pointed at a
# made-up apt folder: the entry it finds for a suite, in each file format.
#   setup-apt-entry.sh SCRIPTS_SETUP
set -euo pipefail
setup=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
apt="$work/apt"

# The function alone, reading $apt instead of /etc/apt.
sed -n '/^apt_entry_for()/,/^}/p' "$setup" | sed "s#/etc/apt#$apt#g" >"$work/function.sh"
grep -q "$apt" "$work/function.sh" || { echo "apt_entry_for not found in $setup" >&2; exit 1; }
# shellcheck source=/dev/null
. "$work/function.sh"

failures=0
expect() {  # name, expected "URI KEY" ("" for none); the apt folder is laid out before
  local got status=0
  got=$(apt_entry_for bookworm) || status=$?
  if [ "$status" -ne 0 ] || [ "$got" != "$2" ]; then
    echo "FAIL $1: got '$got' (status $status), expected '$2'" >&2
    failures=$((failures + 1))
  fi
}
fresh() { rm -rf "$apt"; mkdir -p "$apt/sources.list.d"; }

fresh
expect "no entry at all" ""

fresh
printf 'Types: deb\nURIs: http://m1/debian\nSuites: bookworm-security\nComponents: main\n\nTypes: deb deb-src\nURIs: http://m2/debian\nSuites: bookworm bookworm-updates\nComponents: main\nSigned-By: /k2.gpg\n' \
  >"$apt/sources.list.d/debian.sources"
expect "a deb822 stanza with its key" "http://m2/debian /k2.gpg"

fresh
echo "deb [arch=amd64 signed-by=/k3.gpg] http://m3/debian bookworm main" >"$apt/sources.list"
expect "a one-line entry with options" "http://m3/debian /k3.gpg"

# Several files with an entry: the first, and no SIGPIPE from a cut pipe ending the caller.
fresh
echo "deb http://m4/debian bookworm main" >"$apt/sources.list"
echo "deb http://m5/debian bookworm main" >"$apt/sources.list.d/a.list"
echo "deb http://m6/debian bookworm main" >"$apt/sources.list.d/b.list"
expect "the first of several entries" "http://m4/debian "

fresh
echo "deb http://m7/debian trixie main" >"$apt/sources.list"
expect "an entry for another release only" ""

[ "$failures" -eq 0 ] || exit 1
echo "all apt entry cases passed"
