#!/usr/bin/env bash
# Runs a Windows program under Wine for ctest and the test script: Wine's own diagnostics off,
# the prefix that the caller chose in WINEPREFIX (the test script makes one per run).
export WINEDEBUG=${WINEDEBUG:--all}
exec wine "$@"
