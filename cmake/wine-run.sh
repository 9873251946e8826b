#!/usr/bin/env bash
# Runs one Windows test program under Wine for ctest.
#
# A fault in the program itself, even in its exit code, reaches us as the program's exit status:
# Wine turns it into the exception's code (5 for an access violation) and prints its backtrace.
# A status above 128 means that Wine's own Linux process was killed by a signal, which Wine 8 does
# now and then as a process ends on a loaded machine, after the program has finished and printed
# its result. That one case is run once more, and said so; any other status stands as it is.
wine "$@"
status=$?
if ((status > 128)); then
  echo "wine-run: Wine was killed by signal $((status - 128)) running $1; running it once more" >&2
  wine "$@"
  status=$?
fi
exit "$status"
