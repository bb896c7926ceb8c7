"""Parser for the IDL subset the libraries are written in.

What is read (anything else is an error with its file and line):
  import "file.idl";            platform files (oaidl.idl, ocidl.idl, ...) are
                                 ignored, other files are read for their types
  importlib("stdole2.tlb");     inside a library; stdole only
  typedef [attrs] enum [Tag] { A = 0, B, ... } Name;
  [attrs] interface X : Base { [attrs] HRESULT M([attrs] T p, ...); ... };
  [attrs] dispinterface D { properties: [id(n)] T P; methods: [id(n)] void E(...); };
  [attrs] coclass C { [default] interface I; [default, source] dispinterface D; };
  [attrs] module M { [attrs] void F(...); };
  [attrs] library L { ... };
"""

import os

from idl_lexer import IdlError, tokenize


# ---------------------------------------------------------------------------
# Model
# ---------------------------------------------------------------------------
class Attr:
    def __init__(self, name, args, line):
        self.name = name
        self.args = args  # list of values: (kind, value)
        self.line = line


class TypeSpec:
    """A type as written: a name or SAFEARRAY(elem), then pointer levels."""

    def __init__(self, name, ptr, line, elem=None):
        self.name = name
        self.ptr = ptr
        self.line = line
        self.elem = elem  # TypeSpec of a SAFEARRAY's element

    def text(self):
        base = f"SAFEARRAY({self.elem.text()})" if self.elem else self.name
        return base + "*" * self.ptr


class Param:
    def __init__(self, name, spec, attrs, line):
        self.name = name
        self.spec = spec
        self.attrs = attrs
        self.line = line
        # resolved
        self.type = None
        self.is_in = self.is_out = self.retval = self.optional = False
        self.default = None  # (kind, value) of defaultvalue
        self.level = 0  # 0: the value, 1: a pointer to it


class Member:
    def __init__(self, name, result, params, attrs, line):
        self.name = name
        self.result = result  # TypeSpec ('HRESULT', 'void', ...)
        self.params = params
        self.attrs = attrs
        self.line = line
        # resolved
        self.kind = "method"  # method, propget, propput, propputref
        self.id = None
        self.flags = []
        self.helpstring = None
        self.owner = None
        self.dispprop = False  # a property of a dispinterface's properties: section

    @property
    def cxx_name(self):
        prefix = {"method": "", "propget": "get_", "propput": "put_", "propputref": "putref_"}
        return prefix[self.kind] + self.name


class Interface:
    def __init__(self, name, base, attrs, line, dispinterface=False):
        self.name = name
        self.base = base  # name; None for a dispinterface
        self.attrs = attrs
        self.line = line
        self.dispinterface = dispinterface
        self.members = []
        self.origin = None  # header of an imported file, None when defined here
        # resolved
        self.uuid = None
        self.base_itf = None  # Interface, or None for IUnknown / IDispatch
        self.dispatch = False  # derived from IDispatch, or a dispinterface
        self.depth = 0
        self.dual = False
        self.helpstring = None

    def chain(self):
        """Own interfaces from the top base down to this one."""
        out = []
        itf = self
        while itf is not None:
            out.append(itf)
            itf = itf.base_itf
        return list(reversed(out))


class Enum:
    def __init__(self, name, attrs, line):
        self.name = name
        self.attrs = attrs
        self.line = line
        self.items = []  # [name, expr or None, attrs, line] -> resolved to [name, value]
        self.origin = None
        self.uuid = None
        self.helpstring = None


class Coclass:
    def __init__(self, name, attrs, line):
        self.name = name
        self.attrs = attrs
        self.line = line
        self.impls = []  # (keyword, name, attrs, line)
        self.origin = None
        self.uuid = None
        self.helpstring = None
        self.resolved = []  # (Interface, flags list)


class Module:
    def __init__(self, name, attrs, line):
        self.name = name
        self.attrs = attrs
        self.line = line
        self.members = []
        self.origin = None
        self.uuid = None
        self.helpstring = None


class Library:
    def __init__(self, name, attrs, line):
        self.name = name
        self.attrs = attrs
        self.line = line
        self.uuid = None
        self.version = (1, 0)
        self.lcid = 0
        self.helpstring = None


