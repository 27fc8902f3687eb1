#!/usr/bin/env bash
# Installs every Debian 12 package the project needs to build, test and run.
# Run as root. Safe to run again: apt-get skips what is already installed.
#   scripts/install-deps.sh         what the build, the tests and the programs need
#   scripts/install-deps.sh bench   that, and the peers only the benchmarks run
set -euo pipefail

packages=(
  # toolchain
  build-essential g++ cmake ninja-build ccache pkg-config git python3
  # tests, benchmarks, fuzzing
  libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev
  # the formatting check
  clang-format
  # libraries the system calls
  zlib1g-dev libssl-dev libjpeg-dev
  # the programs' memory allocator
  libjemalloc-dev
  # the Russian dictionary morph.dat is built from; hunspell and Russian prose check it
  hunspell-ru hunspell fortunes-ru
  # independent oracles used by tests
  openssl tzdata file
  curl
  # word index oracles and peers: Russian prose, SQLite FTS5, Xapian
  fortunes-ru sqlite3 libsqlite3-dev libxapian-dev
  binutils
  # loopback servers the network tests start: HTTP proxy, FTP servers
  tinyproxy vsftpd python3-pyftpdlib
  # peers of the record database benchmarks
  libsqlite3-dev liblmdb-dev
  # the view engine: wxWidgets (GTK 3) with its Russian catalog (the stock
  # buttons' and the toolkit's own windows' texts), the fonts that stand in
  # for the stored settings' faces, picture oracles (ImageMagick, djpeg,
  # giftext) and a virtual display for the tests that open a window
  libwxgtk3.2-dev wx3.2-i18n fonts-liberation2 imagemagick libjpeg-turbo-progs giflib-tools xvfb xauth
  # peer of the layout benchmark; outside readers of the HTML, RTF and
  # PDF exports (w3m, LibreOffice without its window front end, poppler)
  w3m libreoffice-writer-nogui poppler-utils
  # the workstation's outside checks: the profile read by crudini, forged
  # hand-over payloads sent by socat, typing and window grabs under Xvfb
  # (xdotool, xwd), the desktop entry checked by desktop-file-validate, and
  # a window manager (openbox) for the window tests and the gallery
  crudini socat xdotool x11-apps desktop-file-utils openbox x11-utils
  # the dialogs' outside checks: a clipboard set by xclip for the masked
  # edits' paste, and the accessibility tree read through AT-SPI
  xclip python3-pyatspi at-spi2-core
  # the connection dialogs' and the bookmark watcher's outside checks:
  # servers.ini seen renamed into place, the watcher against inotifywait
  inotify-tools
  # the Russian keyboard layout of the hot-key tests (setxkbmap)
  x11-xkb-utils
)
if [ "${1:-}" = bench ]; then
  packages+=(
    # peer of the workstation benchmark: recoll's window and indexer on the
    # same documents; X's test extension sends the key that ends our splash
    recollgui recollcmd libxtst-dev
    # the profiler that finds where a benchmark's time goes (on and off CPU)
    linux-perf
  )
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps.sh: run as root" >&2
  exit 1
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
