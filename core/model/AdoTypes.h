// The ADO data-type table lives in the data-access layer, where every
// component library reaches it.
#pragma once

#include "db/AdoTypes.h"
