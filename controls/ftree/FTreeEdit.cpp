// Editing a row's part in place: the column selector for a column, the
// function selector for the function, and a constant editor inside the row
// under a loop of its own. The host hears of each edit first and may cancel
// it. Everything the edit needs is held by reference from the start: a
// sink or another client may delete the condition while a popup or the
// loop runs, and the row and its parts go with it.
#include <cstring>

#include "com/varconv.h"
#include "db/AdoTypes.h"
#include "editors/ConstEdit.h"
#include "ftree/FTree.h"
#include "ole/axhost.h"

namespace {

// The control whose constant loop runs, and the loop's hook.
CFTree* g_editingTree = nullptr;
HHOOK g_editLoopHook = nullptr;

constexpr UINT kEditHostId = 100;

bool Is(BSTR b, const char16_t* s) {
  size_t n = std::char_traits<char16_t>::length(s);
  return b && SysStringLen(b) == n && std::memcmp(b, s, n * sizeof(char16_t)) == 0;
}

// The application is switched while a constant is edited: the edit ends.
LRESULT EditLoopHookProc(int code, WPARAM wParam, LPARAM lParam) {
  if (code >= 0 && g_editingTree) {
    const auto* cwp = reinterpret_cast<const CWPSTRUCT*>(lParam);
    if (cwp && cwp->message == WM_ACTIVATEAPP && ::IsWindow(g_editingTree->EditHost()))
      ::PostMessage(g_editingTree->EditHost(), WM_ENDEDIT);
  }
  return CallNextHookEx(g_editLoopHook, code, wParam, lParam);
}

// A plain child window that only hosts the editor; when it goes with the
// tree (the control leaves its window), the loop ends.
class EditHostWindow final : public CWindowImpl<EditHostWindow> {
 public:
  explicit EditHostWindow(lr::ui::MessageLoop** loop) : m_loop(loop) {}
  BOOL ProcessWindowMessage(HWND, UINT msg, WPARAM, LPARAM, LRESULT&) override {
    if (msg == WM_DESTROY && *m_loop) (*m_loop)->End(0);
    return FALSE;
  }

 private:
  lr::ui::MessageLoop** m_loop;
};

// An editor made directly, not through a class factory.
template <class E>
CComPtr<IConstEditCtrl> MakeEditor() {
  CComObject<E>* made = nullptr;
  if (FAILED(CComObject<E>::CreateInstance(&made)) || !made) lr::IssueError(E_OUTOFMEMORY);
  CComPtr<IConstEditCtrl> editor;
  made->QueryInterface(IID_IConstEditCtrl, reinterpret_cast<void**>(&editor));
  return editor;
}

}  // namespace

RECT CFTree::ToScreen(RECT rc) const {
  POINT tl{rc.left, rc.top}, br{rc.right, rc.bottom};
  ::ClientToScreen(m_tree.m_hWnd, &tl);
  ::ClientToScreen(m_tree.m_hWnd, &br);
  return RECT{tl.x, tl.y, br.x, br.y};
}

bool CFTree::FireBeforeEdit(DISPID id, IDispatch* object, const RECT& rc) {
  CComVariant cancel(false);
  IConnectionPointImpl<CFTree, &DIID_DIFTreeEvents>::ForEachSink([&](IUnknown* sink) {
    VARIANTARG args[6];
    for (auto& a : args) VariantInit(&a);
    args[0].vt = VT_BYREF | VT_VARIANT;
    args[0].pvarVal = &cancel;
    args[1].vt = VT_I4;
    args[1].lVal = RectHeight(rc);
    args[2].vt = VT_I4;
    args[2].lVal = RectWidth(rc);
    args[3].vt = VT_I4;
    args[3].lVal = rc.top;
    args[4].vt = VT_I4;
    args[4].lVal = rc.left;
    args[5].vt = VT_DISPATCH;
    args[5].pdispVal = object;
    lr::InvokeDispSink(static_cast<IDispatch*>(sink), id, args, 6);
  });
  CComVariant b;
  if (FAILED(VariantChangeType(&b, &cancel, 0, VT_BOOL))) return false;
  return b.boolVal == VARIANT_TRUE;
}

