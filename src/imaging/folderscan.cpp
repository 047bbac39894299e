#include "imaging/folderscan.h"
