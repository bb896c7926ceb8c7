// Replaced by the locale service.
namespace lr_locale_placeholder {}