class IdlFile:
    def __init__(self, path):
        self.path = path
        self.base = os.path.splitext(os.path.basename(path))[0]
        self.imports = []  # IdlFile of each imported own file
        self.defs = []  # definitions in order
        self.library = None


# ---------------------------------------------------------------------------
# Parser
# ---------------------------------------------------------------------------
PLATFORM_IMPORTS = {"oaidl.idl", "ocidl.idl", "objidl.idl", "unknwn.idl", "wtypes.idl", "oleidl.idl"}
STDOLE = {"stdole2.tlb", "stdole32.tlb"}


class Parser:
    def __init__(self, text, path):
        self.path = path
        self.toks = tokenize(text, path)
        self.pos = 0

    # token helpers
    def peek(self, k=0):
        return self.toks[min(self.pos + k, len(self.toks) - 1)]

    def next(self):
        t = self.toks[self.pos]
        if t.kind != "eof":
            self.pos += 1
        return t

    def error(self, msg, tok=None):
        tok = tok or self.peek()
        raise IdlError(self.path, tok.line, msg)

    def describe(self, tok):
        if tok.kind == "eof":
            return "end of file"
        if tok.kind == "str":
            return f'"{tok.value}"'
        return f"'{tok.value}'"

    def is_punct(self, p, k=0):
        t = self.peek(k)
        return t.kind == "punct" and t.value == p

    def is_ident(self, name=None, k=0):
        t = self.peek(k)
        return t.kind == "ident" and (name is None or t.value == name)

    def accept(self, p):
        if self.is_punct(p):
            self.next()
            return True
        return False

    def expect(self, p, what=None):
        t = self.peek()
        if t.kind != "punct" or t.value != p:
            self.error(f"expected '{p}'{' ' + what if what else ''}, found {self.describe(t)}")
        return self.next()

    def ident(self, what="a name"):
        t = self.peek()
        if t.kind != "ident":
            self.error(f"expected {what}, found {self.describe(t)}")
        return self.next()

    def string(self, what="a string"):
        t = self.peek()
        if t.kind != "str":
            self.error(f"expected {what}, found {self.describe(t)}")
        return self.next()

    # values and attributes
    def value(self):
        t = self.peek()
        if t.kind == "punct" and t.value == "-":
            self.next()
            v = self.value()
            if v[0] == "int":
                return ("int", -v[1])
            if v[0] == "float":
                return ("float", -v[1])
            if v[0] == "ident":
                return ("neg", v[1])
            self.error("'-' needs a number or a constant", t)
        if t.kind == "num":
            self.next()
            text = t.value.rstrip("uUlL")
            if "." in text:
                return ("float", float(text), t.value)
            return ("int", int(text, 0))
        if t.kind == "guid":
            self.next()
            return ("guid", t.value)
        if t.kind == "str":
            self.next()
            return ("str", t.value)
        if t.kind == "ident":
            self.next()
            return ("ident", t.value)
        self.error(f"expected a value, found {self.describe(t)}")

    def attrs(self):
        """[a, b(x), ...] -> {name: Attr}; empty when there is no block."""
        out = {}
        if not self.is_punct("["):
            return out
        self.next()
        while True:
            t = self.ident("an attribute")
            args = []
            if self.accept("("):
                if not self.is_punct(")"):
                    while True:
                        args.append(self.value())
                        if not self.accept(","):
                            break
                self.expect(")", f"after the arguments of {t.value}")
            if t.value in out:
                self.error(f"attribute '{t.value}' given twice", t)
            out[t.value] = Attr(t.value, args, t.line)
            if self.accept("]"):
                break
            self.expect(",", "or ']' in the attribute list")
        return out

    def type_spec(self):
        t = self.ident("a type")
        if t.value in ("const", "unsigned", "signed", "struct", "union", "char", "wchar_t", "hyper"):
            self.error(f"unsupported type '{t.value}'", t)
        elem = None
        if t.value == "SAFEARRAY":
            self.expect("(", "after SAFEARRAY")
            elem = self.type_spec()
            self.expect(")", "after the SAFEARRAY element type")
        ptr = 0
        while self.accept("*"):
            ptr += 1
        return TypeSpec(t.value, ptr, t.line, elem)

    # definitions
    def parse_file(self, idl):
        while self.peek().kind != "eof":
            self.item(idl, in_library=False)
        return idl

    def item(self, idl, in_library):
        t = self.peek()
        if self.accept(";"):
            return
        if self.is_ident("import"):
            self.next()
            while True:
                s = self.string("a file name after import")
                idl.pending_imports.append((s.value, s.line))
                if not self.accept(","):
                    break
            self.expect(";", "after import")
            return
        if self.is_ident("importlib"):
            self.next()
            self.expect("(")
            s = self.string("a type library name")
            self.expect(")")
            self.expect(";", "after importlib")
            if s.value.lower() not in STDOLE:
                self.error(f'importlib("{s.value}") is not supported: import the library\'s .idl file instead', s)
            return
        if self.is_ident("cpp_quote"):
            self.error("cpp_quote is not supported")
        attrs = self.attrs()
        kw = self.ident("a definition")
        if kw.value == "typedef":
            idl.defs.append(self.typedef(attrs))
        elif kw.value == "interface":
            d = self.interface(attrs, kw)
            if d:
                idl.defs.append(d)
        elif kw.value == "dispinterface":
            d = self.dispinterface(attrs, kw)
            if d:
                idl.defs.append(d)
        elif kw.value == "coclass":
            idl.defs.append(self.coclass(attrs, kw))
        elif kw.value == "module":
            idl.defs.append(self.module(attrs, kw))
        elif kw.value == "library":
            if in_library:
                self.error("a library inside a library", kw)
            if idl.library:
                self.error("a second library", kw)
            name = self.ident("the library name")
            idl.library = Library(name.value, attrs, name.line)
            self.expect("{", "after the library name")
            while not self.is_punct("}"):
                if self.peek().kind == "eof":
                    self.error("unterminated library")
                self.item(idl, in_library=True)
            self.expect("}")
            self.accept(";")
        elif kw.value == "enum":
            self.error("an enum must be declared through typedef", kw)
        else:
            self.error(f"unsupported definition '{kw.value}'", kw)

    def typedef(self, attrs):
        inner = self.attrs()
        for k, v in inner.items():
            if k in attrs:
                self.error(f"attribute '{k}' given twice", v)
            attrs[k] = v
        kw = self.ident("enum")
        if kw.value != "enum":
            self.error(f"only enum typedefs are supported, found '{kw.value}'", kw)
        tag = None
        if self.is_ident():
            tag = self.next().value
        en = Enum(tag, attrs, kw.line)
        self.expect("{", "after enum")
        while not self.is_punct("}"):
            item_attrs = self.attrs()
            name = self.ident("an enumerator")
            expr = None
            if self.accept("="):
                expr = self.value()
            en.items.append([name.value, expr, item_attrs, name.line])
            if not self.accept(","):
                break
        self.expect("}", "at the end of the enum")
        name = self.ident("the enum's name")
        if tag and tag != name.value:
            self.error(f"enum tag '{tag}' differs from its typedef name '{name.value}'", name)
        en.name = name.value
        en.line = name.line
        self.expect(";", "after the enum")
        return en

    def params(self):
        self.expect("(", "before the parameters")
        out = []
        if self.is_ident("void") and self.is_punct(")", 1):
            self.next()
        while not self.is_punct(")"):
            attrs = self.attrs()
            spec = self.type_spec()
            if spec.name == "void" and spec.ptr == 0:
                self.error("'void' parameter", self.toks[self.pos - 1])
            name = self.ident("a parameter name")
            if self.is_punct("["):
                self.error("array parameters are not supported")
            out.append(Param(name.value, spec, attrs, name.line))
            if not self.accept(","):
                break
        self.expect(")", "after the parameters")
        return out

    def member(self, allow_stdcall=False):
        attrs = self.attrs()
        result = self.type_spec()
        if allow_stdcall and self.is_ident() and self.peek().value in ("__stdcall", "_stdcall", "STDAPICALLTYPE"):
            self.next()
        name = self.ident("a member name")
        params = self.params()
        self.expect(";", "after the member")
        return Member(name.value, result, params, attrs, name.line)

    def interface(self, attrs, kw):
        name = self.ident("the interface name")
        if self.accept(";"):
            if attrs:
                self.error("attributes on a forward declaration", kw)
            return None  # forward declaration or mention inside the library
        if not self.accept(":"):
            self.error(f"interface {name.value} needs a base interface")
        base = self.ident("the base interface")
        itf = Interface(name.value, base.value, attrs, name.line)
        self.expect("{", "after the interface header")
        while not self.is_punct("}"):
            if self.peek().kind == "eof":
                self.error(f"unterminated interface {name.value}")
            itf.members.append(self.member())
        self.expect("}")
        self.accept(";")
        return itf

    def dispinterface(self, attrs, kw):
        name = self.ident("the dispinterface name")
        if self.accept(";"):
            return None
        itf = Interface(name.value, None, attrs, name.line, dispinterface=True)
        self.expect("{", "after the dispinterface name")
        section = None
        while not self.is_punct("}"):
            if self.peek().kind == "eof":
                self.error(f"unterminated dispinterface {name.value}")
            if self.is_ident("properties") and self.is_punct(":", 1):
                self.next()
                self.next()
                section = "properties"
                continue
            if self.is_ident("methods") and self.is_punct(":", 1):
                self.next()
                self.next()
                section = "methods"
                continue
            if self.is_ident("interface"):
                self.error("dispinterface over an interface is not supported")
            if section is None:
                self.error("expected 'properties:' or 'methods:'")
            if section == "properties":
                a = self.attrs()
                spec = self.type_spec()
                pname = self.ident("a property name")
                self.expect(";", "after the property")
                m = Member(pname.value, spec, [], a, pname.line)
                m.dispprop = True
                itf.members.append(m)
            else:
                itf.members.append(self.member())
        self.expect("}")
        self.accept(";")
        return itf

    def coclass(self, attrs, kw):
        name = self.ident("the coclass name")
        cc = Coclass(name.value, attrs, name.line)
        self.expect("{", "after the coclass name")
        while not self.is_punct("}"):
            a = self.attrs()
            k = self.ident("interface or dispinterface")
            if k.value not in ("interface", "dispinterface"):
                self.error(f"expected interface or dispinterface, found '{k.value}'", k)
            n = self.ident("an interface name")
            self.expect(";", "after the interface")
            cc.impls.append((k.value, n.value, a, n.line))
        self.expect("}")
        self.accept(";")
        return cc

    def module(self, attrs, kw):
        name = self.ident("the module name")
        mod = Module(name.value, attrs, name.line)
        self.expect("{", "after the module name")
        while not self.is_punct("}"):
            if self.peek().kind == "eof":
                self.error(f"unterminated module {name.value}")
            if self.is_ident("const"):
                self.error("module constants are not supported")
            mod.members.append(self.member(allow_stdcall=True))
        self.expect("}")
        self.accept(";")
        return mod


