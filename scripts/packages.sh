# Sourced by run.sh, test.sh and .ci/run: installs the Debian packages that
# are missing, running apt-get only when something is absent.
# ENDO_PACKAGES: what the workstation needs to build and run (./run.sh).
ENDO_PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-multimedia-dev libqt6sql6-sqlite libgl1-mesa-dev qt6-image-formats-plugins
  libsqlite3-dev
  libjpeg62-turbo-dev libpng-dev zlib1g-dev libopenjp2-7-dev
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev
  libcups2-dev libpulse-dev libxcb1-dev
  xdg-utils fonts-wqy-zenhei qt6-translations-l10n
)
# ENDO_TEST_PACKAGES: what only the tests, benchmarks and fuzz targets use
# (./test.sh): the test frameworks, clang for the fuzzers, and the programs
# that write the files other programs write (ImageMagick, libtiff's tools,
# Pillow, ffmpeg, LibreOffice, ...), and the Chinese locale the suite also
# runs under.
ENDO_TEST_PACKAGES=(
  libgtest-dev libgmock-dev libbenchmark-dev libstb-dev
  sqlite3 libjpeg-turbo-progs
  imagemagick xvfb xauth locales openbox xdotool
  python3 python3-pil netpbm pngcheck ffmpeg libgif-dev giflib-tools
  libtiff-tools libtiff-dev libimage-exiftool-perl
  libopenjp2-tools
  pulseaudio pulseaudio-utils
  clang-14 libclang-rt-14-dev lld-14 clang-format
  cups-daemon cups-client printer-driver-cups-pdf
  qpdf poppler-utils ghostscript libwmf-bin inkscape
  libreoffice-calc-nogui libreoffice-writer-nogui
)

endo_install_package_list() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -q
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
  fi
}

endo_install_packages() {
  endo_install_package_list "${ENDO_PACKAGES[@]}"
}

# The test packages, and the zh_CN.UTF-8 locale the suite runs under a second
# time (a Chinese desktop's settings).
endo_install_test_packages() {
  endo_install_package_list "${ENDO_TEST_PACKAGES[@]}"
  if ! locale -a 2>/dev/null | grep -qi '^zh_CN\.utf-\?8$'; then
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    if [ -f /etc/locale.gen ] && ! grep -q '^zh_CN.UTF-8 UTF-8' /etc/locale.gen; then
      echo 'zh_CN.UTF-8 UTF-8' | $sudo tee -a /etc/locale.gen >/dev/null
    fi
    $sudo locale-gen >/dev/null
  fi
}
