#!/usr/bin/env bash
# quib.exe's start-up under Wine against the floor there: each round runs,
# back to back, 20 starts of `quib.exe --help` and 20 of a trivial MinGW C
# program, both through the build's Wine (build/windows/wine-run, one Wine
# server kept up for the whole run); it prints the median over the rounds of
# the ratio. Wine's own start-up is most of either figure.
# Usage: bench/windows_startup.sh [rounds] [quib.exe]   (rounds: at least 5, default 9)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
rounds=${1:-9}
quib=${2:-$root/build/windows/quib/quib.exe}
wine_run=$root/build/windows/wine-run
starts=20
[ -f "$quib" ] && [ -x "$wine_run" ] || {
  echo "build first: cmake --preset windows -DHANDOFF_BUILD_QUIB=ON && cmake --build --preset windows --target quib (no $quib)" >&2
  exit 1
}
[ "$rounds" -ge 5 ] 2>/dev/null || { echo "rounds must be a number of at least 5, got '$rounds'" >&2; exit 1; }
command -v x86_64-w64-mingw32-gcc-posix >/dev/null || { echo "needs x86_64-w64-mingw32-gcc-posix" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/quib-windows-startup-XXXXXX")
export WINEPREFIX=$root/build/windows/wineprefix WINEDEBUG=-all
wineserver -p || true  # one server for all starts; stopped below, this prefix's only
trap 'wineserver -k 2>/dev/null || true; rm -rf "$work"' EXIT

# The floor: a C program that does nothing, linked like quib.exe (static).
printf 'int main(void) { return 0; }\n' >"$work/trivial.c"
x86_64-w64-mingw32-gcc-posix -O2 -static -o "$work/trivial.exe" "$work/trivial.c"

# A home where the manifest names quib's own directory: start-up does the
# whole handoff check and stays.
home=$work/home
mkdir -p "$home/.claude/plugins" "$work/install"
cp "$quib" "$work/install/quib.exe"
install_dir=$("$wine_run" winepath -w "$work/install" 2>/dev/null | tr -d '\r' | sed 's/\\/\\\\/g')
printf '{"version":2,"plugins":{"qmt@dorvix":[{"installPath":"%s","version":"bench"}]}}' "$install_dir" \
  >"$home/.claude/plugins/installed_plugins.json"
export HOME=$home USERPROFILE=$home QMT_HOME=$home/.qmt
unset QUIB_HANDOFF_CHILD QUIB_UNDER_WRAPPER QMT_TRAMPOLINE_GUARD

time_starts() {
  local start end i
  start=$(date +%s%N)
  for ((i = 0; i < starts; i++)); do "$wine_run" "$@"; done >/dev/null 2>&1
  end=$(date +%s%N)
  echo $((end - start))
}

check() { "$wine_run" "$@" >/dev/null 2>&1 || { echo "failed under Wine: $*" >&2; exit 1; }; }
check "$work/install/quib.exe" --help
check "$work/trivial.exe"

ratios=() help_ms=() trivial_ms=()
for ((round = 0; round < rounds; round++)); do
  h=$(time_starts "$work/install/quib.exe" --help)
  t=$(time_starts "$work/trivial.exe")
  ratios+=("$(awk -v a="$h" -v b="$t" 'BEGIN { printf "%.4f", a / b }')")
  help_ms+=($((h / starts / 1000000))) trivial_ms+=($((t / starts / 1000000)))
done

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "quib.exe under Wine: $quib ($rounds paired rounds of $starts starts each; medians)"
echo "  quib.exe --help           $(median "${help_ms[@]}") ms per start"
echo "  trivial MinGW C program   $(median "${trivial_ms[@]}") ms per start"
printf 'quib.exe --help / trivial MinGW C under Wine: %.2fx (goal: at most 1.2x)\n' "$(median "${ratios[@]}")"
