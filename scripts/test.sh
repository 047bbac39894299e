#!/usr/bin/env bash
# Installs what is missing, builds Gleanfold and runs every test: source
# format, the core and window test suites, and an install into a scratch root.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh

echo "== format"
files=$(git ls-files 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'bench/*.cpp' 'bench/*.h' 'resources/*.cpp')
clang-format --dry-run --Werror $files

echo "== build"
scripts/build.sh

echo "== install"
staging=$(mktemp -d)
trap 'rm -rf "$staging"' EXIT
DESTDIR="$staging" cmake --install build --prefix /usr >/dev/null
for f in usr/bin/gleanfold usr/share/applications/gleanfold.desktop \
         usr/share/icons/hicolor/32x32/apps/gleanfold.png; do
  [ -f "$staging/$f" ] || { echo "install is missing $f"; exit 1; }
done

echo "== tests"
run=(ctest --preset default --timeout 600)
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
  run=(xvfb-run -a -s "-screen 0 1280x1024x24" "${run[@]}")
fi
"${run[@]}"

echo "== core tests under ASan/UBSan"
cmake --preset asan >/dev/null
cmake --build --preset asan -j "$(nproc)"
ctest --preset asan --timeout 600
