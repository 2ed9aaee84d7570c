# Shared by scripts/run and scripts/test: installs what a fresh Debian 12 machine lacks and builds.
set -euo pipefail

QUILLMERE_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
QUILLMERE_BUILD="${QUILLMERE_BUILD:-$QUILLMERE_ROOT/build}"

QUILLMERE_PACKAGES=(
    juce-modules-source cmake ninja-build g++ make pkg-config ccache clang libclang-rt-14-dev clang-format clang-tidy
    libgtest-dev libgmock-dev libbenchmark-dev libssl-dev
    fonts-dejavu-core xvfb xauth x11-apps imagemagick xdotool libx11-dev
    sndfile-programs sox attr libxml2-utils fluidsynth alsa-utils zip unzip jq
    timgm6mb-soundfont fluid-soundfont-gm csound-soundfont opl3-soundfont
    musescore-general-soundfont-small fluidr3mono-gm-soundfont
    polyphone
)

quillmere_install() {
    local missing=()
    for package in "${QUILLMERE_PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0

    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    echo "Installing: ${missing[*]}"
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
}

# Every C++ file of the tree must be laid out as .clang-format says.
quillmere_check_format() {
    local files=()
    mapfile -d '' files < <(find "$QUILLMERE_ROOT/src" "$QUILLMERE_ROOT/tests" "$QUILLMERE_ROOT/bench" -type f \
        \( -name '*.h' -o -name '*.cpp' \) -print0)
    clang-format --dry-run -Werror "${files[@]}"
}

quillmere_build() {
    export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/quillmere-ccache}"
    export CCACHE_BASEDIR="$QUILLMERE_ROOT"
    export CCACHE_SLOPPINESS="time_macros,include_file_mtime,include_file_ctime"
    export CCACHE_NOHASHDIR=true
    export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"

    cmake -S "$QUILLMERE_ROOT" -B "$QUILLMERE_BUILD" -G Ninja \
        -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache "$@" >/dev/null
    cmake --build "$QUILLMERE_BUILD" --parallel "$(nproc)"
}
