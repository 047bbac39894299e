#!/usr/bin/env bash
# Installs what is missing, builds Gleanfold and runs every test: source
# format, an install into a scratch root, a build with the Makefile
# generator, and the core and window test suites.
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
installed=(usr/bin/gleanfold usr/share/applications/gleanfold.desktop
           usr/share/icons/hicolor/32x32/apps/gleanfold.png)
for f in "${installed[@]}"; do
  [ -f "$staging/$f" ] || { echo "install is missing $f"; exit 1; }
done
# The test-only checks (Q_ASSERT, libstdc++ bounds checks) must not reach the
# program a user runs; either one leaves a call to its failure handler.
if nm -D --undefined-only "$staging/usr/bin/gleanfold" | grep -E 'qt_assert|__glibcxx_assert_fail'; then
  echo "the installed program carries test-only assertions"; exit 1
fi

echo "== Makefiles build"
# The classic generator builds the program too. Only the executable: it takes
# in the generated artwork and every library, the part where the generators
# differ; the tests add nothing generated and would add minutes.
cmake -S . -B build-make -G "Unix Makefiles" >/dev/null
cmake --build build-make --target gleanfold -j "$(nproc)"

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
