#!/bin/sh
echo "coverage is not available in this workspace: remote_coverage_tools is an offline stand-in (bazel/offline/)" >&2
exit 1
