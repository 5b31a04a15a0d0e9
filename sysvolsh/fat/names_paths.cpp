#include "fat/names_paths.h"

CurrentDirectoryState CurrentDirectory;
