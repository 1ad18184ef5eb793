#include "Main/Main.h"