def parse_path(path, include_dirs, cache=None, stack=None):
    """Parses a file and the own files it imports (each once)."""
    cache = {} if cache is None else cache
    stack = [] if stack is None else stack
    key = os.path.abspath(path)
    if key in cache:
        return cache[key]
    try:
        with open(path, encoding="utf-8") as f:
            text = f.read()
    except OSError as e:
        raise IdlError(path, 0, f"cannot read the file: {e.strerror}")
    except UnicodeDecodeError:
        raise IdlError(path, 0, "the file is not UTF-8 text")
    idl = IdlFile(path)
    idl.pending_imports = []
    Parser(text, path).parse_file(idl)
    stack.append(key)
    for name, line in idl.pending_imports:
        if os.path.basename(name).lower() in PLATFORM_IMPORTS:
            continue
        found = None
        for d in [os.path.dirname(path)] + list(include_dirs):
            cand = os.path.join(d, name)
            if os.path.isfile(cand):
                found = cand
                break
        if not found:
            raise IdlError(path, line, f'cannot find the imported file "{name}"')
        if os.path.abspath(found) in stack:
            raise IdlError(path, line, f'"{name}" imports itself')
        idl.imports.append(parse_path(found, include_dirs, cache, stack))
    stack.pop()
    cache[key] = idl
    return idl
