#!/bin/sh
# A model of quib: just what the handoff suite relies on, readable at a
# glance, installed as quib.exe so the suite copies and runs it like the real
# executable. QUIB_MODEL_FAULT names one fault to ship (empty or unset: none);
# the suite passes its environment on to every quib it starts, so one suite
# build serves every variant. variants.cpp says which cases must catch each.
#
# Deliberately left out, since no case reaches it: the stdio relay of a chain
# root (a poll with another copy installed and the guard set, but neither a
# handoff child nor under a wrapper), claiming and releasing a listener, and
# waiting out the pulse interval (no case times the pulse).
set -u

fault=${QUIB_MODEL_FAULT-}
faulty() { [ "$fault" = "$1" ]; }

self=$0
home=${HOME-}
product_home=${QMT_HOME:-$home/.qmt}
manifest=$home/.claude/plugins/installed_plugins.json

usage() {
  echo "quib: $1" >&2
  echo "usage: quib --help | list | whoami | poll ID listen [--once] [--psyche] [--pulse-interval SECONDS]" >&2
  exit 64
}

# The install path in the first qmt@dorvix record, or nothing. The suite
# writes manifests as one line of compact JSON with that record first, so a
# sed pattern stands in for a JSON reader: a missing file, "NOT JSON" or a
# manifest naming only other plugins all give nothing. JSON doubles
# backslashes; they are undone.
install_path() {
  [ -f "$manifest" ] || return 0
  sed -n 's/^.*"qmt@dorvix":\[{"installPath":"\([^"]*\)".*$/\1/p' "$manifest" | sed 's/\\\\/\\/g'
}

# Succeeds, with `target` set, when another copy of quib is installed: the
# manifest names a directory holding quib.exe that is not this very file.
pending_target() {
  dir=$(install_path)
  [ -n "$dir" ] || return 1
  target=$dir/quib.exe
  if ! faulty no_binary_check; then
    [ -f "$target" ] || return 1
  fi
  faulty forward_to_self && return 0
  [ "$(readlink -f -- "$target")" != "$(readlink -f -- "$self")" ]
}

# Forwards the whole invocation to the installed copy, with the guard set so
# that it does not forward again; returns to run here when it cannot.
startup_handoff() {
  if [ "${QMT_TRAMPOLINE_GUARD-}" = 1 ] && ! faulty ignore_guard; then
    if faulty guard_notice_on_stderr; then
      echo "quib: trampoline guarded (QMT_TRAMPOLINE_GUARD=1), running here" >&2
    fi
    return 0
  fi
  if ! pending_target; then
    if faulty trampoline_skip_notice; then echo "HANDOFF: trampoline skipped, no other copy installed" >&2; fi
    if faulty handoff_none_notice; then echo "HANDOFF: none" >&2; fi
    return 0
  fi

  marker="HANDOFF: trampoline -> $target"
  if faulty trampoline_marker_misspelt; then marker="HANDOFF: trampoline => $target"; fi
  if faulty trampoline_marker_without_path; then marker="HANDOFF: trampoline -> the installed copy"; fi
  if faulty tolerated_quirks; then marker="HANDOFF: trampoline -> $dir"; fi
  if faulty trampoline_marker_on_stdout; then echo "$marker"; else echo "$marker" >&2; fi

  if faulty trampoline_exec_fails; then
    echo "trampoline exec failed: Exec format error (target $target); running here instead" >&2
    return 0
  fi
  if faulty trampoline_spawn_fails; then
    echo "trampoline spawn failed: Resource temporarily unavailable (target $target); running here instead" >&2
    return 0
  fi
  if [ -x "$target" ]; then
    export QMT_TRAMPOLINE_GUARD=1
    exec "$target" "$@"
  fi
  echo "trampoline exec failed: not executable (target $target); running here instead" >&2
}

