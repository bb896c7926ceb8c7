"""Writes the C++ header and source of a resolved IDL file."""

from idl_parser import Coclass, Enum, Interface, Module

VT_FIELD = {
    "VT_I2": "iVal", "VT_I4": "lVal", "VT_UI1": "bVal", "VT_UI4": "ulVal", "VT_R4": "fltVal",
    "VT_R8": "dblVal", "VT_BOOL": "boolVal", "VT_DATE": "date", "VT_CY": "cyVal",
}
VT_CXX = {
    "VT_I2": "SHORT", "VT_I4": "LONG", "VT_UI1": "BYTE", "VT_UI4": "ULONG", "VT_R4": "FLOAT",
    "VT_R8": "DOUBLE", "VT_BOOL": "VARIANT_BOOL", "VT_DATE": "DATE",
}
INVOKEKIND = {"method": "INVOKE_FUNC", "propget": "INVOKE_PROPERTYGET",
              "propput": "INVOKE_PROPERTYPUT", "propputref": "INVOKE_PROPERTYPUTREF"}


def cstr(s):
    if s is None:
        return "nullptr"
    out = []
    for ch in s:
        o = ord(ch)
        if ch == "\\":
            out.append("\\\\")
        elif ch == '"':
            out.append('\\"')
        elif ch == "?":
            out.append("\\?")  # no trigraphs
        elif o < 0x20 or o == 0x7F:
            out.append(f"\\x{o:02x}\"u\"")
        elif o < 0x80:
            out.append(ch)
        elif o < 0x10000:
            out.append(f"\\u{o:04x}")
        else:
            out.append(f"\\U{o:08x}")
    return 'u"' + "".join(out) + '"'


def guid_literal(text):
    h = text.replace("-", "")
    parts = [f"0x{h[0:8]}", f"0x{h[8:12]}", f"0x{h[12:16]}"]
    parts += [f"0x{h[i:i + 2]}" for i in range(16, 32, 2)]
    return f"MakeGuid({', '.join(parts)})"


def dispid(n):
    if n < 0:
        return str(n)
    if n >= 0x10000:
        return f"0x{n:08X}"
    return str(n)


def guid_name(d):
    if isinstance(d, Interface):
        return ("DIID_" if d.dispinterface else "IID_") + d.name
    if isinstance(d, Coclass):
        return "CLSID_" + d.name
    return None


def cxx_param_type(p):
    return p.type.cxx + "*" * p.level


def param_vt(p):
    vt = p.type.vt
    return f"VT_BYREF | {vt}" if p.level else vt


def itf_cxx(t):
    """The interface type name of an itf Type (without the pointer)."""
    return t.cxx[:-1]


