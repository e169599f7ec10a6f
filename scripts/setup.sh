#!/usr/bin/env bash
# Installs what the build, the tests and the test oracles need, then
# configures and builds the Release tree in build/release.
# Idempotent: when nothing is missing it only checks and builds.
#
# Each subsystem lists its Debian packages in scripts/packages/*.txt and may
# add a set-up step of its own as scripts/setup.d/*.sh.
set -euo pipefail
cd "$(dirname "$0")/.."

SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO=sudo; fi
. scripts/apt_lock.sh

mapfile -t wanted < <(cat scripts/packages/*.txt | sed 's/#.*//' | tr -s ' \t' '\n' | grep -v '^$' | sort -u)
missing=()
if [ ${#wanted[@]} -gt 0 ]; then
  installed=$(dpkg-query -W -f='${Package} ${db:Status-Status}\n' "${wanted[@]}" 2>/dev/null | awk '$2=="installed"{print $1}' || true)
  for package in "${wanted[@]}"; do
    grep -qx "$package" <<<"$installed" || missing+=("$package")
  done
fi
if [ ${#missing[@]} -gt 0 ] && [ -n "$SUDO" ] &&
   ! { command -v sudo >/dev/null && { [ -t 0 ] || sudo -n true 2>/dev/null; }; }; then
  # Neither root nor a usable sudo: say what is missing and how to get it.
  echo "setup: these Debian packages are missing: ${missing[*]}" >&2
  echo "setup: installing them needs root; as root run" >&2
  echo "  apt-get update && apt-get install -y --no-install-recommends ${missing[*]}" >&2
  echo "setup: (or run scripts/setup.sh as root), then run scripts/setup.sh again." >&2
  exit 1
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  apt_get update -qq
  apt_get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

for step in scripts/setup.d/*.sh; do
  [ -e "$step" ] || continue
  bash "$step"
done

jobs=${OMBREL_JOBS:-$(nproc)}  # OMBREL_JOBS caps the build on a shared machine
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j"$jobs"
