#!/usr/bin/env bash
# Installs what is missing, builds Gleanfold and runs every test: source
# format, an install into a scratch root, the Debian package, a build with
# the Makefile generator, and the core and window test suites.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh

echo "== format"
files=$(git ls-files 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'bench/*.cpp' 'bench/*.h' 'resources/*.cpp')
clang-format --dry-run --Werror $files
# The browser pane's snapshot script is JavaScript of its own; node, where
# there is one, checks its syntax before a browser ever runs it.
if command -v node >/dev/null; then
  node --check src/window/address/snapshot.js
fi

echo "== build"
scripts/build.sh

echo "== install"
staging=$(mktemp -d)
trap 'rm -rf "$staging"' EXIT
DESTDIR="$staging" cmake --install build --prefix /usr >/dev/null
installed=(usr/bin/gleanfold usr/share/man/man1/gleanfold.1.gz
           usr/share/applications/gleanfold.desktop
           usr/share/metainfo/org.gleanfold.Gleanfold.metainfo.xml
           usr/share/icons/hicolor/32x32/apps/gleanfold.png
           usr/share/icons/hicolor/48x48/apps/gleanfold.png
           usr/share/icons/hicolor/64x64/apps/gleanfold.png
           usr/share/icons/hicolor/128x128/apps/gleanfold.png
           usr/share/icons/hicolor/256x256/apps/gleanfold.png
           usr/share/icons/hicolor/scalable/apps/gleanfold.svg)
for f in "${installed[@]}"; do
  [ -f "$staging/$f" ] || { echo "install is missing $f"; exit 1; }
done
gzip -t "$staging/usr/share/man/man1/gleanfold.1.gz"
desktop-file-validate "$staging/usr/share/applications/gleanfold.desktop"
appstreamcli validate --no-net --strict "$staging/usr/share/metainfo/org.gleanfold.Gleanfold.metainfo.xml"
# The test-only checks (Q_ASSERT, libstdc++ bounds checks) must not reach the
# program a user runs; either one leaves a call to its failure handler.
if nm -D --undefined-only "$staging/usr/bin/gleanfold" | grep -E 'qt_assert|__glibcxx_assert_fail'; then
  echo "the installed program carries test-only assertions"; exit 1
fi

echo "== package"
rm -f build/gleanfold_*.deb
cmake --build build --target package
deb=$(ls build/gleanfold_*.deb)
dpkg-deb --info "$deb"
version=$(dpkg-deb --field "$deb" Version)
grep -q "<release version=\"$version\"" "$staging/usr/share/metainfo/org.gleanfold.Gleanfold.metainfo.xml" ||
  { echo "the AppStream file lists no release $version"; exit 1; }
depends=$(dpkg-deb --field "$deb" Depends)
for p in qt6-qpa-plugins qt6-image-formats-plugins libqt6webenginecore6-bin fonts-noto-cjk \
         ca-certificates libqt6webenginewidgets6 libqt6widgets6 libcurl4 libjpeg62-turbo libdeflate0 \
         libwebp7 libwebpdemux2 libheif1; do
  grep -qE "(^|, )$p( |,|$)" <<<"$depends" || { echo "the package does not depend on $p"; exit 1; }
done
# The package holds exactly the installed files, nothing built for tests.
packaged=$(dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ {sub(/^\.\//, "", $6); print $6}' | sort)
expected=$(printf '%s\n' "${installed[@]}" | sort)
[ "$packaged" = "$expected" ] || { echo "package files differ from the install:"; diff <(echo "$expected") <(echo "$packaged"); exit 1; }
ls -l "$deb"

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

echo "== fuzzing"
scripts/fuzz.sh 30
