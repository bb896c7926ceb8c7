// A library with resources of its own, for the resource tests. Like the
// component libraries, it loads the resource library beside itself while it
// starts and reads a word from it, or from its own table when it is missing.
#include <string>

#include "com/dl.h"
#include "res/res.h"

LR_DEFINE_MODULE_ANCHOR();

namespace {

struct Module {
  Module() {
    resources = lr::res::LoadResourceLibrary(LR_THIS_MODULE(), u"\\lrres.dll");
    word = lr::res::LoadStringFrom(resources, LR_THIS_MODULE(), 101).value_or(u"");
  }
  ~Module() {
    if (resources != nullptr) FreeLibrary(resources);
  }
  HMODULE resources = nullptr;
  std::u16string word;
} module;

}  // namespace

extern "C" {
__attribute__((visibility("default"))) HMODULE lr_restest_this_module() { return LR_THIS_MODULE(); }
__attribute__((visibility("default"))) HMODULE lr_restest_resources() { return module.resources; }
__attribute__((visibility("default"))) const char16_t* lr_restest_word() { return module.word.c_str(); }
__attribute__((visibility("default"))) int lr_restest_function() { return 42; }
__attribute__((visibility("default"))) extern const int lr_restest_data;
const int lr_restest_data = 7;
}