class Emitter:
    def __init__(self, idl, source_name):
        self.idl = idl
        self.source_name = source_name
        self.own = list(idl.defs)
        self.interfaces = [d for d in self.own if isinstance(d, Interface)]
        self.enums = [d for d in self.own if isinstance(d, Enum)]
        self.coclasses = [d for d in self.own if isinstance(d, Coclass)]
        self.modules = [d for d in self.own if isinstance(d, Module)]

    # -- shared -------------------------------------------------------------
    def ordered_interfaces(self):
        done, out = set(), []

        def visit(itf):
            if itf.name in done or itf.origin is not None:
                return
            if itf.base_itf is not None:
                visit(itf.base_itf)
            done.add(itf.name)
            out.append(itf)

        for itf in self.interfaces:
            visit(itf)
        return out

    def vtable_sources(self):
        """Interfaces (not dispinterfaces) that a coclass of this file sources,
        unless the imported file that defines one has its proxy already."""
        def sourced(coclasses):
            out = []
            for cc in coclasses:
                for itf, flags in cc.resolved:
                    if "source" in flags and not itf.dispinterface and itf not in out:
                        out.append(itf)
            return out

        elsewhere = []
        for f in self.all_imports(self.idl):
            elsewhere += [i for i in sourced(d for d in f.defs if isinstance(d, Coclass))
                          if i.origin == f.base]
        return [i for i in sourced(self.coclasses) if i not in elsewhere]

    def all_imports(self, f, seen=None):
        seen = set() if seen is None else seen
        out = []
        for imp in f.imports:
            if id(imp) not in seen:
                seen.add(id(imp))
                out.append(imp)
                out += self.all_imports(imp, seen)
        return out

    def dispinterfaces(self):
        return [d for d in self.interfaces if d.dispinterface]

    # -- header -------------------------------------------------------------
    def header(self):
        idl = self.idl
        w = []
        w.append(f"// {idl.base}_i.h: interfaces of {self.source_name}, written by tools/idlgen.")
        w.append("// Do not edit: change the IDL file instead.")
        w.append("#pragma once")
        w.append("")
        w.append('#include "com/types.h"')
        w.append('#include "com/dispatch.h"')
        proxies = self.dispinterfaces() or self.vtable_sources()
        if proxies:
            w.append('#include "com/connpt.h"')
        for imp in idl.imports:
            w.append(f'#include "{imp.base}_i.h"')
        w.append("")
        if self.enums:
            for en in self.enums:
                if en.helpstring:
                    w.append(f"// {en.helpstring}")
                w.append(f"enum {en.name} : LONG {{")
                for name, value in en.items:
                    w.append(f"  {name} = {value},")
                w.append("};")
                w.append("")
        itfs = self.ordered_interfaces()
        for itf in itfs:
            w.append(f"struct {itf.name};")
        if itfs:
            w.append("")
        for d in self.own:
            gn = guid_name(d)
            if gn:
                kind = "CLSID" if isinstance(d, Coclass) else "IID"
                w.append(f"extern const {kind} {gn};")
        if idl.library:
            w.append(f"extern const GUID LIBID_{idl.library.name};")
        w.append("")
        for itf in itfs:
            self.header_interface(w, itf)
        w.append("// Type information (tables read by IDispatch, IProvideClassInfo and event firing).")
        for d in self.own:
            w.append(f"extern const lr::TypeInfoData TypeInfo_{d.name};")
        if idl.library:
            w.append(f"extern const lr::TypeLibData TypeLib_{idl.library.name};")
        for itf in itfs:
            w.append(f"LR_DECLARE_TYPEINFO({itf.name}, TypeInfo_{itf.name});")
        w.append("")
        for d in self.dispinterfaces():
            self.header_disp_proxy(w, d)
        for itf in self.vtable_sources():
            self.header_vtable_proxy(w, itf)
        return "\n".join(w).rstrip() + "\n"

    def header_interface(self, w, itf):
        if itf.helpstring:
            w.append(f"// {itf.helpstring}")
        if itf.dispinterface:
            w.append(f"struct {itf.name} : public IDispatch {{")
        else:
            base = itf.base if itf.base_itf is None else f"::{itf.base}"
            w.append(f"struct {itf.name} : public {base} {{")
            for m in itf.members:
                tags = {"method": "", "propget": ", propget", "propput": ", propput",
                        "propputref": ", propputref"}[m.kind]
                w.append(f"  // [id({dispid(m.id)}){tags}]")
                params = ", ".join(f"{cxx_param_type(p)} {p.name_cxx}" for p in m.params)
                w.append(f"  virtual HRESULT {m.cxx_name}({params}) = 0;")
            if itf.members:
                w.append("")
        w.append(" protected:")
        w.append(f"  ~{itf.name}() = default;")
        w.append("};")
        w.append(f"LR_DECLARE_IID({itf.name}, {guid_name(itf)});")
        w.append("")

    def event_methods(self, itf):
        out = []
        for i in itf.chain():
            out.extend(m for m in i.members if m.kind == "method")
        return out

    def header_disp_proxy(self, w, d):
        w.append(f"// Fires the events of {d.name} to every sink of the connection point.")
        w.append("template <class T>")
        w.append(f"class CProxy{d.name} : public IConnectionPointImpl<T, &{guid_name(d)}> {{")
        w.append(" public:")
        for m in self.event_methods(d):
            params = ", ".join(f"{cxx_param_type(p)} {p.name_cxx}" for p in m.params)
            w.append(f"  HRESULT Fire_{m.name}({params}) {{")
            n = len(m.params)
            w.append("    this->ForEachSink([&](IUnknown* sink) {")
            if n:
                w.append(f"      VARIANTARG args[{n}];")
                for j, p in enumerate(m.params):
                    k = n - 1 - j
                    w.extend("      " + line for line in self.put_arg(p, f"args[{k}]"))
                w.append(f"      lr::InvokeDispSink(static_cast<IDispatch*>(sink), {dispid(m.id)}, args, {n});")
                w.append(f"      lr::disp::ClearArgs(args, {n});")
            else:
                w.append(f"      lr::InvokeDispSink(static_cast<IDispatch*>(sink), {dispid(m.id)}, nullptr, 0);")
            w.append("    });")
            w.append("    return S_OK;")
            w.append("  }")
        w.append("};")
        w.append("")

    def put_arg(self, p, a):
        t = p.type
        name = p.name_cxx
        if p.level:
            vt = t.vt
            return [f"lr::disp::PutRef({a}, {vt}, {name});"]
        if t.cat == "bstr":
            return [f"lr::disp::PutBstr({a}, {name});"]
        if t.cat == "variant":
            return [f"lr::disp::PutVariant({a}, {name});"]
        if t.cat == "itf":
            fn = "PutDispatch" if t.dispatch else "PutUnknown"
            return [f"lr::disp::{fn}({a}, {name});"]
        if t.cat == "array":
            return [f"lr::disp::PutArray({a}, {t.elem.vt}, {name});"]
        if t.cat == "enum":
            return [f"VariantInit(&{a});", f"{a}.vt = VT_I4;", f"{a}.lVal = static_cast<LONG>({name});"]
        return [f"VariantInit(&{a});", f"{a}.vt = {t.vt};", f"{a}.{VT_FIELD[t.vt]} = {name};"]

    def header_vtable_proxy(self, w, itf):
        w.append(f"// Calls the methods of {itf.name} on every sink of the connection point.")
        w.append("template <class T>")
        w.append(f"class CProxy{itf.name} : public IConnectionPointImpl<T, &{guid_name(itf)}> {{")
        w.append(" public:")
        for m in self.event_methods(itf):
            params = ", ".join(f"{cxx_param_type(p)} {p.name_cxx}" for p in m.params)
            args = ", ".join(p.name_cxx for p in m.params)
            w.append(f"  HRESULT Fire_{m.name}({params}) {{")
            w.append("    this->ForEachSink([&](IUnknown* sink) {")
            w.append(f"      static_cast<::{itf.name}*>(sink)->{m.cxx_name}({args});")
            w.append("    });")
            w.append("    return S_OK;")
            w.append("  }")
        w.append("};")
        w.append("")

    # -- source -------------------------------------------------------------
    def source(self):
        idl = self.idl
        w = []
        w.append(f"// {idl.base}_i.cpp: GUIDs, type information and invokers of {self.source_name},")
        w.append("// written by tools/idlgen. Do not edit: change the IDL file instead.")
        w.append(f'#include "{idl.base}_i.h"')
        w.append("")
        for d in self.own:
            gn = guid_name(d)
            if gn:
                kind = "CLSID" if isinstance(d, Coclass) else "IID"
                w.append(f"const {kind} {gn} = {guid_literal(d.uuid)};")
        if idl.library:
            w.append(f"const GUID LIBID_{idl.library.name} = {guid_literal(idl.library.uuid)};")
        w.append("")
        w.append("namespace {")
        w.append("")
        for d in self.own:
            self.source_tables(w, d)
        for itf in self.ordered_interfaces():
            if itf.dispatch and not itf.dispinterface:
                self.source_invoker(w, itf)
        w.append("}  // namespace")
        w.append("")
        libref = f"&TypeLib_{idl.library.name}" if idl.library else "nullptr"
        for d in self.own:
            self.source_typeinfo(w, d, libref)
        if idl.library:
            lib = idl.library
            w.append(f"static const lr::TypeInfoData* const Types_{lib.name}[] = {{")
            for d in self.own:
                w.append(f"    &TypeInfo_{d.name},")
            w.append("};")
            w.append(f"const lr::TypeLibData TypeLib_{lib.name} = {{")
            w.append(f"    &LIBID_{lib.name}, {cstr(lib.name)}, {cstr(lib.helpstring)}, {lib.version[0]}, "
                     f"{lib.version[1]}, 0x{lib.lcid:04X}, Types_{lib.name}, {len(self.own)}}};")
        return "\n".join(w).rstrip() + "\n"

    def members_of(self, d):
        if isinstance(d, (Interface, Module)):
            return d.members
        return []

    def source_tables(self, w, d):
        members = self.members_of(d)
        for i, m in enumerate(members):
            if not m.params:
                continue
            w.append(f"const lr::ParamInfo Params_{d.name}_{i}[] = {{")
            for p in m.params:
                flags = []
                if p.is_in:
                    flags.append("PARAMFLAG_FIN")
                if p.is_out:
                    flags.append("PARAMFLAG_FOUT")
                if p.retval:
                    flags.append("PARAMFLAG_FRETVAL")
                if p.optional:
                    flags.append("PARAMFLAG_FOPT")
                if p.default is not None:
                    flags.append("PARAMFLAG_FOPT | PARAMFLAG_FHASDEFAULT")
                fl = " | ".join(flags) or "PARAMFLAG_NONE"
                w.append(f"    {{{cstr(p.name)}, {param_vt(p)}, {fl}, {cstr(p.spec.text())}}},")
            w.append("};")
        if members:
            w.append(f"const lr::MemberInfo Members_{d.name}[] = {{")
            for i, m in enumerate(members):
                params = f"Params_{d.name}_{i}" if m.params else "nullptr"
                flags = " | ".join(m.flags) or "0"
                w.append(f"    {{{cstr(m.name)}, {dispid(m.id)}, {INVOKEKIND[m.kind]}, {flags}, "
                         f"{m.result_vt}, {params}, {len(m.params)}, {cstr(m.helpstring)}}},")
            w.append("};")
        if isinstance(d, Coclass) and d.resolved:
            w.append(f"const lr::ImplTypeInfo Impls_{d.name}[] = {{")
            for itf, flags in d.resolved:
                fl = " | ".join(f"IMPLTYPEFLAG_F{f.upper()}" for f in flags) or "0"
                w.append(f"    {{&TypeInfo_{itf.name}, {fl}}},")
            w.append("};")
        if isinstance(d, Interface) and d.base_itf is not None:
            w.append(f"const lr::ImplTypeInfo Impls_{d.name}[] = {{{{&TypeInfo_{d.base_itf.name}, 0}}}};")
        if isinstance(d, Enum) and d.items:
            w.append(f"const lr::EnumItem Items_{d.name}[] = {{")
            for name, value in d.items:
                w.append(f"    {{{cstr(name)}, {value}}},")
            w.append("};")
        w.append("")

    def source_typeinfo(self, w, d, libref):
        flags = []
        a = d.attrs
        if isinstance(d, Interface):
            kind = "TKIND_DISPATCH" if d.dispinterface or d.dual else "TKIND_INTERFACE"
            if d.dual:
                flags.append("TYPEFLAG_FDUAL")
            if d.dual or "oleautomation" in a:
                flags.append("TYPEFLAG_FOLEAUTOMATION")
            if d.dispatch:
                flags.append("TYPEFLAG_FDISPATCHABLE")
            if "nonextensible" in a:
                flags.append("TYPEFLAG_FNONEXTENSIBLE")
        elif isinstance(d, Coclass):
            kind = "TKIND_COCLASS"
            if "noncreatable" not in a:
                flags.append("TYPEFLAG_FCANCREATE")
            if "control" in a:
                flags.append("TYPEFLAG_FCONTROL")
            if "licensed" in a:
                flags.append("TYPEFLAG_FLICENSED")
            if "appobject" in a:
                flags.append("TYPEFLAG_FAPPOBJECT")
        elif isinstance(d, Enum):
            kind = "TKIND_ENUM"
        else:
            kind = "TKIND_MODULE"
        if "hidden" in a:
            flags.append("TYPEFLAG_FHIDDEN")
        if "restricted" in a:
            flags.append("TYPEFLAG_FRESTRICTED")
        gn = guid_name(d)
        guid = f"&{gn}" if gn else "nullptr"
        members = self.members_of(d)
        mem = (f"Members_{d.name}", len(members)) if members else ("nullptr", 0)
        if isinstance(d, Coclass) and d.resolved:
            impls = (f"Impls_{d.name}", len(d.resolved))
        elif isinstance(d, Interface) and d.base_itf is not None:
            impls = (f"Impls_{d.name}", 1)
        else:
            impls = ("nullptr", 0)
        items = (f"Items_{d.name}", len(d.items)) if isinstance(d, Enum) and d.items else ("nullptr", 0)
        inv = f"&Invoke_{d.name}" if isinstance(d, Interface) and d.dispatch and not d.dispinterface else "nullptr"
        fl = " | ".join(flags) or "0"
        w.append(f"const lr::TypeInfoData TypeInfo_{d.name} = {{")
        w.append(f"    {kind}, {guid}, {cstr(d.name)}, {cstr(d.helpstring)}, {fl},")
        w.append(f"    {mem[0]}, {mem[1]}, {impls[0]}, {impls[1]}, {items[0]}, {items[1]},")
        w.append(f"    {inv}, {libref}}};")
        w.append("")

    def source_invoker(self, w, itf):
        w.append(f"HRESULT Invoke_{itf.name}(void* itf, const lr::TypeInfoData* owner, UINT index, lr::DispCall& c) {{")
        w.append(f"  ::{itf.name}* p = static_cast<::{itf.name}*>(itf);")
        if itf.base_itf is not None:
            b = itf.base_itf.name
            w.append(f"  if (owner != &TypeInfo_{itf.name}) return TypeInfo_{b}.invoke(static_cast<::{b}*>(p), owner, index, c);")
        else:
            w.append(f"  if (owner != &TypeInfo_{itf.name}) return DISP_E_MEMBERNOTFOUND;")
        if not itf.members:
            w.append("  (void)p;")
            w.append("  (void)index;")
            w.append("  return DISP_E_MEMBERNOTFOUND;")
            w.append("}")
            w.append("")
            return
        w.append("  switch (index) {")
        for i, m in enumerate(itf.members):
            w.append(f"    case {i}: {{  // {m.cxx_name}")
            body = self.invoke_case(m)
            w.extend("      " + line for line in body)
            w.append("    }")
        w.append("  }")
        w.append("  return DISP_E_MEMBERNOTFOUND;")
        w.append("}")
        w.append("")

    def invoke_case(self, m):
        lines = []
        loads = []
        call_args = []
        ret = None
        for i, p in enumerate(m.params):
            t = p.type
            if p.retval:
                if t.cat == "variant":
                    cls = "lr::disp::Ret<VT_VARIANT>"
                elif t.cat == "enum":
                    cls = f"lr::disp::RetEnum<{t.cxx}>"
                elif t.cat == "itf":
                    cls = f"lr::disp::RetItf<{itf_cxx(t)}>"
                elif t.cat == "array":
                    cls = f"lr::disp::RetArray<{t.elem.vt}>"
                else:
                    cls = f"lr::disp::Ret<{t.vt}>"
                lines.append(f"{cls} r;")
                call_args.append("r.get()")
                ret = "r"
                continue
            a = f"a{i}"
            if p.level == 0:
                if t.cat == "variant":
                    cls = "lr::disp::In<VT_VARIANT>"
                elif t.cat == "enum":
                    cls = f"lr::disp::InEnum<{t.cxx}>"
                elif t.cat == "itf":
                    cls = f"lr::disp::InItf<{itf_cxx(t)}>"
                elif t.cat == "array":
                    cls = f"lr::disp::InArray<{t.elem.vt}>"
                else:
                    cls = f"lr::disp::In<{t.vt}>"
                if p.optional:
                    load = f"{a}.LoadOptional(c, {i})"
                elif p.default is not None:
                    load = f"{a}.LoadOr(c, {i}, {self.default_literal(p)})"
                else:
                    load = f"{a}.Load(c, {i})"
            else:
                if t.cat == "itf":
                    cls = f"lr::disp::OutItf<{itf_cxx(t)}>"
                    load = f"{a}.Load(c, {i})"
                else:
                    if t.cat == "variant":
                        cls = "lr::disp::Ref<VT_VARIANT>"
                    elif t.cat == "enum":
                        cls = f"lr::disp::RefEnum<{t.cxx}>"
                    else:
                        cls = f"lr::disp::Ref<{t.vt}>"
                    load = f"{a}.Load(c, {i}, {'true' if p.is_in else 'false'})"
            lines.append(f"{cls} {a};")
            loads.append(load)
            call_args.append(f"{a}.get()")
        if loads:
            lines.append("HRESULT hr;")
            for load in loads:
                lines.append(f"if (FAILED(hr = {load})) return hr;")
        lines.append("c.called = true;")
        call = f"p->{m.cxx_name}({', '.join(call_args)})"
        if ret:
            lines.append(f"return {ret}.Store({call}, c);")
        else:
            lines.append(f"return lr::disp::NoResult({call}, c);")
        return lines

    def default_literal(self, p):
        kind, v = p.default
        t = p.type
        if kind == "str":
            return cstr(v)
        if kind == "null":
            return "nullptr"
        if kind == "enum":
            return f"::{v}"
        if t.cat == "enum":
            return f"static_cast<{t.cxx}>({v})"
        if t.cat == "variant":
            return f"static_cast<DOUBLE>({v!r})" if kind == "float" else f"static_cast<LONG>({v})"
        return f"static_cast<{VT_CXX[t.vt]}>({v!r})" if kind == "float" else f"static_cast<{VT_CXX[t.vt]}>({v})"
