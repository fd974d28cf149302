#!/usr/bin/python3
"""Starts Debian's Orca with the given arguments, its debug file written line by line.

Orca opens its debug file with a block buffer: what it says last stays in the buffer while it
waits for the next event, so a reader of the file would take an idle Orca for a stuck one."""

import builtins
import runpy
import sys

ORCA = "/usr/bin/orca"


def line_buffered_open(file, mode="r", *args, **kwargs):
    if "w" in mode and not args and "buffering" not in kwargs:
        kwargs["buffering"] = 1
    return builtins.open(file, mode, *args, **kwargs)


sys.argv = [ORCA] + sys.argv[1:]
# Only the launcher script's own open() (that of the debug file) is replaced, not Orca's modules'.
runpy.run_path(ORCA, init_globals={"open": line_buffered_open}, run_name="__main__")
