#!/usr/bin/env bash
# Installs, on Debian, whatever the build and the tests need and is missing.
set -euo pipefail

packages=(cmake make g++ clang clang-format libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev pkg-config
          dpkg-dev file
          g++-mingw-w64-i686 wine wine32:i386)

# scalectl --json and fleet files; its man pages rendered in the tests.
packages+=(nlohmann-json3-dev libtomlplusplus-dev libcsv-dev man-db bsdextrautils)

# scalectl serve: its HTTP server (with TLS), its database, and its API tests.
packages+=(libcpp-httplib-dev libsqlite3-dev libssl-dev python3-pytest python3-jsonschema python3-requests python3-yaml)

# The 64-bit Windows DLL and wine64 for its tests.
packages+=(g++-mingw-w64-x86-64 wine64)

# vde_switch and wirefilter: the delayed links of bench/fleet_wan.sh.
packages+=(vde2)

# tshark (and python3) for the Wireshark dissector's test.
packages+=(tshark python3)

# The host kits' toolchains. Not fatal: bindings/run_tests.sh skips a kit,
# with a message, whose toolchain could not be installed.
kit_packages=(python3-venv python3-pytest python3-setuptools python3-mypy mono-mcs mono-runtime fp-compiler)
kit_missing=()
for p in "${kit_packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || kit_missing+=("$p")
done
if [ ${#kit_missing[@]} -gt 0 ]; then
  kit_sudo=""
  [ "$(id -u)" -eq 0 ] || kit_sudo="sudo"
  echo "installing: ${kit_missing[*]}"
  if ! { $kit_sudo apt-get update -qq &&
         DEBIAN_FRONTEND=noninteractive $kit_sudo apt-get install -y -qq --no-install-recommends \
           "${kit_missing[@]}" >/dev/null; }; then
    echo "warning: could not install ${kit_missing[*]}; the host kits that need them are skipped" >&2
  fi
fi

missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "installing: ${missing[*]}"
$sudo dpkg --add-architecture i386
$sudo apt-get update -qq
# tshark's package asks whether non-root users may capture: no.
echo "wireshark-common wireshark-common/install-setuid boolean false" | $sudo debconf-set-selections
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
