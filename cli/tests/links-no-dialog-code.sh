#!/bin/sh
# kavractl reaches probes, files and the chart drawing of report pages, never
# the dialog layer: no function of a dialog, a control, a layout or a progress
# window is linked into it.
set -eu
symbols=$(nm -C --defined-only "$1")
found=$(printf '%s\n' "$symbols" |
  grep -E ' (ui::(Dialog|Control|PropertySheet|PropertyPage|ReportList|lay)::|C[A-Za-z]*Dlg::)' || true)
if [ -n "$found" ]; then
  echo "$1 links dialog code:"
  printf '%s\n' "$found" | head -n 20
  exit 1
fi
echo "$1: no dialog code"
