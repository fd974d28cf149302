#!/usr/bin/python3
"""Runs one real-window flow in a session of its own.

    run_flow.py FLOW --app PATH --standin PATH --artifacts DIR --source DIR

The flow passes when its steps pass and the program ends with no sanitizer report."""

import argparse
import os
import sys
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from window_session import FlowFailure, Session, run_outer  # noqa: E402


def parse(argv):
    p = argparse.ArgumentParser()
    p.add_argument("flow")
    p.add_argument("--app", required=True)
    p.add_argument("--standin", required=True)
    p.add_argument("--artifacts", required=True)
    p.add_argument("--source", required=True)
    p.add_argument("--inner", action="store_true")
    return p.parse_args(argv)


def inner(args):
    import flows  # imported inside the session: AT-SPI reads the session bus at import
    from desktop import Desktop

    flow = flows.FLOWS.get(args.flow)
    if flow is None:
        print(f"unknown flow {args.flow}; known: {', '.join(sorted(flows.FLOWS))}")
        return 2
    session = Session(args.flow, args.app, args.standin, args.artifacts, args.source)
    started = time.monotonic()
    try:
        session.start_desktop()
        flow(session, Desktop(session))
        print(f"{args.flow}: passed in {time.monotonic() - started:.1f} s", flush=True)
        return 0
    except FlowFailure as e:
        print(f"{args.flow}: FAILED after {time.monotonic() - started:.1f} s\n{e}", flush=True)
        if session.app is not None and session.app_faults():
            print(session.describe_app_end(), flush=True)
        return 1
    except Exception:
        traceback.print_exc()
        shot = session.screenshot("error")
        print(f"{args.flow}: ERROR after {time.monotonic() - started:.1f} s; screenshot: {shot}", flush=True)
        return 1
    finally:
        session.stop_all()


def main():
    args = parse(sys.argv[1:])
    if args.inner:
        return inner(args)
    rest = [a for a in sys.argv[1:]]
    return run_outer([os.path.abspath(__file__)], rest, args.artifacts)


if __name__ == "__main__":
    sys.exit(main())
