#include "world/path_lines.h"

void DrawPathLines(const Path *, int32_t, int32_t)
{
}
