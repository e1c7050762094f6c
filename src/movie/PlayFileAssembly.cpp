#include "movie/PlayFileAssembly.h"
