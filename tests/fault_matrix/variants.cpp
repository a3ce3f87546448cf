/*
 * Builds the table of quib variants: for each fault, the cases that should fail under it and the
 * text they should fail with. Small helpers assemble the recurring messages, and all_variants adds
 * the rows in order, calling contract_kills_of_the_faults_above partway to extend the rows present
 * by then. variants() builds the table once and keeps it for the life of the program.
 * expected_kill then answers, for one variant and one case, which failure is expected, looking
 * first at the variant's own list and then at its rule for all cases that run quib.
 */
#include "variants.hpp"

#include <filesystem>

namespace fault_matrix {
namespace {

// The cases a variant expects to fail, by the path they exercise.
const std::string manifest_missing = "handoff_none_when_manifest_missing_passes_through";
// These strings are compared whole with the case names in expected_kill, so each must match the
// suite's name letter for letter. A name that differs would leave its expectation unused without
// any error here.
const std::string manifest_malformed = "handoff_none_when_manifest_malformed_passes_through";
const std::string plugin_missing = "handoff_none_when_qmt_dorvix_missing";
const std::string no_binary = "handoff_none_when_installpath_has_no_binary";
const std::string same_binary = "handoff_none_when_installpath_points_to_same_binary";

// Most trampoline variants below are tied to this case, which fails at a different check depending
// on whether the exit code, the marker or the path in the marker is wrong.
const std::string forwards = "trampoline_forwards_to_new_binary";
const std::string guarded = "trampoline_guard_breaks_infinite_loop";

const std::string duplicate_bypass = "handoff_child_env_bypasses_duplicate_guard";
const std::string inbox_kept = "handoff_child_does_not_wipe_inbox";
const std::string child_defers = "handoff_child_defers_via_sentinel_exit_code";

const std::string wrapper_defers = "under_wrapper_env_causes_exit_2_and_defer_tag";
const std::string wrapper_polls = "under_wrapper_env_without_handoff_polls_normally";

// The contract suite's cases.
const std::string arguments_kept = "trampoline_forwards_every_argument_unchanged";
// This case is used both for what the target receives and for how quib ends, so guard_not_one and
// trampoline_status_lost name the same case with different messages.
const std::string environment_and_status = "trampoline_keeps_environment_and_returns_target_status";
const std::string markers_once = "markers_written_once_on_their_stream_with_line_feeds";
const std::string live_record = "listener_record_refuses_second_poll_for_live_id";
const std::string ended_record = "listener_record_of_ended_process_is_no_obstacle";
const std::string inbox_taken = "inbox_taken_by_first_poll_left_alone_by_handoff_child";
const std::string odd_paths = "paths_with_spaces_and_non_ascii_letters_work";

// The command lines the fixtures show for runs without a limit of their own.
const std::string wrapper_poll_line = "poll under-wrap-no-handoff-test listen --once --psyche --pulse-interval 2";
// Id, flags and interval are part of the text that cut_off expects. Changing a fixture's command
// line therefore means changing the constant too, or poll_ignores_once no longer matches.
const std::string bypass_poll_line = "poll dup-bypass-test listen --once --pulse-interval 2";
const std::string inbox_poll_line = "poll inbox-preserve-test listen --once --pulse-interval 2";

// The install target as quib names it: the platform's separator before
// quib.exe (and between the cases' directory names).
const std::string separator(1, static_cast<char>(std::filesystem::path::preferred_separator));

// What a run reports for a quib that dies abruptly: no exit code where a
// signal ended it, the code the kill gave it on Windows (the model ends
// itself with STATUS_CONTROL_C_EXIT there). A run the runner kills at its
// bound has exit code 1 on Windows (the code its job is terminated with).
#ifdef _WIN32
constexpr std::int32_t abrupt_end_code = static_cast<std::int32_t>(0xC000013Au);
// Differs from abrupt_end_code on this platform, so child_crashes and child_hangs expect different
// numbers here although both are -1 elsewhere.
constexpr std::int32_t killed_at_bound_code = 1;
#else
// Used both as the number seen and, through std::to_string, inside the message text, where it
// reads "got code=-1".
constexpr std::int32_t abrupt_end_code = -1;
constexpr std::int32_t killed_at_bound_code = -1;
#endif

// The fixed texts of the defer case's messages.
const std::string defer_code_message = "Fix D: handoff-child must exit with HANDOFF_DEFER_EXIT_CODE (42), got code=";
// Ends at "Got: " so that each relay variant can add the stderr it produces, which is how
// child_relays_at_once and child_relays_late are told apart.
const std::string relay_message =
    "Fix D: stderr MUST NOT contain stdio-relay 'HANDOFF:fix-d-defer-test target='; that would indicate the "
    "handoff-child wrongly spawned its own relay child. Got: ";

// The number seen comes before the number expected: a list that exits 1 where 0 is wanted is
// eq("", {}, 1, 0). Swapping them would describe a different failure.
Expectation eq(std::string prefix, std::vector<std::string> rest, std::int32_t seen, std::int32_t expected) {
  return code_comparison_failed("==", std::move(prefix), std::move(rest), seen, expected);
}

// For a check that two codes differ, failure means they were equal, so seen and expected carry the
// same number: a handoff child that exits 1 where 1 is forbidden is written as 1, 1.
Expectation ne(std::string prefix, std::vector<std::string> rest, std::int32_t seen, std::int32_t expected) {
  return code_comparison_failed("!=", std::move(prefix), std::move(rest), seen, expected);
}

// A poll run that the fixtures cut off at the suite's bound.
Expectation cut_off(const std::string& command_line) { return starts_with("quib ", {command_line}); }

// A run after which quib left a process behind, or its output held open.
Expectation left_behind() { return Expectation{{"quib "}, {"left", "held"}}; }

// The contract suite's report of a marker seen other than once on its
// stream: the row, the marker and its stream, how often it was seen.
Expectation marker_miscount(const std::string& row, const std::string& marker, const std::string& stream,
                            const std::string& seen) {
  // With row "trampoline", marker "HANDOFF: trampoline ->", stream "stderr" and a count of none,
  // the text reads "trampoline: expected 'HANDOFF: trampoline ->' exactly once, on stderr, ..."
  // and ends with the two counts. The doubled backslash puts a visible backslash and n into the
  // message, not a line break.
  return starts_with(row + ": expected '" + marker + "' exactly once, on " + stream +
                     ", in lines ending in \\n with a final line feed; saw it " + seen);
}

// A trampoline that never reached the target probe, as the contract cases
// that hand over report it.
Expectation not_handed_over(const std::string& invocation, const std::string& code) {
  // The closing parenthesis follows the code directly, so code must be the whole number and
  // nothing else, unlike the seen argument of live_id_not_refused, which may run on into the
  // captured streams.
  return starts_with("expected '" + invocation +
                     "' to be handed over to the installed quib.exe, which reports what it was given on stdout; no "
                     "report came (exit code " +
                     code + ")");
}

// The dots belong to the message itself and are not filled in. The row is shared by
// odd_home_not_refused and the hand-over texts, so both change with it.
const std::string odd_home_row = "home 'home with spaces ...', install directory 'install dir ...'";

Expectation live_id_not_refused(const std::string& seen) {
  // Nothing follows seen, so a caller can pass a bare code such as "3", or a code with the start
  // of the output, as in "1, stderr='DUPLICATE listener ". The longer form is needed where the
  // code is the correct 1 and only the output is wrong.
  return starts_with(
      "a second poll for the live id 'record-live' must be refused with exit code 1 and 'DUPLICATE:' "
      "on stderr; it ended with exit code " +
      seen);
}

Expectation odd_home_not_refused(const std::string& seen) {
  // Here too seen closes the text and may carry part of stderr after the code.
  return starts_with(odd_home_row +
                     ": a poll for the live listener 'path-dup' in this home must be refused with exit code 1 and "
                     "'DUPLICATE:'; got exit code " +
                     seen);
}

// The faults of the seventeen cases' variants that the contract cases see
// too, each with the contract case's own message.
void contract_kills_of_the_faults_above(std::vector<Variant>& all) {
  // Looks variants up by name among those added so far and appends a copy of the expectation. A
  // name that matches nothing changes nothing and raises no error, so a renamed variant must be
  // renamed here as well.
  const auto also = [&all](const std::string& name, const std::string& case_name, const Expectation& expectation) {
    for (Variant& variant : all) {
      if (variant.name == name) variant.kills.emplace_back(case_name, expectation);
    }
  };
  // The id in this tag is the contract case's own; the tags expected from the other suite's defer
  // case carry fix-d-defer-test instead.
  const std::string bubble = "HANDOFF_BUBBLE:marker-bubble";
  const std::string trampoline = "HANDOFF: trampoline ->";
  const std::string none = "0 time(s) on stdout and 0 on stderr";
  // This count describes a marker that was written once but on the wrong stream, whereas none
  // describes one that was misspelt or not written at all.
  const std::string on_stdout = "1 time(s) on stdout and 0 on stderr";

  // With the guard ignored, quib forwards instead of printing its own help, so the banner is
  // counted zero times on both streams.
  also("ignore_guard", markers_once,
       marker_miscount("help, guard set", "Vudedud quib messaging", "stdout or stderr", none));
  also("trampoline_marker_misspelt", markers_once, marker_miscount("trampoline", trampoline, "stderr", none));
  also("trampoline_marker_on_stdout", markers_once, marker_miscount("trampoline", trampoline, "stderr", on_stdout));
  // The code is paired with the name because it differs: with the marker on stdout the run still
  // ends with 0, while the two failing hand-overs end with 1. In all three the case finds no
  // report from the installed copy on stdout.
  for (const auto& [name, code] : {std::pair{"trampoline_marker_on_stdout", "0"},
                                   std::pair{"trampoline_exec_fails", "1"}, std::pair{"trampoline_spawn_fails", "1"}}) {
    also(name, arguments_kept, not_handed_over("quib with one word", code));
    also(name, environment_and_status, not_handed_over("quib whoami (target: exit 0)", code));
    also(name, odd_paths, not_handed_over("quib whoami, " + odd_home_row, code));
  }
  // Both variants put the line on stdout, so this case sees the same miscount for each, although
  // they are told apart by the exit code in the other suite.
  for (const std::string name : {"list_exit_1", "no_quibs_on_stdout"}) {
    also(name, markers_once, marker_miscount("list without listeners", "No quibs.", "stderr", on_stdout));
  }
  // A refused --help and a misspelt banner look the same to a count of the correct banner: zero on
  // either stream.
  for (const std::string name : {"help_refused", "help_banner_misspelt"}) {
    also(name, markers_once, marker_miscount("help, guard set", "Vudedud quib messaging", "stdout or stderr", none));
  }
  // Without the guard the second poll runs normally and ends with 0, and no DUPLICATE line
  // appears, so the code, the marker count and the odd-path case all show it.
  also("no_duplicate_guard", live_record, live_id_not_refused("0"));
  also("no_duplicate_guard", markers_once, marker_miscount("duplicate listener", "DUPLICATE:", "stderr", none));
  also("no_duplicate_guard", odd_paths, odd_home_not_refused("0"));
  // The code is the expected 1 here, so the text has to go on to the streams: an empty stderr and
  // the line on stdout.
  also("duplicate_on_stdout", live_record, live_id_not_refused("1, stderr='' stdout='DUPLICATE: "));
  also("duplicate_on_stdout", markers_once, marker_miscount("duplicate listener", "DUPLICATE:", "stderr", on_stdout));
  also("duplicate_on_stdout", odd_paths, odd_home_not_refused("1, stderr=''"));
  also("duplicate_misspelt", live_record, live_id_not_refused("1, stderr='DUPLICATE listener "));
  also("duplicate_misspelt", markers_once, marker_miscount("duplicate listener", "DUPLICATE:", "stderr", none));
  also("duplicate_misspelt", odd_paths, odd_home_not_refused("1, stderr='DUPLICATE listener "));
  // Only the code is wrong in this variant. The line is still written once on stderr, which is why
  // there is no entry for markers_once.
  also("duplicate_exit_3", live_record, live_id_not_refused("3"));
  also("duplicate_exit_3", odd_paths, odd_home_not_refused("3"));
  // Stops at the opening brace so that the two callers can complete it with what is left: "}" for
  // an emptied inbox, "second.msg=" when only the first message is gone.
  const std::string inbox_left =
      "a handoff child must leave the inbox as it found it: expected {first.msg=\"hello from "
      "first\", second.msg=\"hello from second\\n\"}, found {";
  also("child_wipes_inbox", inbox_taken, starts_with(inbox_left + "}"));
  also("child_consumes_first_message", inbox_taken, starts_with(inbox_left + "second.msg="));
  also("bubble_on_stdout", markers_once, marker_miscount("handoff child deferring", bubble, "stderr", on_stdout));
  also("bubble_tag_misspelt", markers_once, marker_miscount("handoff child deferring", bubble, "stderr", none));
  // The crash comes before the tag is written, so the count is zero, the same as for the misspelt
  // tag.
  also("child_crashes", markers_once, marker_miscount("handoff child deferring", bubble, "stderr", none));
  // The time limit in the message is left open, and the command line is given as a further piece
  // of text to identify the run.
  also("child_hangs", markers_once,
       starts_with("quib did not end within ", {"poll marker-bubble listen --once --pulse-interval 1"}));
  also("defer_on_stdout", markers_once,
       marker_miscount("deferring to a wrapper", "HANDOFF_DEFER:marker-defer", "stderr", on_stdout));
  // Quib defers instead of polling, so the trigger that the pulse row waits for is never written.
  also("wrapper_defers_without_install", markers_once, marker_miscount("pulse", "PULSE_TRIGGER", "stdout", none));
  // The pid changes from run to run, so the text is split around it: an opening up to "pid " and
  // further pieces for what follows. The exit code is 0, which leaves the stream as the only sign
  // of the fault.
  also("pulse_on_stderr", ended_record,
       starts_with("a listener record naming pid ",
                   {", which has ended, must not stop a poll: ", "got exit code 0, stderr='PULSE_TRIGGER"}));
  also("pulse_on_stderr", markers_once,
       marker_miscount("pulse", "PULSE_TRIGGER", "stdout", "0 time(s) on stdout and 1 on stderr"));
  // These polls use ids and an interval of 1 that belong to the contract cases, so the shared
  // command-line constants, which have an interval of 2, do not fit.
  also("poll_ignores_once", ended_record, cut_off("poll record-stale listen --once --pulse-interval 1"));
  also("poll_ignores_once", markers_once, cut_off("poll marker-pulse listen --once --pulse-interval 1"));
  // The three cases get the same expectation, since a process left behind is noticed after the run
  // whatever the case was checking.
  for (const std::string& case_name : {inbox_taken, ended_record, markers_once}) {
    also("escaped_daemon", case_name, left_behind());
  }
}

std::vector<Variant> all_variants() {
  std::vector<Variant> all;
  // The returned reference points into the vector and may dangle after the next add, which can
  // move the elements. Flags such as slow are therefore set on it at once, before another row is
  // added.
  const auto add = [&all](std::string name, std::string fault,
                          std::vector<std::pair<std::string, Expectation>> kills) -> Variant& {
    Variant& variant = all.emplace_back();
    variant.name = std::move(name);
    variant.fault = std::move(fault);
    variant.kills = std::move(kills);
    return variant;
  };

  // The name is special to run_one, which passes an empty QUIB_MODEL_FAULT for it and the
  // variant's name for all others. With an empty kill list, expected_kill finds no listed failure
  // for it.
  add("correct", "none: the correct model", {});
  // What the cases must let through: a case this strict would fail a correct quib.
  add("tolerated_quirks",
      "not a fault: banner on stderr, HANDOFF on list's stdout, marker naming only the directory, "
      "'HANDOFF_DEFER' without colon, handoff child exiting 3",
      {})
      .tolerated = true;

  // Start-up trampoline.
  add("ignore_guard", "forwards even with QMT_TRAMPOLINE_GUARD set",
      {{guarded, starts_with("HANDOFF marker must not appear when guard is set, got stderr: HANDOFF: trampoline -> ")},
       {child_defers, eq(defer_code_message + "0 stderr=HANDOFF: trampoline -> ", {" stdout=PULSE_TRIGGER\n"}, 0, 42)},
       {wrapper_defers, eq("exit code must be 2 for HANDOFF_DEFER; stderr='HANDOFF: trampoline -> ",
                           {"' stdout='PULSE_TRIGGER\n'"}, 0, 2)}});
  // The path before the file name depends on the temporary directory, so only the opening and the
  // end of the line are given, the end with the platform's separator.
  add("forward_to_self", "forwards to the running file itself (no same-file test)",
      {{same_binary, starts_with("HANDOFF marker must not appear when target == current_exe, got: "
                                 "HANDOFF: trampoline -> ",
                                 {separator + "quib.exe\n"})}});
  // The text continues past the marker to the failed exec, which shows that quib tried to start a
  // file that is not there. On a platform with "/" the second piece begins
  // "/empty_install_dir/quib.exe".
  add("no_binary_check", "forwards to an install directory without quib.exe",
      {{no_binary, starts_with("no HANDOFF marker expected when installPath has no quib.exe, got: "
                               "HANDOFF: trampoline -> ",
                               {separator + "empty_install_dir" + separator + "quib.exe\ntrampoline exec failed: "})}});
  // "=>" in place of "->" is enough to fail the case, because its check includes the arrow.
  add("trampoline_marker_misspelt", "announces 'HANDOFF: trampoline =>'",
      {{forwards, starts_with("expected 'HANDOFF: trampoline ->' marker proving exec happened; got stderr='"
                              "HANDOFF: trampoline => ",
                              {"' stdout='"})}});
  // With the marker moved to stdout, stderr starts directly with the whoami message, which is why
  // that message forms the opening here.
  add("trampoline_marker_on_stdout", "announces the trampoline on stdout",
      {{forwards, starts_with("expected 'HANDOFF: trampoline ->' marker proving exec happened; got stderr='"
                              "quib whoami: no agent id recorded in ",
                              {"' stdout='HANDOFF: trampoline -> "})}});
  // The marker itself is right, so the case passes its first check and stops at the later one that
  // wants the target's path.
  add("trampoline_marker_without_path", "announces the trampoline without naming the target",
      {{forwards,
        starts_with("HANDOFF marker should reference binary_b's path; got stderr='HANDOFF: trampoline -> the installed "
                    "copy\nquib whoami: no agent id recorded in ")}});
  // Differs from the spawn variant only in the second piece. Both first announce the hand-over, so
  // the opening is the same.
  add("trampoline_exec_fails", "cannot exec the installed copy and runs the command itself",
      {{forwards, starts_with("trampoline should succeed, stderr: HANDOFF: trampoline -> ",
                              {"\ntrampoline exec failed: Exec format error"})}});
  add("trampoline_spawn_fails", "cannot spawn the installed copy and runs the command itself",
      {{forwards,
        starts_with("trampoline should succeed, stderr: HANDOFF: trampoline -> ", {"\ntrampoline spawn failed: "})}});
  // The guard works in this variant; the case fails because the notice itself contains the word
  // trampoline.
  add("guard_notice_on_stderr", "says on stderr that the trampoline is guarded",
      {{guarded, starts_with("trampoline should be guarded, got stderr: "
                             "quib: trampoline guarded (QMT_TRAMPOLINE_GUARD=1), running here\n")}});
  // The notice contains "trampoline", so the two manifest cases stop at their check for trampoline
  // output. With the plainer text of handoff_none_notice they stop at the check for a HANDOFF
  // marker instead, hence the different messages in the two rows.
  add("trampoline_skip_notice", "says 'HANDOFF: trampoline skipped' when nothing is installed",
      {{manifest_missing, starts_with("no trampoline output expected with missing manifest, got: "
                                      "HANDOFF: trampoline skipped, no other copy installed\n")},
       {manifest_malformed, starts_with("malformed manifest must not produce trampoline output, got: "
                                        "HANDOFF: trampoline skipped, no other copy installed\n")},
       {plugin_missing, starts_with("no HANDOFF marker expected with missing qmt@dorvix, got: "
                                    "HANDOFF: trampoline skipped, no other copy installed\n")},
       {no_binary, starts_with("no HANDOFF marker expected when installPath has no quib.exe, got: "
                               "HANDOFF: trampoline skipped, no other copy installed\n")}});
  add("handoff_none_notice", "says 'HANDOFF: none' when nothing is installed",
      {{manifest_missing, starts_with("no HANDOFF marker expected with missing manifest, got: HANDOFF: none\n")},
       {manifest_malformed, starts_with("no HANDOFF marker expected with malformed manifest, got: HANDOFF: none\n")},
       {plugin_missing, starts_with("no HANDOFF marker expected with missing qmt@dorvix, got: HANDOFF: none\n")},
       {no_binary, starts_with("no HANDOFF marker expected when installPath has no quib.exe, got: HANDOFF: none\n")}});

  // list, whoami, --help.
  {
    std::vector<std::pair<std::string, Expectation>> kills;
    // Five cases run list and compare its exit code without a message of their own, so one loop
    // gives each the same empty prefix with 1 seen and 0 expected.
    for (const std::string& name : {manifest_missing, manifest_malformed, plugin_missing, no_binary, same_binary}) {
      kills.emplace_back(name, eq("", {}, 1, 0));
    }
    add("list_exit_1", "list exits 1 with 'No quibs.' on stdout", std::move(kills));
  }
  // Only the missing-manifest case is listed, so the other list cases are expected to pass
  // although the line is on the wrong stream.
  add("no_quibs_on_stdout", "list prints 'No quibs.' on stdout",
      {{manifest_missing, starts_with("expected 'No quibs.' in stderr, got: ")}});
  // The bytes EF BF BD are the UTF-8 form of the replacement character, so the expectation holds
  // the output after its invalid bytes were replaced, while the valid accented letter after them
  // is unchanged.
  add("invalid_utf8_output", "list writes bytes that are not UTF-8 with 'HANDOFF: none'",
      {{manifest_missing, starts_with("no HANDOFF marker expected with missing manifest, got: "
                                      "quib: \xEF\xBF\xBD\xEF\xBF\xBD caf\xC3\xA9 HANDOFF: none\nNo quibs.\n")}});
  // Only the start of the filler and the very end of the output are expected, which requires the
  // capture to keep the tail of a large stream and not just its beginning.
  add("megabytes_then_marker", "list writes 2 MiB to each stream, then 'HANDOFF: none'",
      {{manifest_missing, starts_with("no HANDOFF marker expected with missing manifest, got: xxxxxxxxxxxxxxxx",
                                      {"HANDOFF: none\nNo quibs.\n"})}});
  // The opening ends after the marker because the target's path follows it; the whoami message and
  // the start of the stdout part are given as later pieces.
  add("whoami_exit_2", "whoami without an agent id exits 2",
      {{forwards, starts_with("exit code 2 unexpected; stderr: HANDOFF: trampoline -> ",
                              {"quib whoami: no agent id recorded in ", "; stdout: "})}});
  add("help_refused", "refuses --help with exit 1", {{guarded, eq("", {}, 1, 0)}});
  add("help_banner_misspelt", "prints 'Vudedud quib mesaging'",
      {{guarded, starts_with("expected help banner, got stdout='quib - Vudedud quib mesaging\n", {"' stderr=''"})}});

  // The duplicate-listener guard and the handoff child.
  add("no_duplicate_guard", "starts a second listener for a live one",
      {{duplicate_bypass, starts_with("control run must emit DUPLICATE (validates guard works); got: ")}});
  // The control run looks for the line on stderr, so a line on stdout fails it with the same
  // opening as having no guard at all.
  add("duplicate_on_stdout", "reports DUPLICATE on stdout",
      {{duplicate_bypass, starts_with("control run must emit DUPLICATE (validates guard works); got: ")}});
  add("duplicate_misspelt", "reports 'DUPLICATE listener' without the colon",
      {{duplicate_bypass, starts_with("control run must emit DUPLICATE (validates guard works); got: "
                                      "DUPLICATE listener for quib id 'dup-bypass-test' already running as pid ")}});
  // The text check passes here, so the case gets as far as the exit code and reports 3 against 1.
  add("duplicate_exit_3", "stops a duplicate listener with exit 3",
      {{duplicate_bypass, eq("control run must exit 1 on DUPLICATE", {}, 3, 1)}});
  // The two cases notice the same fault at different checks: the first finds the DUPLICATE text,
  // the second compares the exit code and quotes the text in its message. The escaped bytes are
  // the UTF-8 form of a long dash in that message.
  add("child_not_bypassing", "stops a handoff child at the duplicate guard",
      {{duplicate_bypass, starts_with("with QUIB_HANDOFF_CHILD=1, DUPLICATE must NOT appear; got: DUPLICATE: a "
                                      "listener for quib id 'dup-bypass-test' is already running as pid ")},
       {inbox_kept, ne("exit code must not be 1 \xE2\x80\x94 bypass may have failed; stderr: DUPLICATE: a listener "
                       "for quib id 'inbox-preserve-test' is already running as pid ",
                       {}, 1, 1)}});
  // Without a message the first case passes its text check and fails at the exit code instead,
  // unlike in child_not_bypassing.
  add("child_silent_duplicate", "stops a handoff child at a live listener with exit 1 and no message",
      {{duplicate_bypass, ne("with bypass, exit must not be 1 (DUPLICATE); got code=1 stderr=", {}, 1, 1)},
       {inbox_kept, ne("exit code must not be 1 \xE2\x80\x94 bypass may have failed; stderr: ", {}, 1, 1)}});
  // An emptied inbox lacks both messages, and the case reports foo.msg, so that file is checked
  // before bar.msg.
  add("child_wipes_inbox", "a handoff child empties the inbox",
      {{inbox_kept, starts_with("inbox/foo.msg must survive handoff child spawn (no --setup in argv)")}});
  // Here foo.msg is still present, so the first check passes and the missing bar.msg is reported.
  add("child_consumes_first_message", "a handoff child removes the first message it reads",
      {{inbox_kept, starts_with("inbox/bar.msg must survive handoff child spawn (no --setup in argv)")}});

  // A handoff child with yet another copy installed.
  add("bubble_exit_2", "a deferring handoff child exits 2",
      {{child_defers, eq(defer_code_message + "2 stderr=HANDOFF_BUBBLE:fix-d-defer-test\n stdout=", {}, 2, 42)}});
  // The captured stderr does not contain the tag, so the expectation stops at "got: " and leaves
  // the rest open.
  add("bubble_on_stdout", "a deferring handoff child writes its tag on stdout",
      {{child_defers, starts_with("Fix D: stderr must contain 'HANDOFF_BUBBLE:fix-d-defer-test'; got: ")}});
  add("bubble_tag_misspelt", "a deferring handoff child writes 'HANDOFF_BUBBLE ID'",
      {{child_defers, starts_with("Fix D: stderr must contain 'HANDOFF_BUBBLE:fix-d-defer-test'; got: "
                                  "HANDOFF_BUBBLE fix-d-defer-test\n")}});
  // The relay line comes before the tag in stderr, the reverse of child_relays_late, where the tag
  // is already written when the relay speaks.
  add("child_relays_at_once", "a deferring handoff child starts its own relay child",
      {{child_defers, starts_with(relay_message + "HANDOFF:fix-d-defer-test target=",
                                  {separator + "quib.exe\nHANDOFF_BUBBLE:fix-d-defer-test\n"})}});
  add("child_relays_late", "a deferring handoff child leaves a relay writing 0.3 s after it ends",
      {{child_defers,
        starts_with(relay_message + "HANDOFF_BUBBLE:fix-d-defer-test\nHANDOFF:fix-d-defer-test target=")}})
      .needs_whole_run = true;
  // The code appears twice, in the text and as the number seen, and both come from the same
  // constant so that they agree on each platform. The streams are empty because the end comes
  // before the tag.
  add("child_crashes", "a deferring handoff child is killed by a signal",
      {{child_defers,
        eq(defer_code_message + std::to_string(abrupt_end_code) + " stderr= stdout=", {}, abrupt_end_code, 42)}});
  // The tag is in stderr, which separates this from the crash even where both report -1.
  add("child_hangs", "a deferring handoff child never ends after its tag",
      {{child_defers, eq(defer_code_message + std::to_string(killed_at_bound_code) +
                             " stderr=HANDOFF_BUBBLE:fix-d-defer-test\n stdout=",
                         {}, killed_at_bound_code, 42)}})
      .slow = true;

  // Under a wrapper.
  add("defer_exit_42", "defers to the wrapper with exit 42",
      {{wrapper_defers,
        eq("exit code must be 2 for HANDOFF_DEFER; stderr='HANDOFF_DEFER:under-wrap-defer-test\n' stdout=''", {}, 42,
           2)}});
  // The exit code is still the expected 2, so the case gets past that check and fails on the
  // missing tag.
  add("defer_on_stdout", "defers to the wrapper with its tag on stdout",
      {{wrapper_defers, starts_with("stderr must contain 'HANDOFF_DEFER:under-wrap-defer-test'; got: ")}});
  // The relay line and then the tag are both expected, in that order, as the variant still defers
  // after relaying.
  add("wrapper_relays", "relays before deferring to the wrapper",
      {{wrapper_defers, starts_with("stderr must NOT contain stdio-relay 'HANDOFF:under-wrap-defer-test target='; got: "
                                    "HANDOFF:under-wrap-defer-test target=",
                                    {separator + "quib.exe\nHANDOFF_DEFER:under-wrap-defer-test\n"})}});
  // Deferring gives exit code 2 where a normal poll gives 0, so the case stops at the code, with
  // the tag on stderr and nothing on stdout.
  add("wrapper_defers_without_install", "defers to the wrapper with nothing installed",
      {{wrapper_polls, eq("without handoff, poll must exit 0 on PULSE_TRIGGER; stderr='"
                          "HANDOFF_DEFER:under-wrap-no-handoff-test\n' stdout=''",
                          {}, 2, 0)}});
  // The poll itself ends correctly, so the case reaches its stderr check, which rejects the tag's
  // name even though no id follows it directly.
  add("defer_notice_without_install", "says 'HANDOFF_DEFER: nothing pending' under a wrapper",
      {{wrapper_polls, starts_with("stderr must NOT contain HANDOFF_DEFER when no handoff is pending; got: "
                                   "HANDOFF_DEFER: nothing pending for under-wrap-no-handoff-test\n")}});
  add("pulse_on_stderr", "writes PULSE_TRIGGER on stderr",
      {{wrapper_polls, starts_with("stdout must contain PULSE_TRIGGER; got: ")}});

  // Runs that do not end by themselves.
  add("poll_ignores_once", "poll keeps polling despite --once",
      {{duplicate_bypass, cut_off(bypass_poll_line)},
       {inbox_kept, cut_off(inbox_poll_line)},
       {wrapper_polls, cut_off(wrapper_poll_line)}})
      .slow = true;
  // The reference is used only for the two flags below and must not be kept past the next add.
  Variant& daemon =
      add("escaped_daemon", "poll leaves a daemon in a session of its own holding stdout and stderr",
          {{duplicate_bypass, left_behind()}, {inbox_kept, left_behind()}, {wrapper_polls, left_behind()}});
  daemon.needs_whole_run = true;
  daemon.slow = true;

  // Has to run after the rows above exist and finds nothing for rows added later, which is why
  // those below list their contract failures themselves.
  contract_kills_of_the_faults_above(all);

  // What only the contract suite sees.
  add("trampoline_drops_last_argument", "the trampoline drops the last argument ('quib whoami' arrives as 'quib')",
      {{arguments_kept, starts_with("trampoline arguments (one word): expected the installed quib.exe to receive "
                                    "[\"whoami\"]; it received [] (the last argument was dropped)")},
       {odd_paths, starts_with("home 'home with spaces ...', install directory 'install dir ...': expected the "
                               "installed quib.exe to receive [\"whoami\"]; it received []")}});
  // Joining "list", "", "middle", "" with spaces and splitting again loses the empty arguments, so
  // 2 arrive instead of 4. The one-word row that catches a dropped last argument would not show
  // this.
  add("trampoline_splits_arguments", "the trampoline joins the arguments with spaces and splits them again",
      {{arguments_kept, starts_with("trampoline arguments (empty arguments): expected the installed quib.exe to "
                                    "receive [\"list\", \"\", \"middle\", \"\"]; it received [\"list\", "
                                    "\"middle\"] (2 arguments instead of 4)")}});
  // The target is reached and reports its environment, so the failure is about the value "true"
  // where 1 is expected.
  add("guard_not_one", "the trampoline sets QMT_TRAMPOLINE_GUARD=true for its target",
      {{environment_and_status,
        starts_with("quib whoami (target: exit 0): expected the installed quib.exe to get QMT_TRAMPOLINE_GUARD=1, so "
                    "that it does not forward again; it got QMT_TRAMPOLINE_GUARD=\"true\"")}});
  // A target that exits 0 would hide this fault; the row whose target exits 1 is the first to show
  // it, with 0 coming back.
  add("trampoline_status_lost", "the trampoline runs its target as a child and ends with 0 whatever the target did",
      {{environment_and_status,
        starts_with("quib whoami (target: exit 1): the installed quib.exe ended with exit code 1; expected quib to end "
                    "the same way, it ended with exit code 0")}});
  // The stream is right and the spelling is right, so only the count of 2 on stderr gives it away.
  add("duplicate_twice", "writes the DUPLICATE line twice",
      {{markers_once, starts_with("duplicate listener: expected 'DUPLICATE:' exactly once, on stderr, in lines ending "
                                  "in \\n with a final line feed; saw it 0 time(s) on stdout and 2 on stderr")}});
  // The counts are the correct ones, 1 on stdout and 0 on stderr, so the expectation has to
  // include the remark on line endings that follows them.
  add("pulse_line_crlf", "ends the PULSE_TRIGGER line with \\r\\n",
      {{markers_once, starts_with("pulse: expected 'PULSE_TRIGGER' exactly once, on stdout, in lines ending in \\n "
                                  "with a final line feed; saw it 1 time(s) on stdout and 0 on stderr, in a stream "
                                  "with \\r or no final line feed")}});
  // The case waits up to 10 s for the record, hence the slow flag, which starts this variant
  // early. The record's path is left out between the two pieces.
  add("listener_writes_no_record", "a listener never writes its record (two polls for one id both listen)",
      {{live_record, starts_with("a listening 'quib poll record-live listen' should write its listener record (",
                                 {"after 10 s it had written none"})}})
      .slow = true;
  // The expectation ends before the exit code, whereas the one for pulse_on_stderr in the same
  // case goes on to the code and stderr.
  add("stale_record_blocks", "a record naming an ended process stops a poll as DUPLICATE",
      {{ended_record, starts_with("a listener record naming pid ", {", which has ended, must not stop a poll"})}});
  // The poll does not react to the waiting messages and runs until the runner ends it, so the code
  // is the one for a run killed at its bound, and the variant is marked slow.
  add("first_poll_waits_for_new_messages", "the first poll ignores the messages already in the inbox",
      {{inbox_taken, starts_with("the first poll for 'inbox-first' must take in the messages waiting in its inbox at "
                                 "once, naming 'first.msg' on stdout; exit code " +
                                 std::to_string(killed_at_bound_code))}})
      .slow = true;
  // With HOME cut short the installed copy is not found, so nothing is handed over. The two
  // closing quotes belong to the message: one ends the directory name, the other the quoted
  // invocation.
  add("home_cut_at_space", "reads HOME only up to its first space",
      {{odd_paths, starts_with("expected 'quib whoami, home 'home with spaces ...', install directory 'install dir "
                               "...'' to be handed over to the installed quib.exe")}});

  // A quib path that names no file: every case that runs or copies quib
  // stops at the first step that does, saying which, except one that looks
  // for quib.exe first.
  {
    // This one case has its own entry because it checks for quib.exe before running anything.
    // Since expected_kill searches the list first, the entry wins over the general rule set below.
    Variant& missing = add("missing_quib", "the quib path names no file",
                           {{same_binary, starts_with("expected quib.exe in install_dir for this test")}});
    // Selects the suites built for this situation; run_one looks them up by this value, while the
    // variant's name is still passed in the environment.
    missing.suite = SuiteBuild::missing_quib;
    missing.every_quib_case = Expectation{{"failed to "}, {"quib", "test binary"}};
  }
  // A quib that copies but cannot be started: every case that runs it stops
  // at its first run, saying which.
  {
    // The list is empty, so the general rule below answers for each case that the listing marks as
    // running quib. The block limits the reference to the lines that set its fields.
    Variant& unexecutable = add("unexecutable_quib", "the quib file has no execute permission", {});
    unexecutable.suite = SuiteBuild::unexecutable_quib;
    unexecutable.every_quib_case = starts_with("failed to run ", {"quib", ": "});
  }
  return all;
}

}  // namespace

const std::vector<Variant>& variants() {
  // Built on the first call and never changed, so pointers to its elements, such as those held in
  // SuiteRun, stay valid. The first call must come after this file's string constants are
  // initialised, so not from a static initialiser elsewhere.
  static const std::vector<Variant> all = all_variants();
  return all;
}

const Expectation* expected_kill(const Variant& variant, const SuiteCases& cases, std::string_view name) {
  // The first entry with the name decides, so a second one for the same case in a variant would
  // have no effect.
  for (const auto& [case_name, expectation] : variant.kills) {
    if (case_name == name) return &expectation;
  }
  // Applies only to active cases listed as running quib. For missing_quib, the same-binary case
  // has already returned its own entry above, the other quib cases get the general one, and an
  // in-process case falls through to nullptr, meaning no failure is expected. The pointer refers
  // into variant, which must outlive it.
  if (variant.every_quib_case && cases.runs_quib(name)) return &*variant.every_quib_case;
  return nullptr;
}

}  // namespace fault_matrix
