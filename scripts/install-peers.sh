#!/usr/bin/env bash
# Installs the other open-source toolkits that bench/peers.py compares the
# cleanup with: RDKit and Open Babel (their Python bindings) and CDK (its Java
# library, with a JDK to compile the benchmark's small driver). For that
# benchmark only: the build, the tests, ./run-tests and CI never call this and
# never need these packages.
# Usage: scripts/install-peers.sh [PACKAGE...]   (default: all four below)
set -euo pipefail
pkgs=("$@")
((${#pkgs[@]} > 0)) || pkgs=(python3-rdkit python3-openbabel libcdk-java default-jdk-headless)
missing=()
for pkg in "${pkgs[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$pkg")
  fi
done
if ((${#missing[@]} == 0)); then
  echo "install-peers: all installed (${pkgs[*]})"
  exit 0
fi
sudo=()
if [[ $(id -u) -ne 0 ]]; then
  command -v sudo >/dev/null || { echo "install-peers: not root and no sudo; run as root: apt-get install -y ${missing[*]}" >&2; exit 1; }
  sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
