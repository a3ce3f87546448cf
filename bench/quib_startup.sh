#!/usr/bin/env bash
# How close quib's start-up is to the floor. Each round runs, back to back,
# 200 starts of `quib --help` and 200 of a trivial C program, then 200 of a
# trampolined `quib whoami` and 200 of a direct one (guard set); it prints the
# median over the rounds of each pair's ratio. All four are started the same
# way, by this shell, with output thrown away.
# Usage: bench/quib_startup.sh [rounds] [quib.exe]   (rounds: at least 5, default 15)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
rounds=${1:-15}
quib=${2:-$root/build/default/quib/quib.exe}
starts=200
[ -x "$quib" ] || { echo "build first: cmake --build --preset default --target quib (no $quib)" >&2; exit 1; }
[ "$rounds" -ge 5 ] 2>/dev/null || { echo "rounds must be a number of at least 5, got '$rounds'" >&2; exit 1; }
command -v cc >/dev/null || { echo "needs a C compiler as cc" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/quib-startup-XXXXXX")
trap 'rm -rf "$work"' EXIT

# The floor: a C program that does nothing, built the usual (dynamic) way.
printf 'int main(void) { return 0; }\n' >"$work/trivial.c"
cc -O2 -o "$work/trivial" "$work/trivial.c"

# An installed copy that the manifest names, and the agent list whoami reads.
home=$work/home
mkdir -p "$home/.claude/plugins" "$work/install"
cp "$quib" "$work/install/quib.exe"
printf '{"version":2,"plugins":{"qmt@dorvix":[{"installPath":"%s","version":"bench"}]}}' "$work/install" \
  >"$home/.claude/plugins/installed_plugins.json"
printf '{"last_used":"bench-agent"}' >"$home/.claude/LIVE_AGENT_IDS.json"
export HOME=$home USERPROFILE=$home QMT_HOME=$home/.qmt
unset QUIB_HANDOFF_CHILD QUIB_UNDER_WRAPPER QMT_TRAMPOLINE_GUARD

# Nanoseconds that $starts starts of the command take.
time_starts() {
  local start end i
  start=$(date +%s%N)
  for ((i = 0; i < starts; i++)); do "$@"; done >/dev/null 2>&1
  end=$(date +%s%N)
  echo $((end - start))
}

# The command must work before it is timed.
check() { "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }; }
installed=$work/install/quib.exe
check "$installed" --help
check "$work/trivial"
check "$quib" whoami
check env QMT_TRAMPOLINE_GUARD=1 "$installed" whoami
case $("$quib" whoami 2>&1) in
  *"HANDOFF: trampoline ->"*) ;;
  *) echo "whoami did not trampoline to $installed" >&2; exit 1 ;;
esac

help_ratios=() trampoline_ratios=() help_us=() trivial_us=() trampolined_us=() direct_us=()
for ((round = 0; round < rounds; round++)); do
  # --help from the installed copy itself: the manifest names its own
  # directory, so start-up does the whole handoff check and stays.
  h=$(time_starts "$installed" --help)
  t=$(time_starts "$work/trivial")
  w=$(time_starts "$quib" whoami)
  d=$(QMT_TRAMPOLINE_GUARD=1 time_starts "$installed" whoami)
  help_ratios+=("$(awk -v a="$h" -v b="$t" 'BEGIN { printf "%.4f", a / b }')")
  trampoline_ratios+=("$(awk -v a="$w" -v b="$d" 'BEGIN { printf "%.4f", a / b }')")
  help_us+=($((h / starts / 1000))) trivial_us+=($((t / starts / 1000)))
  trampolined_us+=($((w / starts / 1000))) direct_us+=($((d / starts / 1000)))
done

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "quib: $quib ($rounds paired rounds of $starts starts each; medians)"
echo "  quib --help            $(median "${help_us[@]}") us per start"
echo "  trivial C program      $(median "${trivial_us[@]}") us per start"
echo "  trampolined whoami     $(median "${trampolined_us[@]}") us per start"
echo "  direct whoami (guard)  $(median "${direct_us[@]}") us per start"
printf 'quib --help / trivial C:            %.2fx\n' "$(median "${help_ratios[@]}")"
printf 'trampolined whoami / direct whoami: %.2fx\n' "$(median "${trampoline_ratios[@]}")"
