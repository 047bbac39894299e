#include "collect/collectlog.h"
