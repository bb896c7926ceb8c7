/*
 * Defines the stock page identifiers and the Appearance choices the controls share.
 */
#include "common/UiControl.h"

const CLSID CLSID_StockFontPage =
    MakeGuid(0x7EBDAAE0, 0x8120, 0x11CF, 0x89, 0x9F, 0x00, 0xAA, 0x00, 0x68, 0x8B, 0x10);
const CLSID CLSID_StockColorPage =
    MakeGuid(0x7EBDAAE1, 0x8120, 0x11CF, 0x89, 0x9F, 0x00, 0xAA, 0x00, 0x68, 0x8B, 0x10);

namespace {
// The null name marks the end; value 0 cannot, being Flat's own.
const PerPropertyItem kAppearanceItems[] = {{0, u"Flat"}, {1, u"3D"}, {0, nullptr}};
}  // namespace

const PerPropertyTable kControlPerPropertyTable[] = {{kDispAppearance, kAppearanceItems}, {0, nullptr}};
