#!/usr/bin/env bash
# Runs clang-tidy, with the repository's .clang-tidy, on every C++ source of the program (engine,
# core, command line, desktop program) as the build at $1 compiles it; any finding fails.
# The build must have run: the desktop program's sources include the headers it generates.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build}
jobs=${2:-$(nproc)}
if [[ ! -f "$build_dir/compile_commands.json" ]]; then
  echo "check-tidy: $build_dir/compile_commands.json is missing: build first" >&2
  exit 1
fi
# GCC's warning options in the compile commands are unknown to clang.
if ! run-clang-tidy -quiet -p "$build_dir" -j "$jobs" \
      -extra-arg=-Wno-unknown-warning-option \
      "$PWD/(Src|core|cli|app)/.*\.cpp\$" >"$build_dir/clang-tidy.log" 2>&1; then
  sed "s/\x1b\[[0-9;]*m//g" "$build_dir/clang-tidy.log" | grep -E "(warning|error): " | sort -u >&2 ||
    cat "$build_dir/clang-tidy.log" >&2
  echo "check-tidy: clang-tidy found the problems above (full output: $build_dir/clang-tidy.log)" >&2
  exit 1
fi
echo "clang-tidy: no findings"
