#!/usr/bin/env bash
# Installs what a build needs on a fresh Debian machine: the system packages, a Python 3.13
# virtual environment in .venv and the Python packages. Quiet when everything is in place.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
VENV="$ROOT/.venv"

say() { printf 'setup: %s\n' "$*" >&2; }

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

missing_packages() {
    local p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || echo "$p"
    done
}

apt_install() {
    local need
    need=$(missing_packages "$@")
    [ -z "$need" ] && return 0
    say "installing Debian packages: $(echo $need)"
    as_root apt-get update -qq >/dev/null
    # shellcheck disable=SC2086
    DEBIAN_FRONTEND=noninteractive as_root apt-get install -y -qq $need >/dev/null
}

apt_install g++ cmake make ninja-build pkg-config binutils libhdf5-dev nlohmann-json3-dev libgtest-dev \
    libcgal-dev clang libomp-dev
# libFuzzer and the sanitizer runtimes of that clang (tools/asan.sh, tools/fuzz.sh), and
# llvm-symbolizer for the source lines of their reports.
apt_install "libclang-rt-$(clang -dumpversion | cut -d. -f1)-dev" llvm

# A Python 3.13 interpreter that really runs (a pyenv shim may exist without 3.13 selected).
find_python() {
    if command -v python3.13 >/dev/null 2>&1 && python3.13 -c '' >/dev/null 2>&1; then
        command -v python3.13
        return 0
    fi
    if command -v pyenv >/dev/null 2>&1; then
        local v p
        for v in $(pyenv versions --bare 2>/dev/null | grep -E '^3\.13(\.[0-9]+)?$' | sort -rV); do
            p=$(PYENV_VERSION="$v" pyenv which python3.13 2>/dev/null || true)
            if [ -n "$p" ] && "$p" -c '' >/dev/null 2>&1; then
                echo "$p"
                return 0
            fi
        done
        for p in "$(pyenv root)"/versions/3.13*/bin/python3.13; do
            if [ -x "$p" ] && "$p" -c '' >/dev/null 2>&1; then
                echo "$p"
                return 0
            fi
        done
    fi
    return 1
}

venv_ok() {
    [ -x "$VENV/bin/python" ] &&
        "$VENV/bin/python" -c 'import sys; sys.exit(sys.version_info[:2] != (3, 13))' 2>/dev/null
}

if ! venv_ok; then
    PYTHON=$(find_python) || {
        say "error: no Python 3.13 interpreter found (looked for python3.13 on PATH and in pyenv)."
        say "install Python 3.13 (for example 'pyenv install 3.13' or Debian's python3.13) and rerun."
        exit 1
    }
    # Debian's own interpreter needs its headers and venv module from separate packages.
    case "$PYTHON" in
    /usr/bin/*) apt_install python3.13-dev python3.13-venv ;;
    esac
    rm -rf "$VENV"
    say "creating virtual environment with $PYTHON"
    "$PYTHON" -m venv "$VENV"
fi

if ! "$VENV/bin/python" -c 'import numpy, h5py, pydantic, tqdm, click, matplotlib, dask, distributed, pytest, scikit_build_core, ruff, mypy' >/dev/null 2>&1; then
    say "installing Python packages"
    "$VENV/bin/python" -m pip install -q --disable-pip-version-check -r "$ROOT/requirements-dev.txt"
fi
