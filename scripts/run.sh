#!/usr/bin/env bash
# Installs what the program needs, builds it, and starts Plinth.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh demo
scripts/build.sh --program-only
exec build/plinth "$@"
