#include "harvest/browserpane.h"
