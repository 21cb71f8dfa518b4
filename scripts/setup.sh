# Shared by scripts/run and scripts/test: installs missing Debian packages and builds.
# Sourced, not run.

TARNWICK_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
TARNWICK_BUILD="${TARNWICK_BUILD:-$TARNWICK_ROOT/build}"
# Sample CDP1802 images for the tests and benchmarks; tests that need them
# skip, saying so, where the folder is missing.
TARNWICK_CORPUS="${TARNWICK_CORPUS:-$TARNWICK_ROOT/../shared/corpus}"

# Packages the desktop program needs to build and run.
TARNWICK_RUN_PACKAGES=(cmake make g++ pkg-config qt6-base-dev libgl-dev fonts-dejavu-core)

# Packages the whole build and the tests need.
TARNWICK_PACKAGES=(
  "${TARNWICK_RUN_PACKAGES[@]}"
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth xdotool x11-utils openbox wmctrl python3 python3-xlib
  dpkg-dev file gzip lintian desktop-file-utils man-db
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

# The assembler that proves --asm output assembles back to the same bytes.
TARNWICK_ASM80_VERSION=1.11.14

# Installs asm80 from the npm registry into $1/asm80 (Debian's nodejs and npm
# first, where there is no node), unless that version is there already.
tarnwick_install_asm80() {
  local prefix="$1/asm80"
  if grep -qs "\"version\": \"$TARNWICK_ASM80_VERSION\"" "$prefix/node_modules/asm80/package.json"; then
    return 0
  fi
  if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
    tarnwick_install_packages nodejs npm
  fi
  mkdir -p "$prefix"
  npm install --prefix "$prefix" --no-audit --no-fund --loglevel=error "asm80@$TARNWICK_ASM80_VERSION"
}

# Configures $TARNWICK_BUILD; extra arguments go to cmake.
tarnwick_configure() {
  cmake -S "$TARNWICK_ROOT" -B "$TARNWICK_BUILD" -DCMAKE_BUILD_TYPE=Release \
    -DTARNWICK_CORPUS_DIR="$TARNWICK_CORPUS" "$@"
}

# Configures and builds everything into $TARNWICK_BUILD; extra arguments go to cmake.
tarnwick_build() {
  tarnwick_configure -DTARNWICK_BUILD_TESTS=ON -DTARNWICK_BUILD_BENCH=ON "$@" &&
    cmake --build "$TARNWICK_BUILD" --parallel "$(nproc 2>/dev/null || echo 2)"
}

# Runs ctest in the build folder $1 (extra arguments go to ctest), then names
# each test it skipped with the reason the test gave; fails as ctest does.
tarnwick_ctest() {
  local build="$1" status=0
  shift
  (cd "$build" && ctest --output-on-failure --output-junit "$build/ctest-results.xml" "$@") || status=$?
  if [ -f "$build/ctest-results.xml" ]; then
    python3 "$TARNWICK_ROOT/scripts/skipped-tests" "$build/ctest-results.xml" || true
  fi
  return "$status"
}