void CFTree::FireBeforeEditBoxShow(IOperand* operand, IDispatch* editBox) {
  IConnectionPointImpl<CFTree, &DIID_DIFTreeEvents>::ForEachSink([&](IUnknown* sink) {
    VARIANTARG args[2];
    VariantInit(&args[0]);
    VariantInit(&args[1]);
    args[0].vt = VT_DISPATCH;
    args[0].pdispVal = editBox;
    args[1].vt = VT_DISPATCH;
    args[1].pdispVal = operand;
    lr::InvokeDispSink(static_cast<IDispatch*>(sink), 3, args, 2);
  });
}

void CFTree::EditPart(CTemplatePart* part) {
  if (m_bEditing || !part) return;
  m_bEditing = true;
  struct EndEdit {
    bool& flag;
    ~EndEdit() { flag = false; }
  } end{m_bEditing};
  CComPtr<IUnknown> keep(GetUnknown());
  try {
    part->UpdateRect();
    part->EnsureVisible();
    // Taken now: the part and its row may be gone after any model call.
    RECT rc = part->m_rect;
    CComPtr<IOperand> operand = part->m_operand;
    CComPtr<IFunction> condition = part->m_owner ? part->m_owner->m_condition : nullptr;
    part = nullptr;
    CComPtr<IQuery> query = Query();
    if (!query) return;
    CComPtr<ISelectedColumns> selected;
    LR_CHECK(query->get_Selected(&selected));
    LONG count = 0;
    if (selected) LR_CHECK(selected->get_Count(&count));
    if (count == 0) return;  // nothing can be edited without a selected column
    if (operand) {
      CComBSTR kind;
      LR_CHECK(operand->get_Kind(&kind));
      if (Is(kind, u"field"))
        EditColumn(operand, query, rc);
      else if (Is(kind, u"const"))
        EditConstant(operand, rc);
      return;
    }
    if (condition) EditFunction(condition, rc);
  } catch (...) {
    // a failed model call ends the edit quietly
  }
}

void CFTree::EditColumn(IOperand* operandIn, IQuery* query, RECT rc) {
  CComPtr<IOperand> operand(operandIn);
  CComPtr<ILTable> root;
  LR_CHECK(query->get_RootLTable(&root));
  CComPtr<IColumnSelector> selector;
  LR_CHECK(m_spSchema->CreateColumnSelector(&selector));
  if (!selector) return;
  LR_CHECK(selector->put_RootLTable(root));
  if (IFontDisp* font = EditFont()) LR_CHECK(selector->putref_Font(font));
  LR_CHECK(selector->SetColors(m_clrTextColor, m_clrBackColor, m_clrTextSelColor, m_clrBackSelColor));
  CComVariant value;
  LR_CHECK(operand->get_Value(&value));
  CComPtr<ILColumn> current;
  if (value.vt == VT_DISPATCH && value.pdispVal)
    value.pdispVal->QueryInterface(IID_ILColumn, reinterpret_cast<void**>(&current));
  LONG index = 0;
  LR_CHECK(operand->get_Index(&index));
  if (index != 1) {
    CComBSTR allowed;
    if (SUCCEEDED(operand->get_AllowedTypes(&allowed))) selector->put_AllowedType(allowed);
  }
  RECT screen = ToScreen(rc);
  if (FireBeforeEdit(1, operand, screen)) return;
  CComPtr<ILColumn> chosen;
  LR_CHECK(selector->Popup(screen.left, screen.top, screen.right, screen.bottom, 0, 0, current, &chosen));
  if (!chosen) return;
  LR_CHECK(operand->put_Value(CComVariant(static_cast<IDispatch*>(chosen.p))));
}

void CFTree::EditFunction(IFunction* conditionIn, RECT rc) {
  CComPtr<IFunction> condition(conditionIn);
  CComPtr<IFunctionDef> definition;
  LR_CHECK(condition->get_Definition(&definition));
  if (FireBeforeEdit(2, condition, rc)) return;
  CComPtr<IFuncSelector> selector;
  LR_CHECK(m_spSchema->CreateFuncSelector(&selector));
  if (!selector) return;
  if (IFontDisp* font = EditFont()) LR_CHECK(selector->putref_Font(font));
  LR_CHECK(selector->SetColors(m_clrTextColor, m_clrBackColor, m_clrTextSelColor, m_clrBackSelColor));
  RECT screen = ToScreen(rc);
  VARIANT_BOOL was = VARIANT_FALSE;
  LR_CHECK(condition->get_Inverted(&was));
  CComVariant inverted;
  CComPtr<IFunctionDef> chosen;
  LR_CHECK(selector->Popup(screen.left, screen.top, screen.right, screen.bottom, 0, 0, condition, &inverted,
                           &chosen));
  if (!chosen) return;
  CComVariant flag;
  bool now = SUCCEEDED(VariantChangeType(&flag, &inverted, 0, VT_BOOL)) && flag.boolVal == VARIANT_TRUE;
  bool before = was == VARIANT_TRUE;
  CComPtr<IUnknown> a, b;
  chosen->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&a));
  if (definition) definition->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&b));
  if (a == b && now == before) return;
  LR_CHECK(condition->put_Definition(chosen));
  LR_CHECK(condition->put_Inverted(now ? VARIANT_TRUE : VARIANT_FALSE));
}

