#!/usr/bin/env bash
# Fails, naming the files, when clang-format (with the repository's .clang-format) would change any
# C++ source under version control.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if report=$(clang-format --dry-run --Werror "${files[@]}" 2>&1); then
  echo "clang-format: ${#files[@]} files formatted"
  exit 0
fi
echo "clang-format would change these files (run clang-format -i on them):" >&2
grep -oE '^[^:]+:[0-9]+:[0-9]+: (error|warning)' <<<"$report" | cut -d: -f1 | sort -u | sed 's/^/  /' >&2
exit 1
