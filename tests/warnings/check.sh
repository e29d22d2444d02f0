#!/bin/sh
# Compiles warns.cpp and clean.cpp through cmake/record-warnings into a folder laid out as a
# build, then runs scripts/check-warnings on it twice: once as compiled, and once after the
# warning's object was compiled clean again. Usage: check.sh <source root> <c++ compiler>
set -u
root="$1"
compiler="$2"
here="$root/tests/warnings"
build="$(mktemp -d)"
trap 'rm -rf "$build"' EXIT
compile() {
  "$root/cmake/record-warnings" "$compiler" -Wall -c "$1" -o "$build/$2" 2>/dev/null
}
compile "$here/warns.cpp" warns.o
compile "$here/clean.cpp" clean.o
cat > "$build/compile_commands.json" <<JSON
[{"directory": "$build", "file": "$here/warns.cpp", "output": "warns.o", "command": "c++ -c warns.cpp"},
 {"directory": "$build", "file": "$here/clean.cpp", "output": "clean.o", "command": "c++ -c clean.cpp"}]
JSON
if "$root/scripts/check-warnings" "$build"; then
  echo "check.sh: a kept warning passed the check"
  exit 1
fi
# The same object compiled clean leaves no warning behind.
compile "$here/clean.cpp" warns.o
"$root/scripts/check-warnings" "$build"
