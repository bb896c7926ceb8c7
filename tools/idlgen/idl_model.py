"""Checks a parsed IDL file and resolves its names, types and DISPIDs."""

import copy
import re

from idl_lexer import IdlError
from idl_parser import Coclass, Enum, Interface, Module, Param, TypeSpec

# Standard DISPIDs that id() may name.
NAMED_DISPIDS = {
    "DISPID_UNKNOWN": -1, "DISPID_VALUE": 0, "DISPID_PROPERTYPUT": -3, "DISPID_NEWENUM": -4,
    "DISPID_EVALUATE": -5, "DISPID_CONSTRUCTOR": -6, "DISPID_DESTRUCTOR": -7, "DISPID_COLLECT": -8,
    "DISPID_AUTOSIZE": -500, "DISPID_BACKCOLOR": -501, "DISPID_BACKSTYLE": -502,
    "DISPID_BORDERCOLOR": -503, "DISPID_BORDERSTYLE": -504, "DISPID_BORDERWIDTH": -505,
    "DISPID_DRAWMODE": -507, "DISPID_DRAWSTYLE": -508, "DISPID_DRAWWIDTH": -509,
    "DISPID_FILLCOLOR": -510, "DISPID_FILLSTYLE": -511, "DISPID_FONT": -512,
    "DISPID_FORECOLOR": -513, "DISPID_ENABLED": -514, "DISPID_HWND": -515, "DISPID_TABSTOP": -516,
    "DISPID_TEXT": -517, "DISPID_CAPTION": -518, "DISPID_BORDERVISIBLE": -519,
    "DISPID_APPEARANCE": -520, "DISPID_MOUSEPOINTER": -521, "DISPID_MOUSEICON": -522,
    "DISPID_PICTURE": -523, "DISPID_VALID": -524, "DISPID_READYSTATE": -525,
    "DISPID_REFRESH": -550, "DISPID_DOCLICK": -551, "DISPID_ABOUTBOX": -552,
    "DISPID_CLICK": -600, "DISPID_DBLCLICK": -601, "DISPID_KEYDOWN": -602, "DISPID_KEYPRESS": -603,
    "DISPID_KEYUP": -604, "DISPID_MOUSEDOWN": -605, "DISPID_MOUSEMOVE": -606,
    "DISPID_MOUSEUP": -607, "DISPID_ERROREVENT": -608, "DISPID_READYSTATECHANGE": -609,
}

# name: (category, VT, C++ type)
BASE_TYPES = {
    "BSTR": ("bstr", "VT_BSTR", "BSTR"),
    "VARIANT": ("variant", "VT_VARIANT", "VARIANT"),
    "VARIANT_BOOL": ("scalar", "VT_BOOL", "VARIANT_BOOL"),
    "LONG": ("scalar", "VT_I4", "LONG"),
    "long": ("scalar", "VT_I4", "LONG"),
    "SHORT": ("scalar", "VT_I2", "SHORT"),
    "short": ("scalar", "VT_I2", "SHORT"),
    "INT": ("scalar", "VT_I4", "INT"),
    "int": ("scalar", "VT_I4", "INT"),
    "BYTE": ("scalar", "VT_UI1", "BYTE"),
    "DOUBLE": ("scalar", "VT_R8", "DOUBLE"),
    "double": ("scalar", "VT_R8", "DOUBLE"),
    "FLOAT": ("scalar", "VT_R4", "FLOAT"),
    "float": ("scalar", "VT_R4", "FLOAT"),
    "DATE": ("scalar", "VT_DATE", "DATE"),
    "CURRENCY": ("scalar", "VT_CY", "CY"),
    "CY": ("scalar", "VT_CY", "CY"),
    "OLE_COLOR": ("scalar", "VT_UI4", "OLE_COLOR"),
    "OLE_HANDLE": ("scalar", "VT_UI4", "OLE_HANDLE"),
}
# Platform interfaces: name -> derived from IDispatch
PLATFORM_ITFS = {"IUnknown": False, "IDispatch": True, "IFontDisp": True, "IPictureDisp": True}

