// The date and time picker over QDateTimeEdit, with the platform's date
// pictures translated into Qt's display formats.
#include <QCalendarWidget>
#include <QDateTimeEdit>
#include <QLocale>

#include "internal.h"
#include "ui/controls.h"

namespace lr::ui::detail {
namespace {

// Doubles apostrophes and wraps the text in quotes, so "o'clock" becomes "'o''clock'". Empty text
// must give nothing, because Qt reads a bare pair of quotes as an apostrophe to display.
QString Literal(const QString& text) {
  if (text.isEmpty()) return {};
  QString t = text;
  t.replace(QLatin1Char('\''), QLatin1String("''"));
  return QLatin1Char('\'') + t + QLatin1Char('\'');
}

// A platform picture ("dddd, d. MMMM yyyy", "h:mm:ss tt", 'text') as a Qt
// display format: the same letters where they mean the same, the rest
// quoted, so that no letter becomes a field Qt knows and the platform not.
QString QtFormat(std::u16string_view picture) {
  QString out, literal;
  auto flush = [&] {
    out += Literal(literal);
    literal.clear();
  };
  for (std::size_t i = 0; i < picture.size();) {
    char16_t c = picture[i];
    if (c == u'\'') {
      ++i;
      // Inside quotes a doubled apostrophe stands for one, and a single one ends the text. A quote
      // left open runs to the end of the picture.
      while (i < picture.size()) {
        if (picture[i] == u'\'') {
          if (i + 1 < picture.size() && picture[i + 1] == u'\'') {
            literal += QLatin1Char('\'');
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        literal += QChar(picture[i++]);
      }
      continue;
    }
    // A run of one letter is a single field, so its length is measured before the letter is
    // translated.
    std::size_t n = 1;
    while (i + n < picture.size() && picture[i + n] == c) ++n;
    QString field;
    switch (c) {
      // Longer runs are capped, since Qt would read the surplus letters as a further field.
      case u'd': field = QString(static_cast<qsizetype>(std::min<std::size_t>(n, 4)), QLatin1Char('d')); break;
      case u'M': field = QString(static_cast<qsizetype>(std::min<std::size_t>(n, 4)), QLatin1Char('M')); break;
      case u'y': field = n <= 2 ? QStringLiteral("yy") : QStringLiteral("yyyy"); break;
      case u'h':
      case u'H':
      case u'm':
      case u's': field = QString(static_cast<qsizetype>(std::min<std::size_t>(n, 2)), QChar(c)); break;
      case u't': field = n == 1 ? QStringLiteral("A") : QStringLiteral("AP"); break;
      default: break;
    }
    // Separators and letters without a case above land here and join the pending literal.
    if (field.isEmpty()) {
      literal += QString(static_cast<qsizetype>(n), QChar(c));
    } else {
      flush();
      out += field;
    }
    i += n;
  }
  flush();
  return out;
}

// Gives an empty string when the lookup fails, which ApplyFormat answers with a fixed picture.
std::u16string LocalePicture(std::uint32_t item) {
  char16_t buf[128] = {};
  if (GetLocaleInfoW(GetUserDefaultLCID(), item, buf, 128) <= 0) return {};
  return buf;
}

class DateTimeWidget : public QDateTimeEdit {
 public:
  explicit DateTimeWidget(Window* w) : w_(w) {
    DWORD kind = w->style & 0x0D;
    setCalendarPopup(kind != DTS_TIMEFORMAT && !(w->style & DTS_UPDOWN));
    char16_t name[64] = {};
    // Windows names a locale "en-US" where QLocale takes "en_US". If the lookup fails, the widget
    // keeps its default locale.
    if (GetLocaleInfoW(GetUserDefaultLCID(), LOCALE_SNAME, name, 64) > 0)
      setLocale(QLocale(QString::fromUtf16(name).replace(QLatin1Char('-'), QLatin1Char('_'))));
    ApplyFormat(nullptr);
    // A new picker shows the present moment until a date is set.
    setDateTime(QDateTime::currentDateTime());
    // Connected after the first setDateTime, so that construction sends the parent no change
    // notice.
    connect(this, &QDateTimeEdit::dateTimeChanged, this, [this] {
      if (quiet_) return;
      NMDATETIMECHANGE nm{};
      nm.hdr.code = DTN_DATETIMECHANGE;
      Get(&nm.st);
      NotifyParent(w_, nm.hdr);
    });
    // The popup is a window of its own, so its hiding is seen only through a filter.
    // calendarWidget() is null when the format shows no date section.
    if (calendarPopup() && calendarWidget()) calendarWidget()->window()->installEventFilter(this);
  }
  // A null picture selects the locale's format for the control's style; any other is used as
  // given, even an empty one.
  void ApplyFormat(const char16_t* picture) {
    std::u16string p;
    if (picture) {
      p = picture;
    } else {
      DWORD kind = w_->style & 0x0D;
      p = LocalePicture(kind == DTS_TIMEFORMAT       ? LOCALE_STIMEFORMAT
                        : kind == DTS_LONGDATEFORMAT ? LOCALE_SLONGDATE
                                                     : LOCALE_SSHORTDATE);
      if (kind == DTS_SHORTDATECENTURYFORMAT) {
        // Widens the first run of y to four digits: "M/d/yy" becomes "M/d/yyyy".
        std::size_t y = p.find(u'y');
        if (y != std::u16string::npos) {
          std::size_t n = 0;
          while (y + n < p.size() && p[y + n] == u'y') ++n;
          p.replace(y, n, u"yyyy");
        }
      }
      if (p.empty()) p = kind == DTS_TIMEFORMAT ? u"HH:mm:ss" : u"yyyy-MM-dd";
    }
    setDisplayFormat(QtFormat(p));
  }
  // dateTimeChanged fires inside setDateTime, so quiet_ has to be up around the call to keep
  // changes made by the program from reaching the parent. The caller checks the ranges first;
  // wDayOfWeek is ignored.
  void Set(const SYSTEMTIME& st) {
    quiet_ = true;
    setDateTime(QDateTime(QDate(st.wYear, st.wMonth, st.wDay), QTime(st.wHour, st.wMinute, st.wSecond, st.wMilliseconds)));
    quiet_ = false;
  }
  void Get(SYSTEMTIME* st) const {
    QDateTime v = dateTime();
    st->wYear = static_cast<std::uint16_t>(v.date().year());
    st->wMonth = static_cast<std::uint16_t>(v.date().month());
    // Qt counts Monday as 1 to Sunday as 7, SYSTEMTIME Sunday as 0 to Saturday as 6; the remainder
    // turns 7 into 0 and leaves the rest.
    st->wDayOfWeek = static_cast<std::uint16_t>(v.date().dayOfWeek() % 7);
    st->wDay = static_cast<std::uint16_t>(v.date().day());
    st->wHour = static_cast<std::uint16_t>(v.time().hour());
    st->wMinute = static_cast<std::uint16_t>(v.time().minute());
    st->wSecond = static_cast<std::uint16_t>(v.time().second());
    st->wMilliseconds = static_cast<std::uint16_t>(v.time().msec());
  }

 protected:
  // Only watches: the event goes on to the base class, so the popup still closes normally.
  bool eventFilter(QObject* obj, QEvent* e) override {
    if (e->type() == QEvent::Hide) {
      NMHDR hdr{};
      hdr.code = DTN_CLOSEUP;
      NotifyParent(w_, hdr);
    }
    return QDateTimeEdit::eventFilter(obj, e);
  }

 private:
  Window* w_;
  bool quiet_ = false;
};

// The kind check is what justifies the static_cast, which tests nothing at run time. Callers must
// handle null.
DateTimeWidget* Picker(HWND h) {
  Window* w = Find(h);
  return w && w->kind == WindowKind::DateTimePicker ? static_cast<DateTimeWidget*>(w->widget.data()) : nullptr;
}

}  // namespace

QWidget* CreateDateTimeWidget(Window* w) { return new DateTimeWidget(w); }

}  // namespace lr::ui::detail

using namespace lr::ui::detail;

// An impossible date such as 30 February, or a second of 60, is refused and the picker keeps its
// value.
BOOL CDateTimePickerCtrl::SetSystemTime(const SYSTEMTIME* time) {
  DateTimeWidget* p = Picker(m_hWnd);
  if (!p || !time || !QDate::isValid(time->wYear, time->wMonth, time->wDay) ||
      !QTime::isValid(time->wHour, time->wMinute, time->wSecond, time->wMilliseconds))
    return FALSE;
  p->Set(*time);
  return TRUE;
}

// On failure the caller's structure is left untouched.
BOOL CDateTimePickerCtrl::GetSystemTime(SYSTEMTIME* time) const {
  DateTimeWidget* p = Picker(m_hWnd);
  if (!p || !time) return FALSE;
  p->Get(time);
  return TRUE;
}

// Passing null brings back the locale's format.
BOOL CDateTimePickerCtrl::SetFormat(const char16_t* picture) {
  DateTimeWidget* p = Picker(m_hWnd);
  if (!p) return FALSE;
  p->ApplyFormat(picture);
  return TRUE;
}

std::u16string CDateTimePickerCtrl::GetText() const {
  DateTimeWidget* p = Picker(m_hWnd);
  if (!p) return {};
  QString t = p->text();
  // The length is passed explicitly and the characters are copied while t still owns them.
  return std::u16string(reinterpret_cast<const char16_t*>(t.utf16()), static_cast<std::size_t>(t.size()));
}
