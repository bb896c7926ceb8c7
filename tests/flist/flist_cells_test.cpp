// Editing the field list's cells: the current cell, the drop-down combo
// over a sort or order cell, the keys while it is open, its choices as
// written into the model and the SQL text.
#include <gtest/gtest.h>

#include "FListFixture.h"

namespace fltest {
namespace {

}  // namespace
}  // namespace fltest
