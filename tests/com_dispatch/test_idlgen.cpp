// The generator itself: what it refuses (with file and line) and how it
// reads one library's IDL from another's.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// Gives each test a directory named after it, so tests do not see each other's files. The
// generator writes below it into "out", which Read looks in.
class IdlGen : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::path(LR_BINARY_DIR) / "tmp" /
          ("idlgen_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // Removes what an interrupted earlier run may have left, since stale output could satisfy or
    // break a check.
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  void Write(const std::string& name, const std::string& text) {
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // Run starts the generator.
    std::ofstream(dir / name) << text;
  }
  // Runs the generator; returns its exit status, output in `out`.
  int Run(const std::string& name, std::string& out) {
    // 2>&1 sends the error messages into the pipe too, as popen reads standard output only.
    std::string cmd = std::string(LR_PYTHON) + " " + LR_SOURCE_DIR + "/tools/idlgen/idlgen.py --out " +
                      (dir / "out").string() + " " + (dir / name).string() + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return -1;
    char buf[512];
    out.clear();
    while (fgets(buf, sizeof buf, p)) out += buf;
    int status = pclose(p);
    // A generator ended by a signal has no exit status and gives -1, which matches neither the 0
    // nor the 1 the tests expect.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // A file that does not exist reads as an empty string. A check that some text is absent would
  // then pass, so it needs a check beside it that finds something in the same file.
  std::string Read(const std::string& name) {
    std::ifstream f(dir / "out" / name);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }

  fs::path dir;
};

// Leaves the interface open, so a body supplies the members and the closing "};" itself.
const char* kHead =
    "import \"oaidl.idl\";\n"
    "[object, uuid(4F064ECC-BF95-443E-BEC0-9E9603CEF55D), dual]\n"
    "interface IT : IDispatch {\n";  // members start on line 4

// One faulty IDL text and the diagnostic it must produce. The message is matched as a part of the
// output, so it need not be complete.
struct Bad {
  const char* body;  // members of IT, from line 4, or a whole file when it has no "};"
  int line;
  const char* message;
};

const Bad kBad[] = {
    {"  HRESULT F([in] FOO x);\n};\n", 4, "unknown type 'FOO'"},
    {"  HRESULT F([in] unsigned long x);\n};\n", 4, "unsupported type 'unsigned'"},
    {"  HRESULT F([out, retval] LONG* r, [in] LONG x);\n};\n", 4, "must be the last"},
    {"  [propget] HRESULT P([in] LONG x);\n};\n", 4, "needs an [out, retval] parameter"},
    {"  [propput] HRESULT P([out, retval] LONG* r);\n};\n", 4, "property put P"},
    {"  [vararg] HRESULT F();\n};\n", 4, "attribute 'vararg' is not supported"},
    {"  [id(1)] HRESULT F();\n  [id(1)] HRESULT G();\n};\n", 5, "DISPID 1 of G is already used by F"},
    {"  [id(DISPID_NOPE)] HRESULT F();\n};\n", 4, "unknown constant 'DISPID_NOPE'"},
    {"  [propget, id(1)] HRESULT P([out, retval] LONG* r);\n"
     "  [propput, id(2)] HRESULT P([in] LONG v);\n};\n",
     5, "different DISPIDs"},
    {"  HRESULT F([in, optional] LONG x);\n};\n", 4, "must be a VARIANT"},
    {"  HRESULT F([in, defaultvalue(1)] LONG a, [in] LONG b);\n};\n", 4,
     "follows optional parameter a"},
    {"  HRESULT F([in] IDispatch d);\n};\n", 4, "must be used through a pointer"},
    {"  HRESULT F([out] LONG x);\n};\n", 4, "must be a pointer to its value"},
    {"  LONG F();\n};\n", 4, "must return HRESULT"},
    {"  HRESULT Invoke();\n};\n", 4, "clashes with IUnknown/IDispatch"},
    {"  HRESULT F();\n  HRESULT f();\n};\n", 5, "differs from F only in case"},
    {"  HRESULT F([in, defaultvalue(70000)] SHORT s);\n};\n", 4, "does not fit"},
    {"  /* never closed\n", 4, "unterminated comment"},
    {"  HRESULT F();\n};\n#define X 1\n", 6, "unsupported preprocessor line"},
    {"  HRESULT F();\n};\nlibrary L { importlib(\"other.tlb\"); };\n", 6, "import the library's .idl"},
    {"  HRESULT F();\n};\n[uuid(20446D73-AF1E-43B2-8F7E-A34347C59CEF)] library L {\n"
     "  [uuid(E9597988-A502-4392-970F-2D1993BA1DC1)] dispinterface D { methods: void E(); };\n};\n",
     7, "needs an id"},
    {"  HRESULT F();\n};\n[uuid(20446D73-AF1E-43B2-8F7E-A34347C59CEF)] coclass C { interface IX; };\n",
     6, "unknown interface 'IX'"},
    {"  HRESULT F();\n};\ninterface IU : IT { HRESULT G(); };\n", 6, "needs a uuid"},
    {"  HRESULT F();\n};\n[object, uuid(20446D73-AF1E-43B2-8F7E-A34347C59CEF)]\n"
     "interface IU : IMissing { HRESULT G(); };\n",
     7, "unknown base interface 'IMissing'"},
    {"  HRESULT F();\n};\ntypedef enum E { A, B = A } E;\ntypedef enum E2 { A } E2;\n", 7,
     "'A' is defined twice"},
};

TEST_F(IdlGen, RefusesWhatItDoesNotReadWithFileAndLine) {
  for (const Bad& b : kBad) {
    // Each round overwrites the same file, so the location to look for always starts with bad.idl.
    Write("bad.idl", std::string(kHead) + b.body);
    std::string out;
    // Python also exits with 1 on an uncaught exception, so the status alone does not prove a
    // proper diagnostic. The location and message checks below do.
    EXPECT_EQ(Run("bad.idl", out), 1) << b.body;
    std::string where = "bad.idl:" + std::to_string(b.line) + ": error: ";
    EXPECT_NE(out.find(where), std::string::npos) << b.body << "\ngot: " << out;
    EXPECT_NE(out.find(b.message), std::string::npos) << b.body << "\ngot: " << out;
    // A refused file must leave no header behind. All cases share the output directory, so a
    // header written by one case would also fail the cases after it.
    EXPECT_FALSE(fs::exists(dir / "out" / "bad_i.h")) << b.body;
  }
}

TEST_F(IdlGen, ReadsAnotherLibrarysIdlThroughImport) {
  // The base library supplies an enum, a dual interface and an event interface, each of which
  // derived.idl uses without declaring it.
  Write("base.idl",
        "import \"ocidl.idl\";\n"
        "typedef enum Color { Color_Red = 1 } Color;\n"
        "[object, uuid(4F064ECC-BF95-443E-BEC0-9E9603CEF55D), dual]\n"
        "interface IBase : IDispatch { [id(1)] HRESULT Paint([in] Color c); };\n"
        "[object, uuid(0F4A65C8-75D1-44ED-8979-1F04E756DB8F)]\n"
        "interface IEvents : IDispatch { HRESULT Changed(); };\n"
        "[uuid(71D5DAAB-B145-458A-8688-50053FAE1A05)] library BaseLib {\n"
        "  [uuid(C9757AC4-6C2E-4B21-9F47-F40610BCEFED)] coclass A {\n"
        "    [default] interface IBase; [source] interface IEvents; };\n"
        "};\n");
  // Tint takes its type from the imported enum, IDerived extends the imported interface, and
  // coclass B has the imported events as its source.
  Write("derived.idl",
        "import \"base.idl\";\n"
        "[object, uuid(20446D73-AF1E-43B2-8F7E-A34347C59CEF), dual]\n"
        "interface IDerived : IBase { [id(2), propget] HRESULT Tint([out, retval] Color* c); };\n"
        "[uuid(A0E3138A-A5C9-44CC-9A79-8E4599FC87FB)] library DerivedLib {\n"
        "  [uuid(8D2C0CFE-D200-498C-9DDA-368137205FC3)] coclass B {\n"
        "    [default] interface IDerived; [source] interface IEvents; };\n"
        "};\n");
  std::string out;
  // Only derived.idl is named on the command line. The generator has to find base.idl through the
  // import.
  ASSERT_EQ(Run("derived.idl", out), 0) << out;
  std::string h = Read("derived_i.h");
  EXPECT_NE(h.find("#include \"base_i.h\""), std::string::npos);
  EXPECT_NE(h.find("struct IDerived : public ::IBase {"), std::string::npos);
  // base_i.h is included, so a second definition of the struct here would not compile. The colon
  // tells a definition from a mere mention.
  EXPECT_EQ(h.find("struct IBase :"), std::string::npos);  // declared by base_i.h only
  EXPECT_EQ(h.find("class CProxyIEvents"), std::string::npos);  // so is the proxy
  // The coclass still lists the imported event interface, marked as a source, by referring to the
  // type info of the base library.
  EXPECT_NE(Read("derived_i.cpp").find("{&TypeInfo_IEvents, IMPLTYPEFLAG_FSOURCE}"), std::string::npos);
  std::string cpp = Read("derived_i.cpp");
  // Inherited members are passed to the base interface's own invoker and not generated again for
  // IDerived.
  EXPECT_NE(cpp.find("return TypeInfo_IBase.invoke(static_cast<::IBase*>(p), owner, index, c);"),
            std::string::npos);

  // A DISPID of the imported base may not be reused.
  Write("clash.idl",
        "import \"base.idl\";\n"
        "[object, uuid(20446D73-AF1E-43B2-8F7E-A34347C59CEF), dual]\n"
        "interface IClash : IBase { [id(1)] HRESULT Other(); };\n");
  EXPECT_EQ(Run("clash.idl", out), 1);
  EXPECT_NE(out.find("clash.idl:3: error: DISPID 1 of Other is already used by Paint of IBase"),
            std::string::npos)
      << out;
}

}  // namespace
