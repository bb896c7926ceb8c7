// The Schema controls of the schema targets: one that takes each input and
// one that loads again what the first saved. Every input starts from the
// same reference document (a test fixture), so an input behaves the same
// whatever ran before it.
#pragma once

#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "model/AdoTypes.h"
#include "model/CoreModule.h"
#include "model/Schema.h"

namespace lrfuzz {

// ISchema::load of bytes from a memory stream.
inline HRESULT LoadBytes(ISchema* schema, std::string_view bytes) {
  CComPtr<IStream> in = StreamOf(bytes);
  return schema->load(StreamVariant(in));
}

class SchemaHarness {
 public:
  // Needs the core module of the program (LR_DEFINE_MODULE) and the resource
  // library beside the program.
  explicit SchemaHarness(const char* referencePath) {
    BuildTypeNameMap();
    _Module.LoadResourceLibrary();
    schema = NewSchema();
    check = NewSchema();
    reference_ = ReadWholeFile(referencePath);
    LR_FUZZ_CHECK(!reference_.empty(), std::string("no reference document ") + referencePath);
    LoadReference();
  }

  void LoadReference() {
    HRESULT hr = LoadBytes(schema, reference_);
    LR_FUZZ_CHECK(hr == S_OK, "the reference document does not load: " + Hex(hr) + " " + LastError());
  }

  // What `schema` holds saves, loads into `check` and saves to the same text.
  void ExpectReloads(const char* what) {
    const std::string saved = SaveToMemory(schema);
    HRESULT hr = LoadBytes(check, saved);
    LR_FUZZ_CHECK(hr == S_OK, std::string(what) + " does not load back: " + Hex(hr) + " " + LastError() + "\n" + saved);
    const std::string again = SaveToMemory(check);
    LR_FUZZ_CHECK(again == saved, std::string(what) + " reloads to another text:\n" + saved + "\n----\n" + again);
  }

  CComObject<CSchema>* schema = nullptr;  // takes each input
  CComObject<CSchema>* check = nullptr;   // loads what `schema` saved

 private:
  static CComObject<CSchema>* NewSchema() {
    CComObject<CSchema>* s = nullptr;
    LR_FUZZ_CHECK(CComObject<CSchema>::CreateInstance(&s) == S_OK && s,
                  "no Schema control (is liblrres.so beside the program?)");
    s->AddRef();
    return s;
  }

  std::string reference_;
};

}  // namespace lrfuzz
