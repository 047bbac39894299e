#include "platform/inistore.h"
