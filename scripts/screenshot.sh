#!/usr/bin/env bash
# Starts Gleanfold under Xvfb from a scratch portable folder and saves a
# screenshot of its main window to docs/screenshot.png.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
command -v import >/dev/null || apt-get install -y -q --no-install-recommends imagemagick x11-utils
scripts/build.sh

portable=$(mktemp -d)
trap 'rm -rf "$portable"' EXIT
cp build/src/gleanfold "$portable/"
mkdir -p "$portable/pictures"
printf '[SETUP]\r\nweb_home=1\r\ncj_1=0\r\ncj_2=1\r\ncj_3=1\r\ncj_4=0\r\npath=%s/pictures/\r\n' "$portable" >"$portable/info.ini"
printf 'https://www.example.com/gallery/\r\nhttps://news.example.org/\r\n' >"$portable/myurl.ini"

export QTWEBENGINE_DISABLE_SANDBOX=1
export QTWEBENGINE_CHROMIUM_FLAGS="--disable-gpu --disable-background-networking"
xvfb-run -a -s "-screen 0 1280x900x24" bash -c "
  '$portable/gleanfold' &
  app=\$!
  for i in \$(seq 1 60); do
    sleep 0.5
    xwininfo -name 'Gleanfold V1.0' >/dev/null 2>&1 && break
  done
  sleep 2
  import -window 'Gleanfold V1.0' docs/screenshot.png
  kill \$app
"
echo "docs/screenshot.png"
