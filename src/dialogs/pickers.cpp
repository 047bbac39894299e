#include "dialogs/pickers.h"