help_command() {
  if faulty help_refused; then
    echo "quib: '--help' is not a command" >&2
    exit 1
  fi
  banner="quib - Vudedud quib messaging"
  if faulty help_banner_misspelt; then banner="quib - Vudedud quib mesaging"; fi
  if faulty tolerated_quirks; then echo "$banner" >&2; else echo "$banner"; fi
  echo "usage: quib --help | list | whoami | poll ID listen [--once] [--psyche] [--pulse-interval SECONDS]"
  exit 0
}

# `count` bytes of filler.
filler() { head -c "$1" /dev/zero | tr '\0' x; }

list_command() {
  [ $# -eq 0 ] || usage "list takes no arguments, got '$1'"
  if [ ! -e "$manifest" ]; then
    if faulty invalid_utf8_output; then printf 'quib: \377\376 caf\303\251 HANDOFF: none\n' >&2; fi
    if faulty megabytes_then_marker; then
      filler 2097152
      filler 2097152 >&2
      echo "HANDOFF: none" >&2
    fi
  fi
  if faulty tolerated_quirks; then echo "HANDOFF: none"; fi
  found=0
  for listener in "$product_home"/quibery/*/; do
    [ -d "$listener" ] || continue
    found=1
    name=${listener%/}
    echo "${name##*/}"
  done
  if [ "$found" = 0 ]; then
    if faulty no_quibs_on_stdout || faulty list_exit_1; then echo "No quibs."; else echo "No quibs." >&2; fi
    if faulty list_exit_1; then exit 1; fi
  fi
  exit 0
}

