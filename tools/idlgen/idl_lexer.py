"""Tokens of an IDL file."""

import re


class IdlError(Exception):
    """An error in an IDL file, reported as "file:line: error: message"."""

    def __init__(self, path, line, message):
        super().__init__(f"{path}:{line}: error: {message}")
        self.path = path
        self.line = line


class Token:
    __slots__ = ("kind", "value", "line")

    def __init__(self, kind, value, line):
        self.kind = kind  # 'ident', 'num', 'str', 'guid', 'punct', 'eof'
        self.value = value
        self.line = line

    def __repr__(self):
        return f"Token({self.kind}, {self.value!r}, {self.line})"


_TOKEN = re.compile(
    r"""
    (?P<ws>[ \t\r\f\v]+)
  | (?P<nl>\n)
  | (?P<lcomment>//[^\n]*)
  | (?P<bcomment>/\*)
  | (?P<guid>[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}(?![0-9A-Za-z_]))
  | (?P<num>0[xX][0-9A-Fa-f]+[uUlL]*|[0-9]+\.[0-9]+|[0-9]+[uUlL]*)
  | (?P<ident>[A-Za-z_][A-Za-z0-9_]*)
  | (?P<str>"(?:[^"\\\n]|\\.)*")
  | (?P<pp>\#[^\n]*)
  | (?P<punct>[\[\](){};,:*=\-.<>|+])
    """,
    re.VERBOSE,
)

_ESCAPES = {"n": "\n", "t": "\t", "r": "\r", "\\": "\\", '"': '"', "'": "'", "0": "\0"}

# Preprocessor lines that IDL files carry for the C++ side and that say
# nothing the generator needs (the standard DISPIDs are known here).
_IGNORED_INCLUDES = {"olectl.h", "idispids.h", "olectl.idl"}


def _unescape(text, path, line):
    out = []
    i = 0
    while i < len(text):
        ch = text[i]
        if ch == "\\":
            nxt = text[i + 1]
            if nxt not in _ESCAPES:
                raise IdlError(path, line, f"unsupported escape \\{nxt} in string")
            out.append(_ESCAPES[nxt])
            i += 2
        else:
            out.append(ch)
            i += 1
    return "".join(out)


def tokenize(text, path):
    tokens = []
    pos = 0
    line = 1
    n = len(text)
    while pos < n:
        m = _TOKEN.match(text, pos)
        if not m:
            raise IdlError(path, line, f"unexpected character {text[pos]!r}")
        kind = m.lastgroup
        value = m.group(kind)
        if kind == "nl":
            line += 1
        elif kind in ("ws", "lcomment"):
            pass
        elif kind == "bcomment":
            end = text.find("*/", m.end())
            if end < 0:
                raise IdlError(path, line, "unterminated comment")
            line += text.count("\n", pos, end)
            pos = end + 2
            continue
        elif kind == "pp":
            inc = re.match(r'#\s*include\s*[<"]([^>"]+)[>"]\s*$', value)
            if not inc or inc.group(1).lower() not in _IGNORED_INCLUDES:
                raise IdlError(path, line, f"unsupported preprocessor line: {value.strip()}")
        elif kind == "str":
            tokens.append(Token("str", _unescape(value[1:-1], path, line), line))
        elif kind == "num":
            tokens.append(Token("num", value, line))
        else:
            tokens.append(Token(kind, value, line))
        pos = m.end()
    tokens.append(Token("eof", None, line))
    return tokens