INT_RANGES = {
    "VT_I2": (-0x8000, 0x7FFF), "VT_I4": (-0x80000000, 0x7FFFFFFF), "VT_UI1": (0, 0xFF),
    "VT_UI4": (-0x80000000, 0xFFFFFFFF), "VT_BOOL": (-1, 1),
}

CXX_KEYWORDS = set("""
alignas alignof and and_eq asm auto bitand bitor bool break case catch char char8_t char16_t
char32_t class compl concept const consteval constexpr constinit const_cast continue co_await
co_return co_yield decltype default delete do double dynamic_cast else enum explicit export
extern false float for friend goto if inline int long mutable namespace new noexcept not not_eq
nullptr operator or or_eq private protected public register reinterpret_cast requires return
short signed sizeof static static_assert static_cast struct switch template this thread_local
throw true try typedef typeid typename union unsigned using virtual void volatile wchar_t while
xor xor_eq
""".split())
BASE_METHODS = {"QueryInterface", "AddRef", "Release", "GetTypeInfoCount", "GetTypeInfo",
                "GetIDsOfNames", "Invoke"}

INTERFACE_ATTRS = {"object", "uuid", "dual", "oleautomation", "nonextensible", "helpstring",
                   "helpcontext", "pointer_default", "hidden", "restricted"}
DISPINTERFACE_ATTRS = {"uuid", "helpstring", "helpcontext", "hidden", "nonextensible", "restricted"}
COCLASS_ATTRS = {"uuid", "helpstring", "helpcontext", "hidden", "noncreatable", "control",
                 "licensed", "appobject", "restricted"}
COCLASS_ITEM_ATTRS = {"default", "source", "restricted", "defaultvtable"}
LIBRARY_ATTRS = {"uuid", "version", "lcid", "helpstring", "helpfile", "helpcontext", "control",
                 "restricted", "hidden"}
ENUM_ATTRS = {"uuid", "helpstring", "helpcontext", "v1_enum", "hidden", "public"}
ENUM_ITEM_ATTRS = {"helpstring", "helpcontext"}
MODULE_ATTRS = {"uuid", "dllname", "helpstring", "helpcontext", "version"}
MEMBER_FLAGS = {"hidden": "FUNCFLAG_FHIDDEN", "restricted": "FUNCFLAG_FRESTRICTED",
                "bindable": "FUNCFLAG_FBINDABLE", "requestedit": "FUNCFLAG_FREQUESTEDIT",
                "displaybind": "FUNCFLAG_FDISPLAYBIND", "defaultbind": "FUNCFLAG_FDEFAULTBIND",
                "nonbrowsable": "FUNCFLAG_FNONBROWSABLE",
                "defaultcollelem": "FUNCFLAG_FDEFAULTCOLLELEM", "uidefault": "FUNCFLAG_FUIDEFAULT"}
MEMBER_ATTRS = {"id", "propget", "propput", "propputref", "helpstring", "helpcontext"} | set(MEMBER_FLAGS)
DISPPROP_ATTRS = {"id", "helpstring", "helpcontext", "readonly"} | set(MEMBER_FLAGS)
MODULE_FUNC_ATTRS = {"entry", "helpstring", "helpcontext"}
PARAM_ATTRS = {"in", "out", "retval", "optional", "defaultvalue"}
ONE_ARG = {"uuid", "id", "helpstring", "helpcontext", "version", "lcid", "pointer_default",
           "defaultvalue", "dllname", "entry", "helpfile"}


class Type:
    """A resolved value type (what a parameter holds at pointer level 0)."""

    def __init__(self, cat, vt, cxx, text, dispatch=False, ref=None, elem=None):
        self.cat = cat  # bstr, variant, scalar, enum, itf, array
        self.vt = vt  # VT of the value ("VT_I4", "VT_ARRAY | VT_BSTR" ...)
        self.cxx = cxx  # C++ spelling of the value
        self.text = text  # IDL spelling of the value
        self.dispatch = dispatch  # itf: derived from IDispatch
        self.ref = ref  # Enum or Interface of an own type; None for platform types
        self.elem = elem  # array: element Type


