#include "walkthrough.h"

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "com/strconv.h"
#include "ui/controls.h"
#include "ui/dialogs.h"
#include "ui/input.h"

namespace lrhost {

namespace {

namespace in = lr::ui::input;


void Settle(int ms = 30) {
  in::ProcessEventsUntil([] { return false; }, ms);
}

// The standard control inside an active control's window.
HWND ViewOf(IUnknown* control) {
  HWND h = ControlWindow(control);
  return h ? GetWindow(h, GW_CHILD) : nullptr;
}

// The visible popup window (a tool window) on the screen now.
HWND OpenPopup() {
  HWND found = nullptr;
  EnumThreadWindows([&](HWND h) {
    if (IsWindowVisible(h) && (GetWindowExStyle(h) & WS_EX_TOOLWINDOW)) {
      found = h;
      return false;
    }
    return true;
  });
  return found;
}

// ---- the tree ----------------------------------------------------------------------
HTREEITEM ItemNamed(HWND tree, HTREEITEM parent, std::u16string_view name) {
  CTreeViewCtrl t(tree);
  for (HTREEITEM i = parent ? t.GetChildItem(parent) : t.GetRootItem(); i; i = t.GetNextSiblingItem(i))
    if (t.GetItemText(i) == name) return i;
  return nullptr;
}
POINT LabelOf(HWND tree, HTREEITEM item) {
  RECT r{};
  CTreeViewCtrl(tree).GetItemRect(item, &r, TRUE);
  return POINT{r.left + 4, (r.top + r.bottom) / 2};
}
POINT CheckBoxOf(HWND tree, HTREEITEM item) {
  RECT r{};
  CTreeViewCtrl(tree).GetItemRect(item, &r, TRUE);
  return POINT{r.left - 8, (r.top + r.bottom) / 2};
}
// A click on the item's label, then Right: the item opens as the user
// opens it from the keyboard.
HTREEITEM Open(HWND tree, HTREEITEM parent, std::u16string_view name) {
  HTREEITEM item = ItemNamed(tree, parent, name);
  if (!item) return nullptr;
  in::Click(tree, LabelOf(tree, item));
  in::KeyClick(tree, VK_RIGHT);
  Settle();
  return item;
}
bool Tick(HWND tree, HTREEITEM parent, std::u16string_view column) {
  HTREEITEM item = ItemNamed(tree, parent, column);
  if (!item) return false;
  CTreeViewCtrl(tree).EnsureVisible(item);
  Settle();
  in::Click(tree, CheckBoxOf(tree, item));
  Settle();
  return true;
}

// The query builder's own windows: the condition tree's toolbar, its button
// that adds a condition, and the Run button.
constexpr int kConditionToolbar = 402;
constexpr int kAddCondition = 32818;
constexpr int kRunButton = 204;
// The window the condition tree opens its constant editor in.
constexpr int kEditorHost = 100;
// The host window's buttons that save and load the form file.
constexpr int kProperties = 101;
constexpr int kSaveForm = 102;
constexpr int kLoadForm = 103;

class Walkthrough {
 public:
  Walkthrough(Host& host, std::filesystem::path output, bool onScreen)
      : m_host(host), m_output(std::move(output)), m_onScreen(onScreen) {}

  int Run() {
    struct Step {
      const char* name;
      bool (Walkthrough::*run)(std::string&);
    } steps[] = {
        {"find the query builder's controls", &Walkthrough::FindControls},
        {"tick three columns of two joined tables in the tree", &Walkthrough::TickColumns},
        {"sort one column in the field list", &Walkthrough::SortColumn},
        {"add a condition with the toolbar", &Walkthrough::AddCondition},
        {"choose the condition's column in the column selector", &Walkthrough::ChooseColumn},
        {"open the condition's function selector and leave it", &Walkthrough::LookAtFunctions},
        {"type the condition's constant in its editor", &Walkthrough::TypeConstant},
        {"press Run", &Walkthrough::PressRun},
        {"take a picture of the window", &Walkthrough::TakePicture},
        {"save the form and load it back", &Walkthrough::SaveAndLoadForm},
        {"open the Schema control's property frame", &Walkthrough::OpenPropertyFrame},
        {"find the window whole on the screen", &Walkthrough::WindowOnScreen},
    };
    for (const Step& s : steps) {
      if (!m_onScreen && (s.run == &Walkthrough::OpenPropertyFrame || s.run == &Walkthrough::WindowOnScreen ||
                          s.run == &Walkthrough::LookAtFunctions))
        continue;
      std::string why;
      if (!(this->*s.run)(why)) {
        std::fprintf(stderr, "lrhost: the walk-through failed at \"%s\": %s\n", s.name, why.c_str());
        Picture("lrhost-failed.png");
        return 1;
      }
    }
    return Picture("lrhost-loaded.png") ? 0 : 1;
  }

