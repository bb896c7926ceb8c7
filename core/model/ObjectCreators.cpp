#include "model/ObjectCreators.h"

const ObjectCreatorRow ObjectCreators[] = {
    {nullptr, nullptr},
};
