# Shared by scripts/run and scripts/test: installs missing Debian packages and builds.
# Sourced, not run.

TARNWICK_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
TARNWICK_BUILD="${TARNWICK_BUILD:-$TARNWICK_ROOT/build}"

# Packages the build and the tests need.
TARNWICK_PACKAGES=(
  cmake make g++ pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev libgl-dev
  xvfb xauth xdotool x11-utils openbox wmctrl
  fonts-dejavu-core
)

tarnwick_install_packages() {
  local missing=() pkg
  for pkg in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$pkg")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local apt=(apt-get install -y --no-install-recommends "${missing[@]}")
  if [ "$(id -u)" -eq 0 ]; then
    apt-get update -qq && DEBIAN_FRONTEND=noninteractive "${apt[@]}"
  elif command -v sudo >/dev/null 2>&1; then
    sudo apt-get update -qq && sudo DEBIAN_FRONTEND=noninteractive "${apt[@]}"
  else
    echo "Missing packages: ${missing[*]}" >&2
    echo "Install them as root with:" >&2
    echo "  apt-get update && ${apt[*]}" >&2
    return 1
  fi
}

# Configures and builds into $TARNWICK_BUILD; extra arguments go to cmake.
tarnwick_build() {
  cmake -S "$TARNWICK_ROOT" -B "$TARNWICK_BUILD" -DCMAKE_BUILD_TYPE=Release "$@" &&
    cmake --build "$TARNWICK_BUILD" --parallel "$(nproc 2>/dev/null || echo 2)"
}