void CFTree::EditConstant(IOperand* operandIn, RECT rc) {
  CComPtr<IOperand> operand(operandIn);
  if (::IsWindow(m_hWndEditHost)) ::DestroyWindow(m_hWndEditHost);
  m_hWndEditHost = nullptr;
  // The editor by the one ADO type the operand allows.
  CComBSTR allowed;
  LR_CHECK(operand->get_AllowedTypes(&allowed));
  LONG type = allowed && SysStringLen(allowed) ? AdoTypeFromName(allowed) : -1;
  bool stringEditor = type >= 0 && (IsStringAdoType(type) || IsNumericAdoType(type));
  if (!stringEditor && !(type >= 0 && (IsDateAdoType(type) || IsBooleanAdoType(type)))) return;
  // The loop's record and hook are one for the process: while another
  // control's constant loop runs, this one does not start a second.
  if (g_editingTree) return;
  if (FireBeforeEdit(1, operand, rc)) return;
  lr::ui::HeldInput held;
  RunConstantEdit(operand, rc, type, stringEditor, held);
  // The editor is gone: a button press that ended the loop outside it
  // reaches its window now.
  if (held.Held()) held.Dispatch();
}

void CFTree::RunConstantEdit(IOperand* operand, RECT rc, LONG type, bool stringEditor, lr::ui::HeldInput& held) {
  // The editor is held until its host is gone (declared before the
  // cleanup, so it goes after it).
  CComPtr<IConstEditCtrl> heldEditor;
  // The host window over the part.
  auto host = std::make_unique<EditHostWindow>(&m_editLoop);
  HWND hostWnd = host->Create(m_tree.m_hWnd, rc, nullptr, WS_CHILD | WS_VISIBLE, 0, kEditHostId);
  if (!hostWnd) return;
  m_hWndEditHost = hostWnd;
  // Whatever happens from here, the host goes and the tree has the focus.
  struct Cleanup {
    CFTree* self;
    std::unique_ptr<EditHostWindow>& host;
    ~Cleanup() {
      if (g_editingTree == self) g_editingTree = nullptr;
      self->m_editCondition.Release();
      if (g_editLoopHook) {
        UnhookWindowsHookEx(g_editLoopHook);
        g_editLoopHook = nullptr;
      }
      HWND h = self->m_hWndEditHost;
      self->m_hWndEditHost = nullptr;
      host.reset();  // destroys the host window, the editor's window and lets the editor go
      if (::IsWindow(h)) ::DestroyWindow(h);
      if (::IsWindow(self->m_tree.m_hWnd) && ::GetFocus() != self->m_tree.m_hWnd) ::SetFocus(self->m_tree.m_hWnd);
    }
  } cleanup{this, host};
  CComPtr<IConstEditCtrl> editor;
  if (stringEditor) {
    editor = MakeEditor<CEStr>();
    CComQIPtr<IDispatch> box(editor);
    FireBeforeEditBoxShow(operand, box);
  } else if (IsDateAdoType(type)) {
    editor = MakeEditor<CEDate>();
  } else {
    editor = MakeEditor<CEBool>();
  }
  if (!editor || !::IsWindow(hostWnd)) return;
  LR_CHECK(AtlAxAttachControl(editor, hostWnd, nullptr));
  editor.Release();  // the host holds it now
  ::SetFocus(hostWnd);
  CComPtr<IUnknown> hosted;
  LR_CHECK(AtlAxGetControl(hostWnd, &hosted));
  CComQIPtr<IConstEditCtrl> edit(hosted);
  if (!edit) return;
  heldEditor = edit;
  LR_CHECK(edit->put_ParentControl(static_cast<IDispatch*>(static_cast<IFTree*>(this))));
  LR_CHECK(edit->put_Font(EditFont()));
  edit->put_Operand(operand);  // what it could not show stays as it is
  LONG minHeight = 0, minWidth = 0;
  LR_CHECK(edit->get_MinHeight(&minHeight));
  LR_CHECK(edit->get_MinWidth(&minWidth));
  if (!::IsWindow(hostWnd)) return;
  // The editor's size: at least its own, inside the tree's client area.
  RECT r = rc;
  if (RectWidth(r) < minWidth) r.right = r.left + minWidth;
  if (RectHeight(r) < minHeight) {
    r.top -= (minHeight - RectHeight(rc)) / 2;
    r.bottom = rc.top + minHeight;
  }
  RECT client{};
  m_tree.GetClientRect(&client);
  if (r.right > client.right) r.right = client.right;
  if (r.left < client.left) r.left = client.left;
  ::SetWindowPos(hostWnd, nullptr, r.left, r.top, RectWidth(r), RectHeight(r), SWP_NOZORDER | SWP_NOACTIVATE);
  if (lr::TraceOn()) {
    CComBSTR oid;
    if (CComQIPtr<IXMLBasedObj> based{operand}) based->get_oid(&oid);
    lr::Trace("EditConstant: 0x%08x, :%s\n", lr::TraceAddress(operand), lr::TraceText(oid.m_str).c_str());
  }
  // One constant loop at a time in the process.
  LR_CHECK(operand->get_Function(&m_editCondition));
  g_editingTree = this;
  g_editLoopHook = SetWindowsHookEx(WH_CALLWNDPROC, EditLoopHookProc, nullptr, GetCurrentThreadId());
  HWND editorWnd = nullptr;
  if (CComQIPtr<IOleInPlaceObject> inPlace{edit}) inPlace->GetWindow(&editorWnd);
  edit.Release();
  hosted.Release();
  RunEditLoop(editorWnd, held);
}

