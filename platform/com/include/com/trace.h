// Debug traces: short lines naming the class and method they come from
// ("CSchema::Load\n", "CFList::OnSelectCell[%d][%d]\n"), written to the
// process's standard error only while the trace switch is on.
//
// The switch is the environment variable LR_TRACE: set to anything but the
// empty text or "0" it is on; unset (the default) it is off and nothing is
// written. It is read at every trace, so a program may turn it on and off
// while it runs.
#pragma once

#include <string>
#include <string_view>

namespace lr {

// Whether the trace switch is on now.
bool TraceOn();

// Writes the printf-formatted line when the switch is on, as one write; a
// line that does not end in a line break gets one. Texts of the component
// code that name a wide string (%S) pass it as UTF-8 with %s (TraceText).
void Trace(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A UTF-16 text as UTF-8 for a trace line; a null text gives "(null)".
std::string TraceText(const char16_t* text);
std::string TraceText(std::u16string_view text);

// The low 32 bits of an address, as "0x%08x" shows it in the traces.
unsigned TraceAddress(const void* p);

}  // namespace lr
