#include "tform1.h"
