# Shared by scripts/demo and scripts/test (sourced, not run).

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="$(nproc 2>/dev/null || echo 2)"

# Installs the Debian packages that are missing: with apt-get as root, otherwise prints the
# exact command to run as root and stops.
ensure_packages() {
    if ! command -v dpkg-query >/dev/null 2>&1; then
        echo "Not a Debian system: make sure these are installed: $*" >&2
        return 0
    fi
    local missing=() package
    for package in "$@"; do
        if [ "$(dpkg-query -W -f='${db:Status-Abbrev}' "$package" 2>/dev/null)" != "ii " ]; then
            missing+=("$package")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -eq 0 ]; then
        echo "Installing: ${missing[*]}"
        export DEBIAN_FRONTEND=noninteractive
        apt-get update -q
        apt-get install -y -q --no-install-recommends "${missing[@]}"
    else
        echo "Missing Debian packages: ${missing[*]}" >&2
        echo "Install them as root (or with sudo):" >&2
        echo "  apt-get install -y ${missing[*]}" >&2
        echo "then run $0 again." >&2
        exit 1
    fi
}

# shellcheck disable=SC2034 # used by the scripts that source this file
# What building the program needs, and what the tests need beside it.
program_packages=(g++ cmake ninja-build libncurses-dev)
# shellcheck disable=SC2034
test_packages=(build-essential pkg-config libgtest-dev libgmock-dev groff dpkg-dev)
# shellcheck disable=SC2034
build_packages=("${program_packages[@]}" "${test_packages[@]}")

# Configures one build directory: with Ninja when it is new, and with the generator it already
# has otherwise, since CMake refuses to change a directory's generator.
#   configure DIR [cmake options...]
configure() {
    local dir="$1"
    shift
    local generator=(-G Ninja)
    [ -f "$dir/CMakeCache.txt" ] && generator=()
    cmake -S "$root" -B "$dir" "${generator[@]}" "$@"
}

# Configures and builds one build directory: configure_and_build DIR [cmake options...]
configure_and_build() {
    configure "$@"
    cmake --build "$1" -j "$jobs"
}
