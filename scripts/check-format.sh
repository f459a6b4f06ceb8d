#!/usr/bin/env bash
# Fails, naming the places, when a C++ file of src/, tests/ or bench/ is not formatted as the
# root's .clang-format says. To format them: scripts/check-format.sh --fix
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(find src tests bench \( -name '*.cpp' -o -name '*.h' \) -not -path 'tests/data/*' | sort)
if [ "${1:-}" = "--fix" ]; then
  clang-format -i "${files[@]}"
else
  clang-format --dry-run --Werror "${files[@]}"
  echo "format: ${#files[@]} files as .clang-format says"
fi
