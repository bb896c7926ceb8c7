#!/usr/bin/env python3
"""Each component library exports its four entry points and nothing else.

A component library that exported its copies of inline functions or type
information would have the platform libraries it loads bind to them; they
would then keep it loaded from below, and the release of its resource
library from its module object at exit could unmap it while that
destructor runs.

    check_exports.py NM LIBRARY...
"""
import subprocess
import sys

ENTRY_POINTS = {"DllGetClassObject", "DllCanUnloadNow", "DllRegisterServer", "DllUnregisterServer"}
LINKER = {"_edata", "_end", "__bss_start", "_init", "_fini"}


def main():
    nm, libraries = sys.argv[1], sys.argv[2:]
    failed = False
    for library in libraries:
        out = subprocess.run([nm, "-D", "--defined-only", library], capture_output=True, text=True, check=True)
        names = {line.split()[-1] for line in out.stdout.splitlines() if line.strip()}
        missing = ENTRY_POINTS - names
        extra = sorted(names - ENTRY_POINTS - LINKER)
        if missing:
            print(f"{library}: entry points missing: {sorted(missing)}")
            failed = True
        if extra:
            print(f"{library}: exports {len(extra)} more symbols, such as {extra[:5]}")
            failed = True
    if not failed:
        print(f"{len(libraries)} libraries export their entry points only")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
