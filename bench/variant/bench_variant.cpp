// Cost of one VariantChangeTypeEx between text and I4, R8, DECIMAL and DATE
// (the destination is reused, as a caller converting in a loop would).
#include <benchmark/benchmark.h>

#include "com/types.h"
#include "com/varconv.h"

namespace {

// The locale decides how the samples are read: comma as grouping, point as decimal sign, month
// before day.
constexpr LCID kUS = 0x0409;

// Initializes the VARIANT before use and clears it at scope end, which frees a string it may hold.
struct Holder {
  VARIANT v;
  Holder() { VariantInit(&v); }
  ~Holder() { VariantClear(&v); }
};

void FromText(benchmark::State& state, const char16_t* text, VARTYPE vt) {
  Holder src, dst;
  src.v.vt = VT_BSTR;
  src.v.bstrVal = SysAllocString(text);
  // This untimed call proves that the text converts and fills dst, so even the first timed call
  // overwrites an existing value. After SkipWithError the loop below runs no passes.
  if (FAILED(VariantChangeTypeEx(&dst.v, &src.v, kUS, 0, vt))) state.SkipWithError("conversion failed");
  for (auto _ : state) {
    HRESULT hr = VariantChangeTypeEx(&dst.v, &src.v, kUS, 0, vt);
    benchmark::DoNotOptimize(hr);
    benchmark::DoNotOptimize(dst.v);
  }
}

void ToText(benchmark::State& state, const char16_t* text, VARTYPE vt) {
  Holder src, dst;
  src.v.vt = VT_BSTR;
  src.v.bstrVal = SysAllocString(text);
  // Converts the text in place, so the loop starts from a value of type vt and times only the way
  // back to text. From the second pass on, dst holds the previous string, and replacing it is part
  // of the cost.
  if (FAILED(VariantChangeTypeEx(&src.v, &src.v, kUS, 0, vt))) state.SkipWithError("conversion failed");
  for (auto _ : state) {
    HRESULT hr = VariantChangeTypeEx(&dst.v, &src.v, kUS, 0, VT_BSTR);
    benchmark::DoNotOptimize(hr);
    benchmark::DoNotOptimize(dst.v);
  }
}

void I4_FromText(benchmark::State& s) { FromText(s, u"-1234567", VT_I4); }
void I4_FromTextWithGrouping(benchmark::State& s) { FromText(s, u"1,234,567", VT_I4); }
void I4_ToText(benchmark::State& s) { ToText(s, u"-1234567", VT_I4); }
void R8_FromText(benchmark::State& s) { FromText(s, u"1234.5678", VT_R8); }
void R8_ToText(benchmark::State& s) { ToText(s, u"1234.5678", VT_R8); }
void Decimal_FromText(benchmark::State& s) { FromText(s, u"-12345678901234.5678", VT_DECIMAL); }
void Decimal_ToText(benchmark::State& s) { ToText(s, u"-12345678901234.5678", VT_DECIMAL); }
void Date_FromText(benchmark::State& s) { FromText(s, u"12/31/1999 11:30:15 PM", VT_DATE); }
void Date_ToText(benchmark::State& s) { ToText(s, u"12/31/1999 11:30:15 PM", VT_DATE); }

BENCHMARK(I4_FromText);
BENCHMARK(I4_FromTextWithGrouping);
BENCHMARK(I4_ToText);
BENCHMARK(R8_FromText);
BENCHMARK(R8_ToText);
BENCHMARK(Decimal_FromText);
BENCHMARK(Decimal_ToText);
BENCHMARK(Date_FromText);
BENCHMARK(Date_ToText);

}  // namespace