  std::filesystem::path DemoFolder() const {
    std::error_code ec;
    std::filesystem::create_directories(m_output, ec);
    return m_output;
  }

 private:
  bool FindControls(std::string& why) {
    Settle(100);
    m_dbtree = ObjectProperty(m_host.builder(), u"DBTree");
    m_flist = ObjectProperty(m_host.builder(), u"FieldsList");
    m_ftree = ObjectProperty(m_host.builder(), u"FilterTree");
    m_tree = ViewOf(m_dbtree);
    m_list = ViewOf(m_flist);
    m_conditions = ViewOf(m_ftree);
    if (!m_tree || !m_list || !m_conditions) {
      why = "the query builder shows no tree, field list or condition tree";
      return false;
    }
    if (!CTreeViewCtrl(m_tree).GetRootItem()) {
      why = "the tree shows no table of the schema";
      return false;
    }
    return CoversTheForm(why);
  }

  // The builder covers the form's window, laid out over all of it (the Run
  // button in its bottom right corner), and each of its three controls
  // fills a part of it.
  bool CoversTheForm(std::string& why) {
    CComQIPtr<IOleWindow> ole(m_host.builder());
    HWND builder = nullptr;
    if (!ole || FAILED(ole->GetWindow(&builder)) || !builder) {
      why = "the query builder has no window";
      return false;
    }
    RECT form{}, own{}, run{};
    ::GetClientRect(::GetParent(builder), &form);
    ::GetClientRect(builder, &own);
    ::GetWindowRect(::GetDlgItem(builder, 204), &run);
    POINT corner{run.right, run.bottom};
    ::ScreenToClient(builder, &corner);
    if (own.right != form.right || own.bottom != form.bottom || corner.x != own.right - 2 ||
        corner.y != own.bottom - 2) {
      why = "the query builder is not laid out over the form's window";
      return false;
    }
    for (HWND view : {m_tree, m_list, m_conditions}) {
      RECT rc{};
      ::GetClientRect(view, &rc);
      if (rc.right < 100 || rc.bottom < 100) {
        why = "a control of the query builder does not fill its part of it";
        return false;
      }
    }
    return true;
  }

  // products.name and products.price, then the name of the category that
  // each product links to.
  bool TickColumns(std::string& why) {
    HTREEITEM products = Open(m_tree, nullptr, u"products");
    if (!products || !Tick(m_tree, products, u"name") || !Tick(m_tree, products, u"price")) {
      why = "no table \"products\" with the columns \"name\" and \"price\" in the tree";
      return false;
    }
    HTREEITEM categories = Open(m_tree, products, u"categories");
    if (!categories || !Tick(m_tree, categories, u"name")) {
      why = "no linked table \"categories\" with the column \"name\" below \"products\"";
      return false;
    }
    if (SelectedCount() != 3) {
      why = "the query has " + std::to_string(SelectedCount()) + " selected columns, not 3";
      return false;
    }
    return true;
  }

