#include "update/uUpdateCallback.h"
