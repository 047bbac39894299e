#include "harvest/documentsnapshot.h"
