// What a container checks of a control: what QueryInterface answers (a
// table of interfaces by name), and what the extended view answers while
// the control is shown at its place.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "com/com.h"
#include "com/comptr.h"
#include "com/ole.h"
#include "ui/types.h"

namespace lrtest {

struct Iface {
  const IID* iid;
  const char* name;
};

// Each interface answers, as the same object, and leads back to the
// others; each refused one is refused with a null pointer.
inline void ExpectMap(IUnknown* object, const std::vector<Iface>& answered, const std::vector<Iface>& refused) {
  CComPtr<IUnknown> identity;
  ASSERT_EQ(S_OK, object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)));
  for (const Iface& i : answered) {
    CComPtr<IUnknown> p;
    EXPECT_EQ(S_OK, object->QueryInterface(*i.iid, reinterpret_cast<void**>(&p))) << i.name;
    if (!p) continue;
    CComPtr<IUnknown> back;
    p->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&back));
    EXPECT_EQ(identity.p, back.p) << i.name;
    CComPtr<IUnknown> again;
    EXPECT_EQ(S_OK, p->QueryInterface(*answered.front().iid, reinterpret_cast<void**>(&again))) << i.name;
  }
  for (const Iface& i : refused) {
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(E_NOINTERFACE, object->QueryInterface(*i.iid, &p)) << i.name;
    EXPECT_EQ(nullptr, p) << i.name;
  }
}

// IViewObjectEx of a control active in place at place (the container's
// window coordinates): the content extent as its rectangle (after a new
// extent too), an opaque view, hits over its rectangle, its extent as the
// natural one.
inline void ExpectExtendedView(IUnknown* control, const RECT& place) {
  CComQIPtr<IViewObjectEx> view(control);
  ASSERT_TRUE(view);
  CComQIPtr<IOleObject> object(view);
  SIZEL asked{2540, 1270};
  ASSERT_EQ(S_OK, object->SetExtent(DVASPECT_CONTENT, &asked));
  SIZEL extent{};
  ASSERT_EQ(S_OK, object->GetExtent(DVASPECT_CONTENT, &extent));
  RECTL r{1, 1, 1, 1};
  EXPECT_EQ(S_OK, view->GetRect(DVASPECT_CONTENT, &r));
  EXPECT_EQ(0, r.left);
  EXPECT_EQ(0, r.top);
  EXPECT_EQ(extent.cx, r.right);
  EXPECT_EQ(extent.cy, r.bottom);
  EXPECT_EQ(DV_E_DVASPECT, view->GetRect(DVASPECT_ICON, &r));
  DWORD status = 0;
  EXPECT_EQ(S_OK, view->GetViewStatus(&status));
  EXPECT_EQ(VIEWSTATUS_OPAQUE | VIEWSTATUS_SOLIDBKGND, status);

  struct {
    POINT at;
    bool given;
    DWORD want;
  } points[] = {{{place.left + 5, place.top + 5}, true, HITRESULT_HIT},
                {{place.left, place.top}, true, HITRESULT_HIT},
                {{place.right, place.bottom - 1}, true, HITRESULT_OUTSIDE},
                {{place.left - 1, place.top + 5}, true, HITRESULT_OUTSIDE},
                // Without bounds the control's place counts.
                {{place.right - 1, place.bottom - 1}, false, HITRESULT_HIT},
                {{place.right + 3, place.top + 3}, false, HITRESULT_OUTSIDE}};
  for (const auto& p : points) {
    DWORD hit = 99;
    EXPECT_EQ(S_OK, view->QueryHitPoint(DVASPECT_CONTENT, p.given ? &place : nullptr, p.at, 0, &hit));
    EXPECT_EQ(p.want, hit) << p.at.x << "," << p.at.y;
  }
  struct {
    RECT loc;
    DWORD want;
  } rects[] = {{{place.right - 2, place.bottom - 2, place.right + 20, place.bottom + 20}, HITRESULT_HIT},
               {{place.left - 10, place.top - 10, place.right + 10, place.bottom + 10}, HITRESULT_HIT},
               {{place.right, place.top, place.right + 20, place.bottom}, HITRESULT_OUTSIDE},
               {{0, place.bottom + 1, 700, place.bottom + 30}, HITRESULT_OUTSIDE}};
  for (const auto& k : rects) {
    DWORD hit = 99;
    EXPECT_EQ(S_OK, view->QueryHitRect(DVASPECT_CONTENT, &place, &k.loc, 0, &hit));
    EXPECT_EQ(k.want, hit) << k.loc.left << "," << k.loc.top;
  }
  DWORD hit = 99;
  EXPECT_EQ(DV_E_DVASPECT, view->QueryHitPoint(DVASPECT_ICON, &place, POINT{place.left + 1, place.top + 1}, 0, &hit));

  DVEXTENTINFO info{sizeof(DVEXTENTINFO), DVEXTENT_CONTENT, SIZEL{1234, 567}};
  SIZEL natural{};
  EXPECT_EQ(S_OK, view->GetNaturalExtent(DVASPECT_CONTENT, -1, nullptr, nullptr, &info, &natural));
  EXPECT_EQ(extent.cx, natural.cx);
  EXPECT_EQ(extent.cy, natural.cy);
  info.dwExtentMode = DVEXTENT_INTEGRAL;
  EXPECT_EQ(S_OK, view->GetNaturalExtent(DVASPECT_CONTENT, -1, nullptr, nullptr, &info, &natural));
  EXPECT_EQ(1234, natural.cx);
  EXPECT_EQ(567, natural.cy);
  info.dwExtentMode = 9;
  EXPECT_EQ(E_INVALIDARG, view->GetNaturalExtent(DVASPECT_CONTENT, -1, nullptr, nullptr, &info, &natural));
}

}  // namespace lrtest

// A table entry for the interface I.
#define LR_IFACE(I) ::lrtest::Iface{&IID_##I, #I}
