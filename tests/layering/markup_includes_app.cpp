// Must not compile: the markup library may not reach into the window.
#include "markup/markup.h"

#include "app/tform1.h"
