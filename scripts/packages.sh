# Sourced by run.sh and test.sh: installs the Debian packages the build needs
# when any is missing. Runs apt-get only when something is absent.
ENDO_PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-multimedia-dev libqt6sql6-sqlite libgl1-mesa-dev
  libsqlite3-dev sqlite3
  libjpeg62-turbo-dev libjpeg-turbo-progs libpng-dev zlib1g-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev
  imagemagick xvfb xauth xdg-utils
  fonts-wqy-zenhei qt6-translations-l10n
  python3-pil netpbm pngcheck ffmpeg libgif-dev giflib-tools
  libtiff-tools libtiff-dev libimage-exiftool-perl qt6-image-formats-plugins
  libopenjp2-7-dev libopenjp2-tools
  clang-14 libclang-rt-14-dev clang-format
  libcups2-dev cups-daemon cups-client printer-driver-cups-pdf
  qpdf poppler-utils ghostscript libwmf-bin inkscape
  python3 libreoffice-calc-nogui libreoffice-writer-nogui
)

endo_install_packages() {
  local missing=()
  for p in "${ENDO_PACKAGES[@]}"; do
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