// Whether the message is meant for the editor: its window or a window
// inside the host, or a tool window (the drop-down list of a combo box, the
// calendar of a date picker).
bool CFTree::IsInsideEditor(const MSG& msg, HWND editor) const {
  if (!::IsWindow(m_hWndEditHost)) return false;
  if (msg.hwnd && msg.hwnd == editor) return true;
  for (HWND h = msg.hwnd; h; h = ::GetParent(h))
    if (h == m_hWndEditHost || (editor && h == editor)) return true;
  return msg.hwnd && (::GetWindowExStyle(msg.hwnd) & WS_EX_TOOLWINDOW) != 0;
}

void CFTree::RunEditLoop(HWND editor, lr::ui::HeldInput& held) {
  lr::ui::MessageLoop* self = nullptr;
  UINT last = 0;
  lr::ui::MessageLoop loop([&](MSG& msg) {
    last = msg.message;
    switch (msg.message) {
      case WM_ENDEDIT:
        // Only this control's own end: the number may mean something else
        // to another window.
        if (msg.hwnd && (msg.hwnd == m_hWndCD || msg.hwnd == m_hWndEditHost)) {
          self->End(0);
          return false;
        }
        return true;
      case WM_KEYDOWN:
      case WM_KEYUP:
        if (msg.wParam != VK_ESCAPE) return true;
        self->End(0);
        return false;
      case WM_SYSKEYDOWN:
      case WM_SYSCHAR:
        self->End(0);
        return false;
      case WM_LBUTTONDOWN:
      case WM_RBUTTONDOWN:
      case WM_MBUTTONDOWN:
        if (IsInsideEditor(msg, editor)) return true;
        lr::Trace("MOUSE\n");
        self->End(0);
        held.Hold(msg);  // it reaches its window once the editor is gone
        return false;
      case WM_NCLBUTTONDOWN:
      case WM_NCRBUTTONDOWN:
      case WM_NCMBUTTONDOWN:
        if (IsInsideEditor(msg, editor)) return true;
        lr::Trace("NC MOUSE\n");
        self->End(0);
        return false;
      case WM_MOUSEWHEEL:
        return false;
      default:
        return true;
    }
  });
  self = &loop;
  m_editLoop = &loop;
  loop.Run();
  m_editLoop = nullptr;
  lr::Trace("loop ended with msg: %x\n", last);
}