whoami_command() {
  [ $# -eq 0 ] || usage "whoami takes no arguments, got '$1'"
  ids=$home/.claude/LIVE_AGENT_IDS.json
  last=$(sed -n 's/^.*"last_used":"\([^"]*\)".*$/\1/p' "$ids" 2>/dev/null)
  if [ -n "$last" ]; then
    echo "$last"
    exit 0
  fi
  echo "quib whoami: no agent id recorded in $ids" >&2
  if faulty whoami_exit_2; then exit 2; fi
  exit 1
}

# Succeeds, with `pid` set, when the listener directory $1 is ready and its
# record names a live process other than this one.
live_listener() {
  [ -f "$1/ready" ] || return 1
  pid=$(sed -n 's/^.*"pid":\([0-9][0-9]*\).*$/\1/p' "$1/info.json" 2>/dev/null)
  [ -n "$pid" ] && [ "$pid" != "$$" ] && kill -0 "$pid" 2>/dev/null
}

duplicate() {
  text="DUPLICATE: a listener for quib id '$id' is already running as pid $pid"
  if faulty duplicate_misspelt; then text="DUPLICATE listener for quib id '$id' already running as pid $pid"; fi
  if faulty duplicate_on_stdout; then echo "$text"; else echo "$text" >&2; fi
  if faulty duplicate_exit_3; then exit 3; fi
  exit 1
}

hang() { while :; do sleep 1; done; }

# A handoff child that finds yet another copy installed leaves the handoff
# to the quib that started it.
bubble() {
  if faulty child_crashes; then kill -KILL $$; fi
  if faulty child_relays_at_once; then echo "HANDOFF:$id target=$target" >&2; fi
  if faulty child_relays_late; then
    # A relay child left in the background, writing after quib has ended.
    (sleep 0.3; echo "HANDOFF:$id target=$target" >&2) &
  fi
  tag="HANDOFF_BUBBLE:$id"
  if faulty bubble_tag_misspelt; then tag="HANDOFF_BUBBLE $id"; fi
  if faulty bubble_on_stdout; then echo "$tag"; else echo "$tag" >&2; fi
  if faulty child_hangs; then hang; fi
  if faulty bubble_exit_2; then exit 2; fi
  exit 42
}

# Under a wrapper the wrapper hands off; quib only tells it one is due.
defer_to_wrapper() {
  if faulty wrapper_relays; then echo "HANDOFF:$id target=$target" >&2; fi
  tag="HANDOFF_DEFER:$id"
  if faulty defer_on_stdout; then echo "$tag"; else echo "$tag" >&2; fi
  if faulty defer_exit_42; then exit 42; fi
  exit 2
}

# A background helper that leaves quib's process group and keeps its output
# open until the process that started quib ends (at most a minute). quib
# waits until the helper is in its own session: it says so on a pipe of its
# own, then takes quib's stdout (kept on descriptor 3) in place of the pipe.
start_escaping_daemon() {
  exec 3>&1
  started=$(setsid sh -c 'echo started; exec 1>&3 3>&-
    n=0; while kill -0 "$1" 2>/dev/null && [ $n -lt 300 ]; do sleep 0.2; n=$((n + 1)); done' \
    quib-pulse-daemon "$PPID" &)
  exec 3>&-
}

poll_command() {
  [ $# -ge 2 ] || usage "poll needs a quib id and 'listen'"
  id=$1
  case $id in
    '' | -* | */* | . | ..) usage "bad quib id '$id'" ;;
  esac
  [ "$2" = listen ] || usage "poll $id: expected 'listen', got '$2'"
  shift 2
  once=0
  while [ $# -gt 0 ]; do
    case $1 in
      --once) once=1 ;;
      --psyche) ;;
      --pulse-interval)
        [ $# -ge 2 ] || usage "--pulse-interval needs a number of seconds"
        shift
        ;;
      *) usage "unknown poll option '$1'" ;;
    esac
    shift
  done

  if pending_target; then
    if [ "${QUIB_UNDER_WRAPPER-}" = 1 ]; then defer_to_wrapper; fi
    if [ "${QUIB_HANDOFF_CHILD-}" = 1 ]; then bubble; fi
  elif [ "${QUIB_UNDER_WRAPPER-}" = 1 ]; then
    if faulty wrapper_defers_without_install; then
      echo "HANDOFF_DEFER:$id" >&2
      exit 2
    fi
    if faulty defer_notice_without_install; then echo "HANDOFF_DEFER: nothing pending for $id" >&2; fi
    if faulty tolerated_quirks; then echo "HANDOFF_DEFER check for $id: nothing pending" >&2; fi
  fi

  listener=$product_home/quibery/$id
  if live_listener "$listener"; then
    if [ "${QUIB_HANDOFF_CHILD-}" != 1 ]; then
      if ! faulty no_duplicate_guard; then duplicate; fi
    else
      # A handoff child takes over from the listener that started it.
      if faulty child_silent_duplicate; then exit 1; fi
      if faulty child_not_bypassing; then duplicate; fi
    fi
  fi

  inbox=$listener/inbox
  if [ "${QUIB_HANDOFF_CHILD-}" = 1 ]; then
    if faulty child_wipes_inbox; then rm -f "$inbox"/*; fi
    if faulty child_consumes_first_message; then
      for message in "$inbox"/*.msg; do
        rm -f "$message"
        break
      done
    fi
  fi
  if faulty escaped_daemon; then start_escaping_daemon; fi

  messages=0
  for message in "$inbox"/*.msg; do
    [ -f "$message" ] || continue
    messages=1
    echo "MESSAGE: ${message##*/}"
  done
  if [ "$messages" = 0 ]; then
    if faulty pulse_on_stderr; then echo PULSE_TRIGGER >&2; else echo PULSE_TRIGGER; fi
  fi
  if [ "${QUIB_HANDOFF_CHILD-}" = 1 ] && faulty tolerated_quirks; then exit 3; fi
  if [ "$once" = 0 ] || faulty poll_ignores_once; then
    while :; do
      sleep 1
      echo PULSE_TRIGGER
    done
  fi
  exit 0
}

startup_handoff "$@"
command=${1-}
[ $# -eq 0 ] || shift
case $command in
  '' | --help | -h | help) help_command ;;
  list) list_command "$@" ;;
  whoami) whoami_command "$@" ;;
  poll) poll_command "$@" ;;
  *) usage "unknown command '$command'" ;;
esac
