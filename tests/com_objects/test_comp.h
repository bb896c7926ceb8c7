// What the test component library and the tests share: its interface and
// its identifiers.
#pragma once

#include "com/types.h"

// A widget doubles numbers; the aggregatable gadget also says whether it is
// an aggregate's inner part.
struct ITestWidget : public IUnknown {
  STDMETHOD(Twice)(LONG value, LONG* result) = 0;

 protected:
  ~ITestWidget() = default;
};
inline const IID IID_ITestWidget =
    MakeGuid(0x6F0C1A52, 0x3B7E, 0x4C1D, 0x9A, 0x41, 0x5E, 0x12, 0x7B, 0x90, 0x33, 0x01);
LR_DECLARE_IID(ITestWidget, IID_ITestWidget);

inline const CLSID CLSID_TestWidget =
    MakeGuid(0x6F0C1A52, 0x3B7E, 0x4C1D, 0x9A, 0x41, 0x5E, 0x12, 0x7B, 0x90, 0x33, 0x02);
inline const CLSID CLSID_TestGadget =
    MakeGuid(0x6F0C1A52, 0x3B7E, 0x4C1D, 0x9A, 0x41, 0x5E, 0x12, 0x7B, 0x90, 0x33, 0x03);
inline const GUID LIBID_TestComp =
    MakeGuid(0x6F0C1A52, 0x3B7E, 0x4C1D, 0x9A, 0x41, 0x5E, 0x12, 0x7B, 0x90, 0x33, 0x04);

inline constexpr const char16_t* kWidgetClsidText = u"{6F0C1A52-3B7E-4C1D-9A41-5E127B903302}";
inline constexpr const char16_t* kGadgetClsidText = u"{6F0C1A52-3B7E-4C1D-9A41-5E127B903303}";
inline constexpr const char16_t* kTestLibidText = u"{6F0C1A52-3B7E-4C1D-9A41-5E127B903304}";
