#!/usr/bin/env bash
# Everything the build and the tests use comes from a Debian package that
# scripts/setup installs, or one those depend on, or one every Debian has
# (essential or required): so a bare machine with only apt gets it all from
# scripts/setup. What is checked: each tool, compiler, library and CMake
# package that configuring found (read from the build's CMakeCache.txt), each
# command that the scripts and tests run by name, and each file the program
# reads from the system, mapped to its package with dpkg -S.
#   setup-covers-build.sh SCRIPTS_SETUP BUILD_DIR
# Exits 77 (skipped) on a machine without dpkg.
set -euo pipefail
setup=$1
cache=$2/CMakeCache.txt
command -v dpkg-query >/dev/null || { echo "no dpkg here: nothing to check"; exit 77; }
[ -f "$cache" ] || { echo "no $cache" >&2; exit 1; }

# Commands run by name: by scripts/setup, scripts/run, scripts/test, the tests'
# scripts and the tests (node's test runner, the sqlcipher shell).
commands=(bash sed awk grep mktemp nproc cmp tee id dpkg-query apt-get node npm sqlcipher)
# Files the program reads from the system.
files=(/etc/mime.types)
# Found anywhere will do (scripts/setup takes Node.js from wherever it is).
from_anywhere=" node npm "

# scripts/setup's lists, read out of the script.
listing=$(sed -n '/^[a-z_]*packages=(/,/)/p' "$setup")
[ -n "$listing" ] || { echo "no package lists in $setup" >&2; exit 1; }
eval "$listing"
listed=("${packages[@]}" "${sqlcipher_packages[@]}" "${node_packages[@]}")

# The listed packages and all they depend on (installed ones, alternatives and
# virtual packages included), and every package that Debian always has.
covered=$(dpkg-query -W -f='${db:Status-Abbrev}\t${Package}\t${Essential}\t${Priority}\t${Provides}\t${Depends}, ${Pre-Depends}\n' |
  awk -F'\t' -v roots="${listed[*]}" '
    function names(text, out,   parts, n, i, name) {
      gsub(/\([^)]*\)/, "", text); gsub(/\|/, ",", text)
      n = split(text, parts, ",")
      for (i = 1; i <= n; i++) { name = parts[i]; gsub(/[[:space:]]/, "", name); sub(/:.*/, "", name); if (name != "") out[name] = 1 }
    }
    $1 ~ /^ii/ {
      package = $2; installed[package] = 1
      if ($3 == "yes" || $4 == "required") always[package] = 1
      split("", provided); names($5, provided); for (v in provided) providers[v] = providers[v] " " package
      depends[package] = $6
    }
    END {
      n = split(roots, queue, " "); for (i = 1; i <= n; i++) seen[queue[i]] = 1
      for (head = 1; head <= n; head++) {
        p = queue[head]
        split("", next_names); names(depends[p], next_names)
        for (q in next_names) {
          candidates = (q in installed) ? q : ""
          if (q in providers) candidates = candidates providers[q]
          m = split(candidates, list, " ")
          for (j = 1; j <= m; j++) if (!(list[j] in seen)) { seen[list[j]] = 1; queue[++n] = list[j] }
        }
      }
      for (p in seen) print p
      for (p in always) print p
    }' | sort -u)

# What to check, as "what<TAB>path": FILEPATH entries and the folders of CMake
# packages found (a compiler launcher, ccache, is a developer's own choice),
# the commands, the files.
wanted=()
while IFS='=' read -r entry value; do
  name=${entry%%:*}
  case "$name" in *_LAUNCHER) continue ;; esac
  [ -e "$value" ] && wanted+=("$name"$'\t'"$value")
done < <(grep -E '^[A-Za-z0-9_]+:FILEPATH=/|^[A-Za-z0-9_]+_DIR:PATH=/|^CMAKE_(CTEST_)?COMMAND:INTERNAL=/' "$cache")
failures=0
for tool in "${commands[@]}"; do
  if path=$(command -v "$tool"); then wanted+=("$tool"$'\t'"$path")
  else echo "FAIL $tool: not found" >&2; failures=$((failures + 1)); fi
done
for file in "${files[@]}"; do wanted+=("$file"$'\t'"$file"); done

# A path's names to look up: as given, as resolved, and without /usr (merged
# /usr). Few processes: the machine may be loaded.
paths=()
for item in "${wanted[@]}"; do paths+=("${item#*$'\t'}"); done
mapfile -t resolved < <(readlink -f -- "${paths[@]}")
lookups=()
for i in "${!paths[@]}"; do
  lookups+=("${paths[i]}" "${resolved[i]}" "${paths[i]#/usr}" "${resolved[i]#/usr}")
done
# Every owner of every name, from one dpkg -S (it reads its whole database each time).
declare -A owners
while IFS= read -r line; do
  case "$line" in diversion*) continue ;; esac
  for owner in ${line%: *}; do
    owner=${owner%,}
    owners[${line##*: }]+=" ${owner%%:*}"
  done
done < <(dpkg -S "${lookups[@]}" 2>/dev/null || true)
declare -A is_covered
for package in $covered; do is_covered[$package]=1; done

for i in "${!wanted[@]}"; do
  what=${wanted[i]%%$'\t'*} path=${paths[i]} found="" ok=""
  for candidate in "${lookups[@]:$((i * 4)):4}"; do found+=${owners[$candidate]:-}; done
  if [ -z "${found// /}" ]; then
    case "$from_anywhere" in *" $what "*) continue ;; esac
    echo "FAIL $what: $path belongs to no Debian package" >&2
    failures=$((failures + 1))
    continue
  fi
  for owner in $found; do
    if [ -n "${is_covered[$owner]:-}" ]; then ok=1; break; fi
  done
  if [ -z "$ok" ]; then
    echo "FAIL $what: $path is from $(tr ' ' '\n' <<<"$found" | sort -u | xargs), which scripts/setup does not install" >&2
    failures=$((failures + 1))
  fi
done
checked=${#wanted[@]}

[ "$checked" -ge 20 ] || { echo "only $checked things found to check in $cache" >&2; exit 1; }
[ "$failures" -eq 0 ] || exit 1
echo "scripts/setup installs the packages of all $checked tools, libraries and files checked"
