#!/usr/bin/env python3
"""Type-library generator.

    idlgen.py --out DIR [-I DIR]... FILE.idl

Reads FILE.idl (the IDL subset described in idl_parser.py) and writes
DIR/<name>_i.h (enums, interfaces, GUID declarations, event proxies) and
DIR/<name>_i.cpp (GUID definitions, type-information tables, invokers).
Errors are reported as "file:line: error: message" with exit status 1.
"""

import argparse
import os
import sys

# Keep the source tree free of compiled files.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from idl_emit import Emitter  # noqa: E402
from idl_lexer import IdlError  # noqa: E402
from idl_model import resolve  # noqa: E402
from idl_parser import parse_path  # noqa: E402


def write_if_changed(path, text):
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except OSError:
        pass
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(tmp, path)


def main(argv):
    ap = argparse.ArgumentParser(description="Generate C++ interfaces and type information from IDL.")
    ap.add_argument("--out", required=True, help="output folder")
    ap.add_argument("-I", dest="include", action="append", default=[], help="folder searched for imported files")
    ap.add_argument("idl", help="the IDL file")
    args = ap.parse_args(argv)
    try:
        idl = resolve(parse_path(args.idl, args.include))
        em = Emitter(idl, os.path.basename(args.idl))
        header, source = em.header(), em.source()
    except IdlError as e:
        print(str(e), file=sys.stderr)
        return 1
    os.makedirs(args.out, exist_ok=True)
    write_if_changed(os.path.join(args.out, f"{idl.base}_i.h"), header)
    write_if_changed(os.path.join(args.out, f"{idl.base}_i.cpp"), source)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