  // The sort cell of the second row (products.price): descending.
  bool SortColumn(std::string& why) {
    CListViewCtrl list(m_list);
    if (list.GetItemCount() != 3) {
      why = "the field list shows " + std::to_string(list.GetItemCount()) + " rows, not 3";
      return false;
    }
    RECT cell{};
    list.GetSubItemRect(1, 1, LVIR_BOUNDS, &cell);
    in::Click(m_list, POINT{(cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2});
    Settle();
    HWND face = nullptr;
    HWND header = list.GetHeader();
    for (HWND h = GetWindow(m_list, GW_CHILD); h; h = GetWindow(h, GW_HWNDNEXT))
      if (h != header && IsWindowVisible(h)) face = h;
    if (!face) {
      why = "no editor opened over the sort cell";
      return false;
    }
    in::KeyClick(face, VK_SPACE);
    Settle();
    HWND popup = OpenPopup();
    if (popup && !ShownOnScreen(popup, "lrhost-sort", why)) return false;
    CListBox choices(popup ? GetWindow(popup, GW_CHILD) : nullptr);
    int descending = -1;
    for (int i = 0; i < choices.GetCount(); ++i) {
      std::u16string t;
      choices.GetText(i, t);
      if (t == u"descending") descending = i;
    }
    if (descending < 0) {
      why = "the sort cell's list offers no \"descending\"";
      return false;
    }
    RECT r{};
    choices.GetItemRect(descending, &r);
    POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    in::MouseMove(choices, p);
    in::Click(choices, p);
    Settle();
    if (m_host.Sql().find(u"DESC") == std::u16string::npos) {
      why = "the statement is not sorted";
      return false;
    }
    return true;
  }

  // The condition tree's toolbar: "add a condition".
  bool AddCondition(std::string& why) {
    CToolBarCtrl toolbar(GetDlgItem(ControlWindow(m_host.builder()), kConditionToolbar));
    int index = -1;
    for (int i = 0; i < toolbar.GetButtonCount(); ++i)
      if (toolbar.GetButtonId(i) == kAddCondition) index = i;
    RECT r{};
    if (index < 0 || !toolbar.GetItemRect(index, &r)) {
      why = "the condition tree's toolbar has no button to add a condition";
      return false;
    }
    const POINT button{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    if (m_onScreen) {
      // The button's tip shows on the screen as it draws itself.
      in::RestPointer(toolbar, button);
      if (!TipOnScreen("lrhost-tip", why)) return false;
    }
    in::Click(toolbar, button);
    Settle();
    if (Conditions() != 1) {
      why = "the query has " + std::to_string(Conditions()) + " conditions, not 1";
      return false;
    }
    return true;
  }
  // Enter on the new row's column placeholder opens the column selector;
  // a click on "price" there chooses it.
  bool ChooseColumn(std::string& why) {
    bool chosen = false;
    in::RunSoon([&] {
      HWND popup = nullptr;
      in::ProcessEventsUntil([&] { return (popup = OpenPopup()) != nullptr; }, 5000);
      if (popup && !ShownOnScreen(popup, "lrhost-columns", why)) {
        in::KeyClick(popup, VK_ESCAPE);
        return;
      }
      HWND tree = popup ? GetWindow(popup, GW_CHILD) : nullptr;
      CTreeViewCtrl t(tree);
      HTREEITEM price = tree ? ItemNamed(tree, nullptr, u"price") : nullptr;
      if (!price) {
        in::KeyClick(tree ? tree : popup, VK_ESCAPE);
        return;
      }
      in::Click(tree, LabelOf(tree, price));
      chosen = true;
    });
    SetFocus(m_conditions);
    in::KeyClick(m_conditions, VK_RETURN);
    Settle();
    if (!chosen) {
      if (why.empty()) why = "no column selector with the column \"price\" opened";
      return false;
    }
    return true;
  }
  // On a real screen: Right moves the row's current part from the column on
  // to the function, where Enter opens the function selector; it shows
  // painted, and Escape leaves it with the condition as it was.
  bool LookAtFunctions(std::string& why) {
    in::KeyClick(m_conditions, VK_RIGHT);
    Settle();
    const std::u16string before = m_host.Sql();
    bool shown = false;
    in::RunSoon([&] {
      HWND popup = nullptr;
      in::ProcessEventsUntil([&] { return (popup = OpenPopup()) != nullptr; }, 5000);
      if (!popup) return;
      shown = ShownOnScreen(popup, "lrhost-functions", why);
      HWND list = GetWindow(popup, GW_CHILD);
      in::KeyClick(list ? list : popup, VK_ESCAPE);
    });
    in::KeyClick(m_conditions, VK_RETURN);
    Settle();
    if (!shown) {
      if (why.empty()) why = "no function selector opened";
      return false;
    }
    if (OpenPopup()) {
      why = "the function selector stays open after Escape";
      return false;
    }
    if (m_host.Sql() != before) {
      why = "leaving the function selector changed the query";
      return false;
    }
    return true;
  }
  // Right moves the row's current part on to the constant; Enter opens its
  // editor inside the row, where "24" is typed and Enter commits it.
  bool TypeConstant(std::string& why) {
    for (int i = 0; i < 4 && OperandIndex() != 2; ++i) {
      in::KeyClick(m_conditions, VK_RIGHT);
      Settle();
    }
    if (OperandIndex() != 2) {
      why = "the row's current part does not reach its constant";
      return false;
    }
    bool typed = false;
    in::RunSoon([&] {
      HWND host = nullptr;
      in::ProcessEventsUntil([&] { return (host = GetDlgItem(m_conditions, kEditorHost)) != nullptr; }, 5000);
      HWND editor = host ? GetWindow(host, GW_CHILD) : nullptr;
      HWND field = editor ? GetWindow(editor, GW_CHILD) : nullptr;
      if (!field) return;
      for (UINT k : {UINT{'2'}, UINT{'4'}}) in::KeyClick(field, k);
      in::KeyClick(field, VK_RETURN);
      typed = true;
    });
    in::KeyClick(m_conditions, VK_RETURN);
    Settle();
    if (!typed) {
      why = "no editor opened over the constant";
      return false;
    }
    if (m_host.Sql().find(u"= 24") == std::u16string::npos) {
      why = "the statement has no condition on the constant 24";
      return false;
    }
    return true;
  }

  // The place (1-based) of the condition tree's current operand, 0 for none.
  LONG OperandIndex() {
    CComPtr<IDispatch> operand = ObjectProperty(m_ftree, u"SelectedOperand");
    CComQIPtr<IOperand> op(operand);
    LONG index = 0;
    if (op) op->get_Index(&index);
    return index;
  }
  bool PressRun(std::string& why) {
    HWND run = GetDlgItem(ControlWindow(m_host.builder()), kRunButton);
    RECT r{};
    if (!run || !GetClientRect(run, &r)) {
      why = "the query builder has no Run button";
      return false;
    }
    in::Click(run, POINT{r.right / 2, r.bottom / 2});
    Settle();
    if (m_host.RunCount() != 1) {
      why = "Run did not run the query (the query may be incomplete)";
      return false;
    }
    return true;
  }

  // The conditions below the query's root condition.
  LONG Conditions() {
    CComPtr<IQuery> query;
    CComPtr<IFunction> root;
    CComPtr<IOperands> operands;
    LONG n = -1;
    if (SUCCEEDED(m_host.schema()->get_Query(&query)) && SUCCEEDED(query->get_RootCondition(&root)) && root &&
        SUCCEEDED(root->get_Operands(&operands)) && operands)
      operands->get_Count(&n);
    return n;
  }

  LONG SelectedCount() {
    CComPtr<IQuery> query;
    CComPtr<ISelectedColumns> selected;
    LONG n = -1;
    if (SUCCEEDED(m_host.schema()->get_Query(&query)) && SUCCEEDED(query->get_Selected(&selected)))
      selected->get_Count(&n);
    return n;
  }

  bool Picture(const char* name) {
    m_host.RefreshSql();
    Settle();
    return in::GrabToPng(m_host.window(), (DemoFolder() / name).c_str());
  }
  bool TakePicture(std::string& why) {
    if (Picture("lrhost.png")) return true;
    why = "cannot write " + (DemoFolder() / "lrhost.png").string();
    return false;
  }

  // On a real screen: whether the screen shows what the window draws, its
  // frame inside the screen (pictures NAME-screen.png and NAME-window.png);
  // why not in why. Always true on no screen.
  bool ShownOnScreen(HWND window, const char* name, std::string& why) {
    if (!m_onScreen) return true;
    constexpr double kAlike = 0.98;
    double alike = 0;
    in::ProcessEventsUntil([&] { return (alike = in::ScreenShowsWindow(window)) >= kAlike; }, 10000);
    const std::string base = (DemoFolder() / name).string();
    alike = in::ScreenShowsWindow(window, (base + "-screen.png").c_str(), (base + "-window.png").c_str());
    if (alike < kAlike) {
      why = std::string("the screen shows ") + std::to_string(static_cast<int>(alike * 100)) + "% of " + name +
            " as it draws itself";
      return false;
    }
    RECT r{};
    ::GetWindowRect(window, &r);
    if (r.left < 0 || r.top < 0 || r.right > GetSystemMetrics(SM_CXSCREEN) || r.bottom > GetSystemMetrics(SM_CYSCREEN)) {
      why = std::string(name) + " lies at " + std::to_string(r.left) + "," + std::to_string(r.top) + " to " +
            std::to_string(r.right) + "," + std::to_string(r.bottom) + ", not inside the screen";
      return false;
    }
    return true;
  }

  // The tooltip that shows now, painted on the screen; it goes at a click.
  bool TipOnScreen(const char* name, std::string& why) {
    if (!in::ProcessEventsUntil([] { return in::ScreenShowsSystemPopup() >= 0; }, 5000)) {
      why = "no tooltip showed";
      return false;
    }
    constexpr double kAlike = 0.98;
    double alike = 0;
    in::ProcessEventsUntil([&] { return (alike = in::ScreenShowsSystemPopup()) >= kAlike; }, 10000);
    const std::string base = (DemoFolder() / name).string();
    alike = in::ScreenShowsSystemPopup((base + "-screen.png").c_str(), (base + "-window.png").c_str());
    in::DismissSystemPopup();
    if (alike >= kAlike) return true;
    why = std::string("the screen shows ") + std::to_string(static_cast<int>(alike * 100)) + "% of the tooltip";
    return false;
  }

  // A click on one of the window's own buttons; onOpen runs while what the
  // click opens runs.
  void ClickButton(int button, std::function<void()> onOpen) {
    in::RunSoon(std::move(onOpen));
    HWND b = GetDlgItem(m_host.window(), button);
    RECT r{};
    GetClientRect(b, &r);
    in::Click(b, POINT{r.right / 2, r.bottom / 2});
    Settle();
  }

  // A click on one of the window's buttons that opens a file dialog, which
  // is answered with the path (once it shows on the screen, when onScreen
  // names its pictures).
  bool ThroughFileDialog(int button, const std::u16string& caption, const std::u16string& path, std::string& why,
                         const char* onScreen = nullptr) {
    bool answered = false;
    ClickButton(button, [&] {
      HWND dialog = nullptr;
      in::ProcessEventsUntil([&] { return (dialog = lr::ui::FindModalWindow(caption)) != nullptr; }, 5000);
      if (dialog && onScreen && !ShownOnScreen(dialog, onScreen, why)) {
        in::KeyClick(dialog, VK_ESCAPE);
        return;
      }
      answered = dialog && in::AnswerFileDialog(dialog, path);
    });
    return answered;
  }

  // "Schema properties..." opens the Schema control's property frame, which
  // shows on the screen; Escape closes it.
  bool OpenPropertyFrame(std::string& why) {
    bool shown = false;
    ClickButton(kProperties, [&] {
      HWND frame = nullptr;
      in::ProcessEventsUntil(
          [&] { return (frame = lr::ui::FindModalWindow(u"Schema1 Properties")) != nullptr && IsWindowVisible(frame); },
          5000);
      if (!frame) {
        why = "no property frame \"Schema1 Properties\" opened";
        return;
      }
      shown = ShownOnScreen(frame, "lrhost-properties", why);
      in::KeyClick(frame, VK_ESCAPE);
    });
    if (shown && lr::ui::FindModalWindow(u"Schema1 Properties")) {
      why = "Escape did not close the property frame";
      return false;
    }
    return shown;
  }

  // The window painted with its whole frame on the screen (and a picture
  // of the whole screen, lrhost-screen.png).
  bool WindowOnScreen(std::string& why) {
    bool shown = ShownOnScreen(m_host.window(), "lrhost-window", why);
    const RECT screen{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    in::GrabScreenToPng(screen, (DemoFolder() / "lrhost-screen.png").c_str());
    return shown;
  }

  // The form file written with "Save form..." and read with "Load form...":
  // the same statement, the same ticks.
  bool SaveAndLoadForm(std::string& why) {
    const std::u16string before = m_host.Sql();
    const std::filesystem::path file = DemoFolder() / "lrhost.lrform";
    std::error_code ec;
    std::filesystem::remove(file, ec);
    const std::u16string path = lr::Utf8ToUtf16(file.string()).value_or(u"");
    std::string shown;
    if (!ThroughFileDialog(kSaveForm, u"Save the form", path, shown, "lrhost-save") ||
        !std::filesystem::exists(file)) {
      why = "the form was not saved to " + file.string() + (shown.empty() ? "" : ": " + shown);
      return false;
    }
    if (!ThroughFileDialog(kLoadForm, u"Load a form", path, shown)) {
      why = "the form could not be chosen to load";
      return false;
    }
    if (m_host.Sql() != before) {
      why = "the loaded form gives another statement";
      return false;
    }
    // The controls of the loaded form show the loaded query.
    std::string again;
    if (!FindControls(again) || SelectedCount() != 3 || CListViewCtrl(m_list).GetItemCount() != 3) {
      why = "the loaded form does not show the query: " + again;
      return false;
    }
    return true;
  }

  Host& m_host;
  std::filesystem::path m_output;
  bool m_onScreen;
  CComPtr<IDispatch> m_dbtree, m_flist, m_ftree;
  HWND m_tree = nullptr, m_list = nullptr, m_conditions = nullptr;
};

}  // namespace

int RunWalkthrough(Host& host, const std::string& output, bool onScreen) {
  // The steps run in the program's own loop, as a user's clicks do.
  int result = 1;
  in::RunSoon([&] {
    result = Walkthrough(host, output, onScreen).Run();
    PostQuitMessage(result);
  });
  lr::ui::RunMessageLoop();
  return result;
}

}  // namespace lrhost
