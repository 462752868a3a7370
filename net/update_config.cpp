#include "net/update_config.h"

int UpdateSetting = 1;

// The update screen does not exist yet, so the file is not read.
void ReadUpdateCfg()
{
}
