#include "dom.h"