class Resolver:
    def __init__(self, idl):
        self.idl = idl
        self.path = idl.path
        self.symbols = {}  # name -> definition (own and imported)
        self.enum_items = {}  # enumerator -> value

    def error(self, line, msg):
        raise IdlError(self.path, line, msg)

    # -- names ------------------------------------------------------------
    def collect(self, f, own):
        for imp in f.imports:
            self.collect(imp, False)
        for d in f.defs:
            d.file_path = f.path
            if not own:
                d.origin = d.origin or f.base
            prev = self.symbols.get(d.name)
            if prev is d:
                continue
            if prev is not None or d.name in BASE_TYPES or d.name in PLATFORM_ITFS:
                self.path = f.path
                self.error(d.line, f"'{d.name}' is defined twice")
            self.symbols[d.name] = d

    def check_attrs(self, attrs, allowed, what):
        for a in attrs.values():
            if a.name not in allowed:
                self.error(a.line, f"attribute '{a.name}' is not supported on {what}")
            if a.name in ONE_ARG and len(a.args) != 1:
                self.error(a.line, f"attribute '{a.name}' takes one argument")
            if a.name not in ONE_ARG and a.args:
                self.error(a.line, f"attribute '{a.name}' takes no argument")

    def uuid(self, attrs, what, line, required=True):
        a = attrs.get("uuid")
        if a is None:
            if required:
                self.error(line, f"{what} needs a uuid")
            return None
        kind, v = a.args[0][0], a.args[0][1]
        if kind == "str" and re.fullmatch(r"[0-9A-Fa-f]{8}(-[0-9A-Fa-f]{4}){3}-[0-9A-Fa-f]{12}", v):
            kind = "guid"
        if kind != "guid":
            self.error(a.line, f"bad uuid for {what}")
        return v.upper()

    def text_attr(self, attrs, name):
        a = attrs.get(name)
        if a is None:
            return None
        if a.args[0][0] != "str":
            self.error(a.line, f"{name} needs a string")
        return a.args[0][1]

    def int_value(self, v, line, what):
        kind = v[0]
        if kind == "int":
            return v[1]
        if kind in ("ident", "neg"):
            name = v[1]
            if name in NAMED_DISPIDS:
                n = NAMED_DISPIDS[name]
            elif name in self.enum_items:
                n = self.enum_items[name]
            else:
                self.error(line, f"unknown constant '{name}' in {what}")
            return -n if kind == "neg" else n
        self.error(line, f"{what} needs an integer")

    # -- types ------------------------------------------------------------
    def value_type(self, spec, line):
        """(Type, pointer level) of a TypeSpec."""
        if spec.elem is not None:
            elem, lvl = self.value_type(spec.elem, line)
            if lvl != 0 or elem.cat == "array":
                self.error(line, f"unsupported SAFEARRAY element type '{spec.elem.text()}'")
            evt = elem.vt
            t = Type("array", f"VT_ARRAY | {evt}", "SAFEARRAY*", f"SAFEARRAY({elem.text})", elem=elem)
            return t, spec.ptr
        name = spec.name
        if name in BASE_TYPES:
            cat, vt, cxx = BASE_TYPES[name]
            return Type(cat, vt, cxx, name), spec.ptr
        if name in PLATFORM_ITFS:
            disp = PLATFORM_ITFS[name]
            t = Type("itf", "VT_DISPATCH" if disp else "VT_UNKNOWN", f"{name}*", f"{name}*", dispatch=disp)
            return t, self.itf_level(spec, line)
        d = self.symbols.get(name)
        if isinstance(d, Enum):
            return Type("enum", "VT_I4", f"::{name}", name, ref=d), spec.ptr
        if isinstance(d, Interface):
            t = Type("itf", "VT_DISPATCH" if d.dispatch else "VT_UNKNOWN", f"::{name}*", f"{name}*",
                     dispatch=d.dispatch, ref=d)
            return t, self.itf_level(spec, line)
        if name in ("HRESULT", "void"):
            self.error(line, f"'{name}' is not a parameter type")
        self.error(line, f"unknown type '{spec.text()}'")

    def itf_level(self, spec, line):
        if spec.ptr == 0:
            self.error(line, f"interface '{spec.name}' must be used through a pointer")
        return spec.ptr - 1

    # -- definitions ------------------------------------------------------
    def resolve(self):
        idl = self.idl
        self.collect(idl, True)
        # enums first: their items are constants for everything else
        for f in self.all_files():
            for d in f.defs:
                if isinstance(d, Enum):
                    self.resolve_enum(d, own=(f is idl))
        for f in self.all_files():
            for d in f.defs:
                if isinstance(d, Interface):
                    self.resolve_interface_header(d, set())
        for f in self.all_files():
            for d in f.defs:
                if isinstance(d, Interface):
                    self.resolve_members(d)
        for f in self.all_files():
            for d in f.defs:
                if isinstance(d, Coclass):
                    self.resolve_coclass(d)
        for d in idl.defs:
            if isinstance(d, Module):
                self.resolve_module(d)
        if idl.library:
            self.resolve_library(idl.library)
        return idl

    def all_files(self):
        seen, out = set(), []

        def walk(f):
            if id(f) in seen:
                return
            seen.add(id(f))
            for i in f.imports:
                walk(i)
            out.append(f)

        walk(self.idl)
        return out

    def resolve_enum(self, en, own):
        self.path = en.file_path
        if own:
            self.check_attrs(en.attrs, ENUM_ATTRS, f"enum {en.name}")
        en.uuid = self.uuid(en.attrs, f"enum {en.name}", en.line, required=False)
        en.helpstring = self.text_attr(en.attrs, "helpstring")
        nxt = 0
        resolved = []
        for name, expr, attrs, line in en.items:
            if own:
                self.check_attrs(attrs, ENUM_ITEM_ATTRS, f"enumerator {name}")
            if name in self.enum_items or name in self.symbols:
                self.error(line, f"'{name}' is defined twice")
            v = nxt if expr is None else self.int_value(expr, line, f"enumerator {name}")
            if not -0x80000000 <= v <= 0x7FFFFFFF:
                self.error(line, f"enumerator {name} does not fit in 32 bits")
            self.enum_items[name] = v
            resolved.append((name, v))
            nxt = v + 1
        en.items = resolved

    def resolve_interface_header(self, itf, visiting):
        if itf.uuid is not None:
            return
        what = f"{'dispinterface' if itf.dispinterface else 'interface'} {itf.name}"
        if itf.name in visiting:
            self.error(itf.line, f"{what} derives from itself")
        visiting.add(itf.name)
        self.path = itf.file_path
        if itf.origin is None:
            self.check_attrs(itf.attrs, DISPINTERFACE_ATTRS if itf.dispinterface else INTERFACE_ATTRS, what)
        itf.helpstring = self.text_attr(itf.attrs, "helpstring")
        if itf.dispinterface:
            itf.dispatch = True
            itf.depth = 1
        elif itf.base in PLATFORM_ITFS and itf.base in ("IUnknown", "IDispatch"):
            itf.dispatch = itf.base == "IDispatch"
            itf.depth = 2 if itf.dispatch else 1
        else:
            base = self.symbols.get(itf.base)
            if not isinstance(base, Interface) or base.dispinterface:
                self.error(itf.line, f"unknown base interface '{itf.base}' of {itf.name}")
            self.resolve_interface_header(base, visiting)
            self.path = itf.file_path
            itf.base_itf = base
            itf.dispatch = base.dispatch
            itf.depth = base.depth + 1
        itf.dual = "dual" in itf.attrs
        if itf.dual and not itf.dispatch:
            self.error(itf.line, f"dual interface {itf.name} must derive from IDispatch")
        itf.uuid = self.uuid(itf.attrs, what, itf.line)

    def resolve_members(self, itf):
        if getattr(itf, "members_done", False):
            return
        itf.members_done = True
        own = itf.origin is None
        if itf.base_itf is not None:
            self.resolve_members(itf.base_itf)
        self.path = itf.file_path
        inherited = []
        for b in itf.chain()[:-1]:
            inherited.extend(b.members)
        by_name = {}
        auto = {}
        for index, m in enumerate(itf.members):
            m.owner = itf
            if m.dispprop:
                self.resolve_dispprop(itf, m, own)
            else:
                self.resolve_member(itf, m, own, "member")
            if m.id is None:
                if itf.dispinterface:
                    self.error(m.line, f"member {m.name} of dispinterface {itf.name} needs an id")
                m.id = auto.get(m.name)
                if m.id is None:
                    m.id = 0x60000000 | (itf.depth << 16) | index
                    if m.kind != "method":
                        auto[m.name] = m.id
            for other in inherited:
                if other.name.lower() == m.name.lower():
                    self.error(m.line, f"{m.name} is already a member of base interface {other.owner.name}")
                if other.id == m.id:
                    self.error(m.line, f"DISPID {m.id} of {m.name} is already used by {other.name} of {other.owner.name}")
            for other in itf.members[:index]:
                if other.name.lower() == m.name.lower() and other.name != m.name:
                    self.error(m.line, f"{m.name} differs from {other.name} only in case")
                if other.name == m.name:
                    if other.kind == m.kind and not (m.dispprop or other.dispprop):
                        self.error(m.line, f"{m.name} is declared twice")
                    if "method" in (other.kind, m.kind) and other.kind != m.kind:
                        self.error(m.line, f"{m.name} is both a method and a property")
                    if other.id != m.id:
                        self.error(m.line, f"the accessors of property {m.name} have different DISPIDs")
                elif other.id == m.id:
                    self.error(m.line, f"DISPID {m.id} of {m.name} is already used by {other.name}")
            by_name.setdefault(m.name, []).append(m)
        # a dispinterface property is one name with two accessors: expand
        if itf.dispinterface:
            expanded = []
            for m in itf.members:
                expanded.extend(getattr(m, "accessors", [m]))
            itf.members = expanded

    def resolve_common(self, m, own, allowed, what):
        if own:
            self.check_attrs(m.attrs, allowed, what)
        if m.name in CXX_KEYWORDS:
            self.error(m.line, f"member name '{m.name}' is a C++ keyword")
        if m.name in BASE_METHODS:
            self.error(m.line, f"member name '{m.name}' clashes with IUnknown/IDispatch")
        a = m.attrs.get("id")
        if a is not None:
            m.id = self.int_value(a.args[0], a.line, "id")
            if not -0x80000000 <= m.id <= 0x7FFFFFFF:
                self.error(a.line, "id does not fit in 32 bits")
        m.helpstring = self.text_attr(m.attrs, "helpstring")
        m.flags = [MEMBER_FLAGS[k] for k in m.attrs if k in MEMBER_FLAGS]

    def resolve_dispprop(self, itf, m, own):
        self.resolve_common(m, own, DISPPROP_ATTRS, f"property {m.name}")
        t, lvl = self.value_type(m.result, m.line)
        if lvl != 0:
            self.error(m.line, f"property {m.name} cannot be a pointer")
        get = copy.copy(m)
        get.kind = "propget"
        get.result_vt = "VT_VOID"
        r = _synth_param(m.name, t, retval=True)
        get.params = [r]
        acc = [get]
        if "readonly" not in m.attrs:
            put = copy.copy(m)
            put.kind = "propput"
            put.result_vt = "VT_VOID"
            put.params = [_synth_param(m.name, t, retval=False)]
            acc.append(put)
        m.kind = "propget"
        m.accessors = acc

    def resolve_member(self, itf, m, own, what, allowed=MEMBER_ATTRS, results=None):
        self.resolve_common(m, own, allowed, f"{what} {m.name}")
        kinds = [k for k in ("propget", "propput", "propputref") if k in m.attrs]
        if len(kinds) > 1:
            self.error(m.line, f"{m.name} has more than one of propget, propput, propputref")
        m.kind = kinds[0] if kinds else "method"
        if results is None:
            results = ("void",) if itf is not None and itf.dispinterface else ("HRESULT",)
        if m.result.name not in results or m.result.ptr or m.result.elem:
            self.error(m.line, f"{m.name} must return {' or '.join(results)}")
        m.result_vt = "VT_VOID" if m.result.name == "void" else "VT_HRESULT"
        names = set()
        optional_seen = None
        for i, p in enumerate(m.params):
            if own:
                self.check_attrs(p.attrs, PARAM_ATTRS, f"parameter {p.name}")
            if p.name in names:
                self.error(p.line, f"parameter {p.name} is declared twice")
            names.add(p.name)
            p.is_in = "in" in p.attrs or "out" not in p.attrs
            p.is_out = "out" in p.attrs
            p.retval = "retval" in p.attrs
            p.optional = "optional" in p.attrs
            t, lvl = self.value_type(p.spec, p.line)
            p.type, p.level = t, lvl
            if lvl > 1:
                self.error(p.line, f"too many pointer levels in '{p.spec.text()}'")
            if p.retval:
                if "out" not in p.attrs or "in" in p.attrs:
                    self.error(p.line, f"retval parameter {p.name} must be [out, retval]")
                if i != len(m.params) - 1:
                    self.error(p.line, f"retval parameter {p.name} must be the last")
            if p.is_out and lvl != 1:
                self.error(p.line, f"[out] parameter {p.name} must be a pointer to its value")
            if p.is_out and not p.retval and t.cat == "array":
                self.error(p.line, f"[out] SAFEARRAY parameter {p.name} is supported only as the retval")
            if p.is_out and p.is_in and t.cat == "itf":
                self.error(p.line, f"[in, out] interface parameter {p.name} is not supported")
            if p.is_in and not p.is_out and lvl == 1 and t.cat in ("itf", "array"):
                self.error(p.line, f"[in] parameter {p.name} has one pointer level too many")
            if p.optional and (t.cat != "variant" or lvl != 0):
                self.error(p.line, f"optional parameter {p.name} must be a VARIANT (use defaultvalue for other types)")
            if "defaultvalue" in p.attrs:
                if p.optional:
                    self.error(p.line, f"parameter {p.name} is both optional and defaultvalue")
                if p.is_out or lvl != 0:
                    self.error(p.line, f"defaultvalue parameter {p.name} must be an [in] value")
                p.default = self.default_value(p, p.attrs["defaultvalue"])
            if p.optional or p.default is not None:
                optional_seen = p
            elif optional_seen is not None and not p.retval:
                self.error(p.line, f"parameter {p.name} follows optional parameter {optional_seen.name}")
        plain = [p for p in m.params if not p.retval]
        if m.kind == "propget":
            if not m.params or not m.params[-1].retval:
                self.error(m.line, f"property get {m.name} needs an [out, retval] parameter")
            if any(p.is_out for p in plain):
                self.error(m.line, f"property get {m.name} has an [out] parameter besides its retval")
        elif m.kind in ("propput", "propputref"):
            if not plain or len(plain) != len(m.params):
                self.error(m.line, f"property put {m.name} needs its value as the last [in] parameter and no retval")
            if any(p.is_out for p in plain):
                self.error(m.line, f"property put {m.name} takes [in] parameters only")
            if plain[-1].optional or plain[-1].default is not None:
                self.error(m.line, f"the value of property put {m.name} cannot be optional")
        for p in m.params:
            if p.name in CXX_KEYWORDS:
                p.name_cxx = p.name + "_"
            else:
                p.name_cxx = p.name

    def default_value(self, p, a):
        v = a.args[0]
        t = p.type
        kind = v[0]
        if t.cat == "bstr":
            if kind != "str":
                self.error(a.line, f"defaultvalue of BSTR parameter {p.name} must be a string")
            return ("str", v[1])
        if t.cat == "variant":
            if kind == "str":
                return ("str", v[1])
            if kind == "float":
                return ("float", v[1])
            return ("int", self.int_value(v, a.line, "defaultvalue"))
        if t.cat == "itf":
            if kind in ("int", "ident") and (v[1] == 0 or v[1] == "NULL"):
                return ("null", None)
            self.error(a.line, f"defaultvalue of interface parameter {p.name} can only be 0")
        if t.cat == "enum":
            if kind == "ident" and v[1] in [n for n, _ in t.ref.items]:
                return ("enum", v[1])
            return ("int", self.int_value(v, a.line, "defaultvalue"))
        if t.cat == "scalar":
            if t.vt == "VT_CY":
                self.error(a.line, f"defaultvalue is not supported for CURRENCY parameter {p.name}")
            if t.vt in ("VT_R4", "VT_R8", "VT_DATE"):
                if kind == "float":
                    return ("float", v[1])
                return ("int", self.int_value(v, a.line, "defaultvalue"))
            if kind == "ident" and v[1] in ("TRUE", "FALSE", "VARIANT_TRUE", "VARIANT_FALSE"):
                truth = v[1] in ("TRUE", "VARIANT_TRUE")
                n = (-1 if t.vt == "VT_BOOL" else 1) if truth else 0
            else:
                n = self.int_value(v, a.line, "defaultvalue")
            lo, hi = INT_RANGES[t.vt]
            if not lo <= n <= hi:
                self.error(a.line, f"defaultvalue {n} does not fit parameter {p.name}")
            return ("int", n)
        self.error(a.line, f"defaultvalue is not supported for parameter {p.name}")

    def resolve_coclass(self, cc):
        self.path = cc.file_path
        self.check_attrs(cc.attrs, COCLASS_ATTRS, f"coclass {cc.name}")
        cc.uuid = self.uuid(cc.attrs, f"coclass {cc.name}", cc.line)
        cc.helpstring = self.text_attr(cc.attrs, "helpstring")
        seen = set()
        defaults = {}
        for kw, name, attrs, line in cc.impls:
            self.check_attrs(attrs, COCLASS_ITEM_ATTRS, f"{kw} {name} of coclass {cc.name}")
            d = self.symbols.get(name)
            if name in PLATFORM_ITFS:
                self.error(line, f"coclass {cc.name} can list only interfaces of its own libraries")
            if not isinstance(d, Interface) or d.dispinterface != (kw == "dispinterface"):
                self.error(line, f"unknown {kw} '{name}' in coclass {cc.name}")
            if name in seen:
                self.error(line, f"{name} is listed twice in coclass {cc.name}")
            seen.add(name)
            flags = [f for f in ("default", "source", "restricted", "defaultvtable") if f in attrs]
            if "default" in flags:
                key = "source" in flags
                if key in defaults:
                    self.error(line, f"coclass {cc.name} has two default {'source ' if key else ''}interfaces")
                defaults[key] = name
            cc.resolved.append((d, flags))

    def resolve_module(self, mod):
        self.path = mod.file_path
        self.check_attrs(mod.attrs, MODULE_ATTRS, f"module {mod.name}")
        mod.uuid = self.uuid(mod.attrs, f"module {mod.name}", mod.line, required=False)
        mod.helpstring = self.text_attr(mod.attrs, "helpstring")
        names = set()
        for i, m in enumerate(mod.members):
            self.resolve_member(None, m, True, "function", allowed=MODULE_FUNC_ATTRS,
                                results=("void", "HRESULT"))
            if m.name in names:
                self.error(m.line, f"function {m.name} is declared twice")
            names.add(m.name)
            m.id = 0x60000000 + i
            m.owner = mod

    def resolve_library(self, lib):
        self.path = self.idl.path
        self.check_attrs(lib.attrs, LIBRARY_ATTRS, f"library {lib.name}")
        lib.uuid = self.uuid(lib.attrs, f"library {lib.name}", lib.line)
        lib.helpstring = self.text_attr(lib.attrs, "helpstring")
        a = lib.attrs.get("version")
        if a is not None:
            v = a.args[0]
            text = v[2] if v[0] == "float" else str(v[1]) if v[0] == "int" else None
            m = re.fullmatch(r"(\d+)(?:\.(\d+))?", text or "")
            if not m or int(m.group(1)) > 0xFFFF or int(m.group(2) or 0) > 0xFFFF:
                self.error(a.line, "version needs the form major.minor")
            lib.version = (int(m.group(1)), int(m.group(2) or 0))
        a = lib.attrs.get("lcid")
        if a is not None:
            lib.lcid = self.int_value(a.args[0], a.line, "lcid")


def _synth_param(name, t, retval):
    p = Param(name if not retval else "pVal", TypeSpec(t.text, 1 if retval else 0, 0), {}, 0)
    p.type = t
    p.level = 1 if retval else 0
    p.is_in = not retval
    p.is_out = retval
    p.retval = retval
    p.name_cxx = p.name
    return p


def resolve(idl):
    return Resolver(idl).resolve()
