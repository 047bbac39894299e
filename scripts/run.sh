#!/usr/bin/env bash
# Installs what is missing, builds Gleanfold and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh
if [ "$(id -u)" -eq 0 ]; then
  # The browser engine refuses to run its sandbox as root.
  export QTWEBENGINE_DISABLE_SANDBOX=1
fi
exec build/src/gleanfold "$@"
