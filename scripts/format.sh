#!/usr/bin/env bash
# Formats the tracked C and C++ files with the repository's .clang-format.
# "format.sh --check" changes nothing: it lists every file clang-format would
# change and fails when there is one. Regions that must keep their layout
# are marked off with "// clang-format off" and "// clang-format on".
set -eu
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null || { echo "clang-format is missing (make setup installs it)"; exit 1; }
mapfile -t files < <(git ls-files '*.c' '*.cc' '*.cpp' '*.h' '*.hpp')
if [ "${1:-}" = --check ]; then
  # --dry-run --Werror reports every place it would change as an error and
  # then exits non-zero: the exit status decides, the report's error lines
  # (or, when it has none, the whole report) say where.
  if report=$(clang-format --style=file --dry-run --Werror "${files[@]}" 2>&1); then
    exit 0
  fi
  printf '%s\n' "$report" | grep -E ':[0-9]+:[0-9]+: error' || printf '%s\n' "$report"
  echo "These files are not formatted; make format fixes them."
  exit 1
fi
clang-format --style=file -i "${files[@]}"
