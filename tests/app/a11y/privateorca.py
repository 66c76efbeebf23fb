# Starts Orca for one check, on that check's private buses, as Debian's
# /usr/bin/orca would start, with two differences:
# - Orca looks for other Orcas of the same user and either ends (without
#   --replace) or kills them (with it). Another test run on the shared
#   machine may run its own Orca on its own buses: this one neither ends
#   nor kills, and keeps the name python3, so that no other Orca counts it.
# - Its debug file is written line by line instead of in blocks, so that
#   the check can read each phrase as Orca speaks it.
# Usage: privateorca.py DEBUG_FILE
import runpy
import sys

ORCA = "/usr/bin/orca"


def main():
    debug_file = sys.argv[1]

    def line_buffered_open(file, mode="r", *args, **kwargs):
        if file == debug_file and "w" in mode:
            return open(file, mode, buffering=1, encoding="utf-8")
        return open(file, mode, *args, **kwargs)

    launcher = runpy.run_path(ORCA, init_globals={"open": line_buffered_open}, run_name="orca_launcher")
    start = launcher["main"]
    start.__globals__["otherOrcas"] = lambda: []
    start.__globals__["setProcessName"] = lambda name: None
    sys.argv = [ORCA, "--debug-file=" + debug_file]
    return start()


if __name__ == "__main__":
    sys.exit(main())
